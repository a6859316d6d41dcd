// An array of plain items that grows by doubling as items are added, whose
// growth fails by its result rather than by an exception (the installer is
// built without them). Items move when it grows: keep indices, not pointers.
#pragma once

#include <cstddef>

class CGrowingBlock {
public:
    CGrowingBlock(const CGrowingBlock&) = delete;
    CGrowingBlock& operator=(const CGrowingBlock&) = delete;

protected:
    CGrowingBlock() = default;
    ~CGrowingBlock();
    // Room for one item more of itemSize bytes; false when memory runs out.
    bool Reserve(std::size_t itemSize);

    void* m_items = nullptr;
    std::size_t m_size = 0, m_capacity = 0;
};

template <class T>
class CGrowingArray : private CGrowingBlock {
public:
    // False when memory runs out; the array is then as before.
    bool Add(const T& item)
    {
        if (!Reserve(sizeof(T))) return false;
        Items()[m_size++] = item;
        return true;
    }
    std::size_t Size() const { return m_size; }
    T* Items() { return static_cast<T*>(m_items); }
    const T* Items() const { return static_cast<const T*>(m_items); }
    void Truncate(std::size_t size) { m_size = size; }
};

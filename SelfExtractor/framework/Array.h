// A growable array of copyable elements, kept in the order they were added,
// and a set of texts kept sorted on the same storage. Members are named as
// those of the standard containers.
#pragma once

#include "String.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>

template <class T>
class CArray {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    CArray() = default;
    CArray(std::initializer_list<T> items)
    {
        for (const T& item : items) push_back(item);
    }
    CArray(const CArray& other) { *this = other; }
    CArray(CArray&& other) noexcept { *this = std::move(other); }
    CArray& operator=(const CArray& other)
    {
        if (this != &other) {
            clear();
            for (const T& item : other) push_back(item);
        }
        return *this;
    }
    CArray& operator=(CArray&& other) noexcept
    {
        m_pItems = std::move(other.m_pItems);
        m_nSize = std::exchange(other.m_nSize, 0);
        m_nCapacity = std::exchange(other.m_nCapacity, 0);
        return *this;
    }

    std::size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    T& operator[](std::size_t index) { return m_pItems[index]; }
    const T& operator[](std::size_t index) const { return m_pItems[index]; }
    T* begin() { return m_pItems.get(); }
    T* end() { return m_pItems.get() + m_nSize; }
    const T* begin() const { return m_pItems.get(); }
    const T* end() const { return m_pItems.get() + m_nSize; }

    void push_back(const T& item) { insert(m_nSize, item); }
    // Puts item before the element at index (index at most size()). Kept out
    // of line: one copy of it serves every caller of one element type.
    [[gnu::noinline]] void insert(std::size_t index, const T& item)
    {
        T copy(item);  // item may be one of the elements, which growing moves
        if (m_nSize == m_nCapacity) Grow();
        for (std::size_t i = m_nSize; i > index; --i) m_pItems[i] = std::move(m_pItems[i - 1]);
        m_pItems[index] = std::move(copy);
        ++m_nSize;
    }
    void clear()
    {
        m_pItems.reset();
        m_nSize = m_nCapacity = 0;
    }
    // Holds count elements made by their default constructor in place of
    // what it held.
    void assign(std::size_t count)
    {
        m_pItems.reset(new T[count]);
        m_nSize = m_nCapacity = count;
    }

private:
    void Grow()
    {
        const std::size_t capacity = m_nCapacity ? 2 * m_nCapacity : 8;
        std::unique_ptr<T[]> items(new T[capacity]);
        for (std::size_t i = 0; i < m_nSize; ++i) items[i] = std::move(m_pItems[i]);
        m_pItems = std::move(items);
        m_nCapacity = capacity;
    }

    std::unique_ptr<T[]> m_pItems;
    std::size_t m_nSize = 0;
    std::size_t m_nCapacity = 0;
};

template <class T>
bool operator==(const CArray<T>& left, const CArray<T>& right)
{
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!(left[i] == right[i])) return false;
    }
    return true;
}

template <class T>
bool operator!=(const CArray<T>& left, const CArray<T>& right)
{
    return !(left == right);
}

// Texts, each once, in ascending order of CString::compare.
class CStringSet {
public:
    using value_type = CString;
    using const_iterator = const CString*;

    CStringSet() = default;
    CStringSet(std::initializer_list<CString> texts)
    {
        for (const CString& text : texts) insert(text);
    }

    // Adds text unless the set holds it; true when it was added.
    bool insert(const CString& text)
    {
        std::size_t index = 0;
        while (index < m_texts.size() && m_texts[index] < text) ++index;
        if (index < m_texts.size() && m_texts[index] == text) return false;
        m_texts.insert(index, text);
        return true;
    }
    std::size_t count(const CString& text) const
    {
        for (const CString& held : m_texts) {
            if (held == text) return 1;
        }
        return 0;
    }

    std::size_t size() const { return m_texts.size(); }
    bool empty() const { return m_texts.empty(); }
    const CString* begin() const { return m_texts.begin(); }
    const CString* end() const { return m_texts.end(); }

    friend bool operator==(const CStringSet& left, const CStringSet& right)
    {
        return left.m_texts == right.m_texts;
    }
    friend bool operator!=(const CStringSet& left, const CStringSet& right)
    {
        return !(left == right);
    }

private:
    CArray<CString> m_texts;
};

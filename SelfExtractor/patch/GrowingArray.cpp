#include "GrowingArray.h"

#include <cstdint>
#include <cstdlib>

CGrowingBlock::~CGrowingBlock() { std::free(m_items); }

bool CGrowingBlock::Reserve(std::size_t itemSize)
{
    if (m_size < m_capacity) return true;
    const std::size_t capacity = m_capacity ? 2 * m_capacity : 256;
    if (capacity > SIZE_MAX / itemSize) return false;
    void* grown = std::realloc(m_items, capacity * itemSize);
    if (!grown) return false;
    m_items = grown;
    m_capacity = capacity;
    return true;
}

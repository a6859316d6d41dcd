#include "String.h"

#include <cstring>
#include <new>

std::size_t CString::Length(const char* text)
{
    return text ? std::strlen(text) : 0;
}

CString::Data* CString::Allocate(std::size_t capacity)
{
    void* block = ::operator new(sizeof(Data) + capacity);
    return new (block) Data{{1}, 0, capacity, {'\0'}};
}

void CString::Release() noexcept
{
    if (m_pData && m_pData->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_pData->~Data();
        ::operator delete(m_pData);
    }
    m_pData = nullptr;
}

void CString::Reserve(std::size_t capacity)
{
    if (m_pData && m_pData->references.load(std::memory_order_acquire) == 1 &&
        m_pData->capacity >= capacity)
        return;
    const std::size_t length = size();
    if (capacity < length) capacity = length;
    Data* data = Allocate(capacity);
    std::memcpy(data->text, c_str(), length + 1);
    data->length = length;
    Release();
    m_pData = data;
}

CString::CString(const char* text) : CString(text, Length(text)) {}

CString::CString(const char* text, std::size_t length)
{
    assign(text, length);
}

CString::CString(std::size_t count, char c)
{
    if (count == 0) return;
    resize(count);
    std::memset(m_pData->text, c, count);
}

CString::CString(const CString& other) noexcept : m_pData(other.m_pData)
{
    if (m_pData) m_pData->references.fetch_add(1, std::memory_order_relaxed);
}

CString& CString::operator=(const CString& other) noexcept
{
    CString copy(other);
    std::swap(m_pData, copy.m_pData);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pData = std::exchange(other.m_pData, nullptr);
    }
    return *this;
}

char* CString::data()
{
    if (!m_pData) Reserve(0);
    else Reserve(m_pData->length);
    return m_pData->text;
}

CString& CString::assign(const char* text, std::size_t length)
{
    if (length == 0) {
        Release();
        return *this;
    }
    // The text may lie in this string's own buffer: copy before letting go.
    Data* data = Allocate(length);
    std::memcpy(data->text, text, length);
    data->text[length] = '\0';
    data->length = length;
    Release();
    m_pData = data;
    return *this;
}

CString& CString::append(const char* text, std::size_t length)
{
    if (length == 0) return *this;
    const std::size_t old = size();
    if (!m_pData || m_pData->references.load(std::memory_order_acquire) != 1 ||
        m_pData->capacity < old + length) {
        // Room to grow by doubling, so that appending char by char stays linear.
        std::size_t capacity = old + length;
        if (m_pData && capacity < 2 * old) capacity = 2 * old;
        Data* data = Allocate(capacity);
        std::memcpy(data->text, c_str(), old);
        std::memcpy(data->text + old, text, length);
        data->length = old + length;
        data->text[data->length] = '\0';
        Release();
        m_pData = data;
        return *this;
    }
    std::memmove(m_pData->text + old, text, length);
    m_pData->length = old + length;
    m_pData->text[m_pData->length] = '\0';
    return *this;
}

void CString::resize(std::size_t length)
{
    const std::size_t old = size();
    if (length == old) return;
    Reserve(length);
    if (length > old) std::memset(m_pData->text + old, 0, length - old);
    m_pData->length = length;
    m_pData->text[length] = '\0';
}

CString CString::substr(std::size_t pos, std::size_t count) const
{
    const std::size_t rest = size() - pos;
    return CString(c_str() + pos, count < rest ? count : rest);
}

std::size_t CString::find(char c, std::size_t pos) const
{
    for (std::size_t i = pos; i < size(); ++i) {
        if (c_str()[i] == c) return i;
    }
    return npos;
}

std::size_t CString::find(const char* text, std::size_t pos) const
{
    const std::size_t length = Length(text);
    for (std::size_t i = pos; i + length <= size(); ++i) {
        if (std::memcmp(c_str() + i, text, length) == 0) return i;
    }
    return npos;
}

std::size_t CString::rfind(char c) const
{
    for (std::size_t i = size(); i-- > 0;) {
        if (c_str()[i] == c) return i;
    }
    return npos;
}

std::size_t CString::find_last_of(const char* set) const
{
    for (std::size_t i = size(); i-- > 0;) {
        if (c_str()[i] != '\0' && std::strchr(set, c_str()[i])) return i;
    }
    return npos;
}

std::size_t CString::find_last_not_of(char c) const
{
    for (std::size_t i = size(); i-- > 0;) {
        if (c_str()[i] != c) return i;
    }
    return npos;
}

int CString::compare(const CString& other) const
{
    const std::size_t common = size() < other.size() ? size() : other.size();
    const int order = common ? std::memcmp(c_str(), other.c_str(), common) : 0;
    if (order != 0) return order;
    return size() < other.size() ? -1 : size() > other.size() ? 1 : 0;
}

CString operator+(const CString& left, const CString& right)
{
    CString text(left);
    return text += right;
}

CString operator+(const CString& left, const char* right)
{
    CString text(left);
    return text += right;
}

CString operator+(const char* left, const CString& right)
{
    CString text(left);
    return text += right;
}

CString operator+(const CString& left, char right)
{
    CString text(left);
    return text += right;
}

bool operator==(const CString& left, const CString& right)
{
    return left.size() == right.size() && std::memcmp(left.c_str(), right.c_str(), left.size()) == 0;
}

bool operator==(const CString& left, const char* right)
{
    const std::size_t length = right ? std::strlen(right) : 0;
    return left.size() == length && std::memcmp(left.c_str(), right ? right : "", length) == 0;
}

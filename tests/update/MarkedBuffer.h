// A text buffer filled with a mark byte, larger than the size a test hands
// over, so that a test sees which bytes a call wrote and that it wrote
// nothing past the size.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

class MarkedBuffer {
public:
    static const char kMark = 'x';
    static const std::size_t kCapacity = 300;

    MarkedBuffer() { std::memset(m_bytes, kMark, kCapacity); }

    char* data() { return m_bytes; }
    std::string Text() const { return std::string(m_bytes, strnlen(m_bytes, kCapacity)); }

    // True when the bytes in [from, to) all equal value.
    bool All(char value, std::size_t from, std::size_t to = kCapacity) const
    {
        for (std::size_t i = from; i < to; ++i) {
            if (m_bytes[i] != value) return false;
        }
        return true;
    }
    bool Untouched() const { return All(kMark, 0); }

private:
    char m_bytes[kCapacity];
};

// The archive's integers: 32-bit signed, little-endian, unaligned.
#pragma once

#include <cstdint>

inline int32_t ReadLittleEndian32(const unsigned char* bytes)
{
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

inline void WriteLittleEndian32(unsigned char* bytes, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    bytes[0] = static_cast<unsigned char>(v);
    bytes[1] = static_cast<unsigned char>(v >> 8);
    bytes[2] = static_cast<unsigned char>(v >> 16);
    bytes[3] = static_cast<unsigned char>(v >> 24);
}

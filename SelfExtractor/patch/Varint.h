// The variable-length integers of a patch's streams and the control stream's
// signed seeks (PatchFormat.h), written by the packer and read by the
// installer through these functions alone.
//
// An integer is LEB128: 7 bits per byte, least significant group first, the
// high bit set on every byte but the last; a 64-bit value takes at most 10
// bytes. A seek is zigzag: 0, -1, 1, -2, ... stored as 0, 1, 2, 3, ...
#pragma once

#include <cstddef>
#include <cstdint>

// The largest number of bytes of one variable-length integer.
const unsigned kMaxVarintSize = 10;

// Writes value as a variable-length integer to bytes, which must have room
// for kMaxVarintSize; returns how many bytes it took (1 to kMaxVarintSize).
inline unsigned PutVarint(uint64_t value, unsigned char* bytes)
{
    unsigned count = 0;
    while (value >= 0x80) {
        bytes[count++] = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    bytes[count++] = static_cast<unsigned char>(value);
    return count;
}

// How many bytes PutVarint takes for value.
inline unsigned VarintSize(uint64_t value)
{
    unsigned size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

// Reads one variable-length integer into value (an unsigned integer type),
// taking its bytes one at a time from nextByte, a callable bool(unsigned
// char& byte) that gives false when no byte comes. Returns true with the
// integer. Returns false, with value unspecified, when nextByte gives false
// before the integer's last byte (a truncated integer), when the integer has
// bits beyond value's width, or when it goes on past the bytes that value's
// width needs (10 for 64 bits, 5 for 32) even if they add only zeros. Reads
// no byte after the integer's last one, nor after the one that makes it too
// large.
template <class UInt, class NextByte>
inline bool GetVarint(UInt& value, NextByte nextByte)
{
    value = 0;
    for (unsigned shift = 0; shift < 8 * sizeof value; shift += 7) {
        unsigned char byte;
        if (!nextByte(byte)) return false;
        const UInt bits = byte & 0x7Fu;
        if (static_cast<UInt>(bits << shift) >> shift != bits) return false;  // bits beyond the top
        value |= static_cast<UInt>(bits << shift);
        if (byte < 0x80) return true;
    }
    return false;
}

// A signed seek as the unsigned integer the control stream holds.
inline uint64_t ZigzagEncode(int64_t value)
{
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value < 0 ? -1 : 0);
}

// Moves position, which lies in 0 to limit, by seek as the control stream
// holds it: 2k moves k forward, 2k + 1 moves k + 1 back. Returns true with
// position moved; false, with position unchanged, when the move would leave 0
// to limit. In size_t arithmetic alone: the 32-bit installer needs no 64-bit
// routine for it.
inline bool MoveBySeek(std::size_t& position, std::size_t seek, std::size_t limit)
{
    const bool back = seek & 1;
    const std::size_t distance = (seek >> 1) + back;
    if (back ? distance > position : distance > limit - position) return false;
    position = back ? position - distance : position + distance;
    return true;
}

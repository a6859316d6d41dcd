// The shipped installer's own checksums (SelfExtractor/zlib/), against
// zlib's: Adler-32, which its inflate checks every stream with, and CRC-32,
// which its undo journal sums records and files with. Built here under names
// of their own beside the system's zlib.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" uLong SmallAdler32(uLong adler, const Bytef* buf, uInt len);
extern "C" uLong SmallAdler32_z(uLong adler, const Bytef* buf, z_size_t len);
extern "C" uLong SmallCrc32(uLong crc, const Bytef* buf, uInt len);
extern "C" uLong SmallCrc32_z(uLong crc, const Bytef* buf, z_size_t len);

namespace {

// Bytes that are all 0xff (the largest sums) or a simple pseudo-random run.
std::vector<Bytef> Bytes(std::size_t length, bool allHigh)
{
    std::vector<Bytef> bytes(length, 0xff);
    unsigned state = 12345;
    for (Bytef& byte : bytes) {
        state = state * 1103515245u + 12345u;
        if (!allHigh) byte = static_cast<Bytef>(state >> 16);
    }
    return bytes;
}

}  // namespace

TEST(ZlibChecksumTest, Adler32GivesZlibsSumsAcrossItsReductions)
{
    // Lengths on both sides of the 5552 bytes after which the sums are
    // reduced; starting sums from the first (1) to the largest.
    const std::size_t lengths[] = {0, 1, 15, 16, 5551, 5552, 5553, 3 * 5552 + 7, 100000};
    const uLong starts[] = {1, 0x12345678 % 65521, (65520ul << 16) | 65520ul};
    for (const bool allHigh : {true, false}) {
        for (const std::size_t length : lengths) {
            const std::vector<Bytef> bytes = Bytes(length, allHigh);
            for (const uLong start : starts) {
                EXPECT_EQ(adler32_z(start, bytes.data(), length), SmallAdler32_z(start, bytes.data(), length))
                    << length << " bytes, start " << start << (allHigh ? ", all 0xff" : "");
                EXPECT_EQ(adler32(start, bytes.data(), static_cast<uInt>(length)),
                          SmallAdler32(start, bytes.data(), static_cast<uInt>(length)));
            }
        }
    }
    // In pieces, as inflate feeds it, the sum of the whole.
    const std::vector<Bytef> bytes = Bytes(20000, false);
    uLong sum = SmallAdler32(0, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 777)
        sum = SmallAdler32(sum, bytes.data() + at, static_cast<uInt>(std::min<std::size_t>(777, bytes.size() - at)));
    EXPECT_EQ(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())), sum);
    EXPECT_EQ(1u, SmallAdler32(0x55555555, Z_NULL, 10));
}

TEST(ZlibChecksumTest, Crc32GivesZlibsSums)
{
    // The standard check value, then runs of every kind from several starts,
    // whole and in pieces as the journal reads a file.
    const char* nine = "123456789";
    EXPECT_EQ(0xcbf43926u, SmallCrc32(0, reinterpret_cast<const Bytef*>(nine), 9));
    const std::size_t lengths[] = {0, 1, 3, 4, 255, 256, 4097, 100000};
    const uLong starts[] = {0, 1, 0xcbf43926, 0xffffffff};
    for (const bool allHigh : {true, false}) {
        for (const std::size_t length : lengths) {
            const std::vector<Bytef> bytes = Bytes(length, allHigh);
            for (const uLong start : starts) {
                EXPECT_EQ(crc32_z(start, bytes.data(), length), SmallCrc32_z(start, bytes.data(), length))
                    << length << " bytes, start " << start << (allHigh ? ", all 0xff" : "");
                EXPECT_EQ(crc32(start, bytes.data(), static_cast<uInt>(length)),
                          SmallCrc32(start, bytes.data(), static_cast<uInt>(length)));
            }
        }
    }
    const std::vector<Bytef> bytes = Bytes(20000, false);
    uLong sum = SmallCrc32(0, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
        sum = SmallCrc32(sum, bytes.data() + at, static_cast<uInt>(std::min<std::size_t>(4096, bytes.size() - at)));
    EXPECT_EQ(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), sum);
    EXPECT_EQ(0u, SmallCrc32(0x55555555, Z_NULL, 10));
}

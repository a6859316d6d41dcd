/*
 * Turns the fixed 128-byte patch header into a PatchHeader and back by copying its bytes, and adds
 * up the size that a header announces.
 */
#include "PatchFormat.h"

#include <cstring>

namespace {

const uint64_t kLargest = (uint64_t{1} << 63) - 1;  // sizes must fit a file offset
// The bytes before the fields: the magic, then version 1 and a reserved 0 as
// little-endian 32-bit integers.
const unsigned char kLead[kPatchFieldsAt] = {kPatchMagic[0], kPatchMagic[1], kPatchMagic[2], kPatchMagic[3],
                                             kPatchMagic[4], kPatchMagic[5], kPatchMagic[6], kPatchMagic[7],
                                             kPatchFormatVersion};

}  // namespace

bool ParsePatchHeader(const unsigned char* bytes, std::size_t size, PatchHeader& header)
{
    if (size < kPatchHeaderSize || std::memcmp(bytes, kLead, sizeof kLead) != 0) return false;
    std::memcpy(&header, bytes + kPatchFieldsAt, sizeof header);
    uint64_t total = kPatchHeaderSize;
    for (uint64_t length : header.streamLength) {
        // Compared by subtraction because a sum could wrap: two lengths of 2^63 add up to 0. total
        // starts at 128 and stays at most kLargest, so the subtraction cannot wrap, and
        // PatchSizeOf can add a parsed header's lengths unchecked.
        if (length > kLargest - total) return false;
        total += length;
    }
    return header.oldSize <= kLargest && header.newSize <= kLargest;
}

void WritePatchHeader(const PatchHeader& header, unsigned char* bytes)
{
    std::memcpy(bytes, kLead, sizeof kLead);
    std::memcpy(bytes + kPatchFieldsAt, &header, sizeof header);
}

uint64_t PatchSizeOf(const PatchHeader& header)
{
    uint64_t total = kPatchHeaderSize;
    for (uint64_t length : header.streamLength) total += length;
    return total;
}

#include "PatchFormat.h"

#include <cstring>

namespace {

const uint64_t kLargest = (uint64_t{1} << 63) - 1;  // sizes must fit a file offset
// After the magic: version 1 and a reserved 0, little-endian 32-bit integers.
const unsigned char kVersion[8] = {kPatchFormatVersion};

}  // namespace

bool ParsePatchHeader(const unsigned char* bytes, std::size_t size, PatchHeader& header)
{
    if (size < kPatchHeaderSize || std::memcmp(bytes, kPatchMagic, sizeof kPatchMagic) != 0 ||
        std::memcmp(bytes + sizeof kPatchMagic, kVersion, sizeof kVersion) != 0)
        return false;
    std::memcpy(&header, bytes + kPatchFieldsAt, sizeof header);
    uint64_t total = kPatchHeaderSize;
    for (uint64_t length : header.streamLength) {
        if (length > kLargest - total) return false;
        total += length;
    }
    return header.oldSize <= kLargest && header.newSize <= kLargest;
}

void WritePatchHeader(const PatchHeader& header, unsigned char* bytes)
{
    std::memset(bytes, 0, kPatchFieldsAt);
    std::memcpy(bytes, kPatchMagic, sizeof kPatchMagic);
    bytes[8] = static_cast<unsigned char>(kPatchFormatVersion);
    std::memcpy(bytes + kPatchFieldsAt, &header, sizeof header);
}

uint64_t PatchSizeOf(const PatchHeader& header)
{
    uint64_t total = kPatchHeaderSize;
    for (uint64_t length : header.streamLength) total += length;
    return total;
}

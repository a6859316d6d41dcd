#include "PatchFormat.h"

#include <cstring>

namespace {

const uint64_t kLargest = (uint64_t{1} << 63) - 1;  // sizes must fit a file offset

uint32_t Get32(const unsigned char* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

uint64_t Get64(const unsigned char* bytes) { return Get32(bytes) | uint64_t{Get32(bytes + 4)} << 32; }

void Put64(unsigned char* bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Field offsets (see PatchFormat.h).
enum : unsigned {
    kVersionAt = 8,
    kReservedAt = 12,
    kOldSizeAt = 16,
    kOldHashAt = 24,
    kNewSizeAt = 56,
    kNewHashAt = 64,
    kLengthsAt = 96,
};

}  // namespace

bool ParsePatchHeader(const unsigned char* bytes, std::size_t size, PatchHeader& header)
{
    if (size < kPatchHeaderSize || std::memcmp(bytes, kPatchMagic, sizeof kPatchMagic) != 0 ||
        Get32(bytes + kVersionAt) != kPatchFormatVersion || Get32(bytes + kReservedAt) != 0)
        return false;
    header.oldSize = Get64(bytes + kOldSizeAt);
    std::memcpy(header.oldSha256.data(), bytes + kOldHashAt, header.oldSha256.size());
    header.newSize = Get64(bytes + kNewSizeAt);
    std::memcpy(header.newSha256.data(), bytes + kNewHashAt, header.newSha256.size());
    if (header.oldSize > kLargest || header.newSize > kLargest) return false;

    uint64_t total = kPatchHeaderSize;
    for (unsigned i = 0; i < kPatchStreamCount; ++i) {
        header.streamLength[i] = Get64(bytes + kLengthsAt + 8 * i);
        if (header.streamLength[i] > kLargest - total) return false;
        total += header.streamLength[i];
    }
    return true;
}

void WritePatchHeader(const PatchHeader& header, unsigned char* bytes)
{
    std::memset(bytes, 0, kPatchHeaderSize);
    std::memcpy(bytes, kPatchMagic, sizeof kPatchMagic);
    bytes[kVersionAt] = static_cast<unsigned char>(kPatchFormatVersion);
    Put64(bytes + kOldSizeAt, header.oldSize);
    std::memcpy(bytes + kOldHashAt, header.oldSha256.data(), header.oldSha256.size());
    Put64(bytes + kNewSizeAt, header.newSize);
    std::memcpy(bytes + kNewHashAt, header.newSha256.data(), header.newSha256.size());
    for (unsigned i = 0; i < kPatchStreamCount; ++i)
        Put64(bytes + kLengthsAt + 8 * i, header.streamLength[i]);
}

uint64_t PatchSizeOf(const PatchHeader& header)
{
    uint64_t total = kPatchHeaderSize;
    for (uint64_t length : header.streamLength) total += length;
    return total;
}

#include "AwarePatchFormat.h"

#include <cstring>

namespace {

const uint64_t kLargest = (uint64_t{1} << 63) - 1;

}  // namespace

bool ParseAwarePatchHeader(const unsigned char* bytes, std::size_t size, AwarePatchHeader& header)
{
    if (size < kAwarePatchHeaderSize) return false;
    // The plain header's reader takes the kind field as its reserved 0.
    unsigned char plain[kPatchHeaderSize];
    std::memcpy(plain, bytes, sizeof plain);
    uint32_t kind;
    std::memcpy(&kind, plain + 12, sizeof kind);
    std::memset(plain + 12, 0, 4);
    if (kind != kPatchKindAware || !ParsePatchHeader(plain, sizeof plain, header.plain)) return false;
    std::memcpy(&header.referenceLength, bytes + kPatchHeaderSize, 8);
    const uint64_t before = PatchSizeOf(header.plain) - kPatchHeaderSize + kAwarePatchHeaderSize;
    return before <= kLargest && header.referenceLength <= kLargest - before;
}

void WriteAwarePatchHeader(const AwarePatchHeader& header, unsigned char* bytes)
{
    WritePatchHeader(header.plain, bytes);
    std::memcpy(bytes + 12, &kPatchKindAware, 4);
    std::memcpy(bytes + kPatchHeaderSize, &header.referenceLength, 8);
}

uint64_t AwarePatchSizeOf(const AwarePatchHeader& header)
{
    return PatchSizeOf(header.plain) - kPatchHeaderSize + kAwarePatchHeaderSize + header.referenceLength;
}

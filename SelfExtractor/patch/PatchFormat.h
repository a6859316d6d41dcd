// The binary patch format: version 1, what turns one exact old file into one
// exact new file, and version 2, a patch entry that holds several of them.
//
// A patch entry of version 2 (what the packer writes when a file has several
// old contents across the releases it was made from) is a lead of 16 bytes
// followed by its patches, each a complete version 1 patch, back to back:
//
//   offset size
//        0    8  magic "FBPATCH\x1A"
//        8    4  format version, 2
//       12    4  number of patches, 2 to kMaxEntryPatches
//       16       the patches, the first one's header here
//
// Each patch turns one old content into another; together they form chains
// that end at the entry's file (ReleaseManifest.h names its size and
// SHA-256). An entry of one patch is written as that patch alone, version 1.
//
// A patch of version 1 is a fixed header of 128 bytes followed by four zlib streams, back
// to back. All integers are unsigned little-endian.
//
//   offset size
//        0    8  magic "FBPATCH\x1A"
//        8    4  format version, 1
//       12    4  reserved, 0
//       16    8  old file's size
//       24   32  old file's SHA-256
//       56    8  new file's size
//       64   32  new file's SHA-256
//       96    8  control stream's length    (bytes in the patch)
//      104    8  zero-run stream's length
//      112    8  difference-byte stream's length
//      120    8  extra-byte stream's length
//      128       the four streams in that order
//
// Each stream is one complete zlib stream (RFC 1950) whose compressed bytes
// fill exactly its length. Unpacked:
//
// - control: triples of variable-length integers (Varint.h: LEB128, at most
//   10 bytes): add length, copy length, seek. Seek is signed, stored zigzag
//   (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
// - zero runs and difference bytes: together the difference bytes D, one per
//   byte that the add lengths cover, all triples' in a row. For each
//   non-zero byte of D the zero-run stream holds the number of zero bytes
//   before it (since the previous non-zero byte) and the difference-byte
//   stream holds the byte itself; zero bytes after the last non-zero one are
//   one more run at the end of the zero-run stream.
// - extra: the bytes that the copy lengths cover, all triples' in a row.
//
// Applying starts with the old position and the new file both at 0. For
// each triple: add bytes of new are old's bytes from the old position plus
// the next add bytes of D (modulo 256), and the old position moves on by
// add; then copy bytes of new are the next copy bytes of extra; then the old
// position moves by seek. The triples end when the new file has its size.
//
// A patch is well formed only when: the header is (magic, version 1,
// reserved 0, sizes and lengths below 2^63 whose sum with the header's size
// is too); every triple but the first has add + copy > 0; every add range
// lies inside the old file and inside the new size, every copy range inside
// the new size; the old position after every seek lies in 0 to the old size;
// and every stream is used up exactly when the new file is complete (a last
// zero run may not reach past the end).
#pragma once

#include "Sha256.h"
#include "Varint.h"

#include <cstddef>
#include <cstdint>

const unsigned char kPatchMagic[8] = {'F', 'B', 'P', 'A', 'T', 'C', 'H', 0x1A};
const uint32_t kPatchFormatVersion = 1;
const unsigned kPatchHeaderSize = 128;
const uint32_t kPatchSetFormatVersion = 2;
const unsigned kPatchSetLeadSize = 16;
// The most patches in one entry, and the most releases a patch installer is
// made from: a patch starts from one release's content.
const unsigned kMaxEntryPatches = 32;

// The streams, in the order of their lengths in the header and of their
// bytes in the patch.
enum PatchStream { kControlStream, kZeroRunStream, kDiffByteStream, kExtraStream, kPatchStreamCount };

// The header's fields after the magic, version and reserved field, laid out
// in memory as in the patch (a little-endian machine's layout).
struct PatchHeader {
    uint64_t oldSize = 0;
    Sha256Digest oldSha256{};
    uint64_t newSize = 0;
    Sha256Digest newSha256{};
    uint64_t streamLength[kPatchStreamCount] = {};
};
const unsigned kPatchFieldsAt = 16;  // where PatchHeader's bytes lie in the patch
static_assert(sizeof(PatchHeader) == kPatchHeaderSize - kPatchFieldsAt && offsetof(PatchHeader, newSize) == 40 &&
                  offsetof(PatchHeader, streamLength) == 80,
              "PatchHeader holds the header's bytes as they lie in the patch");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header is read and written as it lies in memory");

// Reads the header from the first size bytes of a patch into header. True
// when they hold a well-formed version 1 header (see above); false, with
// header unspecified, when there are fewer than kPatchHeaderSize bytes, the
// magic or version differs, the reserved field is not 0, or a size or length
// is too large.
bool ParsePatchHeader(const unsigned char* bytes, std::size_t size, PatchHeader& header);

// Writes header as the first kPatchHeaderSize bytes of a patch into bytes.
void WritePatchHeader(const PatchHeader& header, unsigned char* bytes);

// The whole patch's size that header announces: header and streams.
uint64_t PatchSizeOf(const PatchHeader& header);

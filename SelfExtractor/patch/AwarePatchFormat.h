// The executable-aware patch: a patch of version 1 (PatchFormat.h) of the
// second kind, made between two executable files as seen through the
// labels of their references (ReferenceLabels.h).
//
// Its header is the plain patch's, but the field at offset 12, reserved (0)
// in a plain patch, names the kind (1), and a field and a fifth stream
// follow. Readers of plain patches alone refuse it.
//
//   offset size
//        0    8  magic "FBPATCH\x1A"
//        8    4  format version, 1
//       12    4  kind, 1: executable-aware
//       16  112  as in a plain patch: the files' sizes and SHA-256, the
//                lengths of the control, zero-run, difference-byte and
//                extra-byte streams
//      128    8  reference stream's length
//      136       the five streams in that order
//
// The first four streams are a plain patch's, and they turn the
// transformed old file into the transformed new one: the old file with
// each of its references' bytes replaced by its label, and the new file
// with a label in each predicted reference but the excluded ones. The
// reference stream (one zlib stream, unpacked a row of variable-length
// integers, Varint.h) says how the labels name the new file's targets:
//
//   count of added labels, then for each its key as a gap; the added
//       labels follow the old ones, in this order
//   count of corrected labels, then for each its label as a gap and the
//       difference of its new key from the projected one (modulo 2^32, as
//       a signed 32-bit value, zigzag as a seek is)
//   count of excluded predicted references, then for each its index in
//       the order of the predicted references, as a gap
//
// A gap is the first value itself, and for each later one the amount by
// which it exceeds the one before plus one: values strictly ascending.
//
// Applying: the old file is checked and labelled; the four streams are
// applied as a plain patch's, making the transformed new file, whose add
// ranges give the predicted references and, with the new file's own image
// (read from the transformed one), every label's predicted new key; the
// reference stream corrects and adds to those, and each predicted reference
// not excluded gets the bytes that name its label's key. Every stream must
// be used up exactly. The new file is at most kMaxPatchedOldSize bytes
// (PatchApplier.h), as the installer holds it whole like the old one.
#pragma once

#include "PatchFormat.h"

#include <cstddef>
#include <cstdint>

const uint32_t kPatchKindAware = 1;
const unsigned kAwarePatchHeaderSize = 136;
const unsigned kAwareStreamCount = kPatchStreamCount + 1;  // the plain streams, then the references
const unsigned kReferenceStream = kPatchStreamCount;

struct AwarePatchHeader {
    PatchHeader plain;
    uint64_t referenceLength = 0;
};

// Reads the header from the first size bytes of a patch. True when they hold
// a well-formed header of an executable-aware patch; false, with header
// unspecified, otherwise (fewer bytes, another magic, version or kind,
// sizes or lengths too large).
bool ParseAwarePatchHeader(const unsigned char* bytes, std::size_t size, AwarePatchHeader& header);

// Writes header as the first kAwarePatchHeaderSize bytes of a patch.
void WriteAwarePatchHeader(const AwarePatchHeader& header, unsigned char* bytes);

// The whole patch's size that header announces.
uint64_t AwarePatchSizeOf(const AwarePatchHeader& header);

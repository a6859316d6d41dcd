// Makes executable-aware patches (AwarePatchFormat.h) for the packer: the
// patch between two PE files seen through their references' labels. The
// installer does not link this.
//
// How: the old file's references are labelled (ReferenceLabels.h); the two
// files, with every reference's bytes set to zero, are compared by the
// plain differ (Differ.h), whose add ranges carry the old references to
// their predicted places in the new file. Each label's new target is the
// one most of its predicted references name where that beats the projected
// one; new targets without a label get added ones; predicted places that
// hold no reference of their kind are excluded. The transformed new file
// is then written against the transformed old one along the same triples,
// and the result is checked by restoring it as the installer will.
//
// Time and memory: two passes of finding references, one sort of the old
// file's suffixes; about four copies of the files beside them. The same
// inputs always give the same patch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What making one patch found, for the benchmark's record.
struct AwarePatchStats {
    std::size_t oldReferences = 0, newReferences = 0, labels = 0;
    std::size_t predicted = 0, excluded = 0, corrected = 0, added = 0;
    std::size_t relabelled = 0;       // predicted references whose label differs from the old one's
    std::size_t referenceStream = 0;  // its packed bytes
};

// The aware patch from the oldSize bytes at oldData to the newSize bytes at
// newData; empty when either file is no PE image that reads strictly, a
// file is too large (old: kMaxPatchOldSize; new: kMaxPatchedOldSize, as the
// installer holds it whole), or the patch fails its own check. stats, when given, receives the counts. Throws
// std::runtime_error when SHA-256 is unavailable and std::bad_alloc when
// memory runs out.
std::vector<unsigned char> MakeAwarePatch(const unsigned char* oldData, std::size_t oldSize,
                                          const unsigned char* newData, std::size_t newSize,
                                          AwarePatchStats* stats = nullptr);

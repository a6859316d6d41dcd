// What a patch installer does with each file of its release, told from the
// release manifest, how the archive stores the file and the file that the
// product holds where the copy pass would place it. The installer and the
// packer's check decide by this one rule.
#pragma once

#include "framework/Array.h"
#include "framework/String.h"
#include "patch/PatchSet.h"
#include "patch/ReleaseManifest.h"
#include "update/CopyDestination.h"

#include <cstdint>

enum class FileFit {
    Current,     // the product already holds the new file: nothing to do
    Patched,     // the patches of its entry make the new file from the product's
    Whole,       // stored whole: the copy pass places it, with its version test
    NotPlaced,   // the copy pass does not place this file: whatever is there fits
    DoesNotFit,  // another content, missing, or no place for it
};

// The product's file where the copy pass would place one: missing, or its
// size and SHA-256.
struct InstalledContent {
    bool present = false;
    uint64_t size = 0;
    Sha256Digest sha256{};
};

struct FitDecision {
    FileFit fit = FileFit::DoesNotFit;
    int steps = 0;                              // Patched: the patches applied, in chain's order
    unsigned char chain[kMaxEntryPatches] = {};  // Patched: indexes of the entry's patches
    uint32_t from = 0;                          // Patched: the bases whose content the product holds
};

// The record of the payload file name in manifest, letter case aside as
// Windows compares file names; null when there is none.
const ManifestFile* FindReleaseFile(const ReleaseManifest& manifest, const char* name);

// True when the copy pass in mode places the payload file name somewhere in
// the product: not a file the installer consumes itself (names are the
// payload's files) and one that has a destination in mode.
bool IsPlacedByCopyPass(const char* name, const CArray<CString>& names, CopyPassMode mode);

// The decision for file, which the copy pass places (placed) or not, and
// which the archive stores as patches (a set read from its entry), whole
// (storedWhole) or neither (every base held the new file), against the
// product's installed content. The set's patches must be the file's (the
// caller checks that the set has as many patches as the manifest says).
FitDecision DecideFileFit(const ManifestFile& file, bool placed, bool storedWhole, const PatchSet* patches,
                          const InstalledContent& installed);

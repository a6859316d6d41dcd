// The patches of one patch entry (PatchFormat.h: one patch of version 1, or
// several in an entry of version 2), the chain of them that leads from an
// installed content to the new file, and its application step by step.
#pragma once

#include "PatchApplier.h"
#include "PatchFormat.h"

#include <cstdint>

struct PatchSet {
    unsigned count = 0;
    int64_t at[kMaxEntryPatches] = {};  // where each patch begins in the entry's file
    PatchHeader header[kMaxEntryPatches];
};

// Reads the lead and every patch's header of the entry that fills file.
// Applied; BadPatch when the lead or a header is malformed, the count is out
// of range or the patches do not fill the file exactly; ReadError when the
// file cannot be read.
PatchResult ReadPatchSet(CFile& file, PatchSet& set);

// The patches that make the content of size `to.size` and SHA-256 `to` out of
// the content of fromSize bytes and SHA-256 from, in order of application,
// into chain (room for kMaxEntryPatches): each starts from what the one
// before made. Returns their number, 0 when from is already the new content;
// -1 when no chain of the set's patches leads there.
int FindPatchChain(const PatchSet& set, uint64_t fromSize, const Sha256Digest& from, uint64_t toSize,
                   const Sha256Digest& to, unsigned char* chain);

// Applies the steps patches of chain from set, whose entry fills file, to
// oldPath, writing newPath; each step but the last writes a file beside
// newPath (its name with "~1", "~2", ...) that the next step reads and then
// removes. Every step checks as ApplyPatch does, and findings receives the
// failing step's (or the first step's) reading. Progress is told per step,
// each from 0 to 100. Returns Applied or the first failure, with no file of
// the chain left behind.
PatchResult ApplyPatchChain(CFile& file, const PatchSet& set, const unsigned char* chain, int steps,
                            const CString& oldPath, const CString& newPath, PatchProgress progress = nullptr,
                            void* context = nullptr, PatchFindings* findings = nullptr);

// Applies a patch of either kind, plain (PatchFormat.h) or executable-aware
// (AwarePatchFormat.h), read from its header, to an installed old file,
// writing the new file: the plain applier's engine (PatchApplication.h) with
// the aware kind's steps, and its guarantees and results (PatchApplier.h):
// the old file's size and SHA-256 are checked before anything is written and
// the new file's after; every length, offset, count and label of the patch
// is checked before it is used, so a damaged or hostile patch fails without
// reading or writing out of bounds. A plain patch is applied exactly as
// ApplyPatch applies it.
//
// Memory of an aware patch: the old file and the new file whole (each at
// most kMaxPatchedOldSize bytes), 16 bytes per reference of the old file, 12
// per control triple, 4 per label, and the streams' buffers (about 0.9 MiB).
// Nothing is thrown: every outcome is a result.
#pragma once

#include "PatchApplier.h"

// Applies the patch that begins at patch's current position to the file
// oldPath, writing newPath (another file), as ApplyPatch does: the same
// results in the same order; for an aware patch BadPatch also for an old
// file that is no PE image and any fault in the references' corrections,
// and its new file is written once it is whole in memory.
PatchResult ApplyAwarePatch(CFile& patch, const CString& oldPath, const CString& newPath,
                            PatchProgress progress = nullptr, void* context = nullptr,
                            PatchFindings* findings = nullptr);

// The same with the patch in the file patchPath, which must hold the patch
// and nothing else.
PatchResult ApplyAwarePatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                                PatchProgress progress = nullptr, void* context = nullptr,
                                PatchFindings* findings = nullptr);

// Applies a binary patch of the plain kind (PatchFormat.h) to an installed
// old file, writing the new file; AwarePatchApplier.h applies either kind
// through the same engine (PatchApplication.h).
//
// The old file is read whole into memory (shared for reading and writing
// with other programs) and checked against the header's size and SHA-256
// before anything is written; the new file is hashed as it
// is written and checked against the header's size and SHA-256 at the end.
// Every length, offset and count in the patch is checked before it is used,
// so a damaged or hostile patch fails without reading or writing out of
// bounds. Memory: the old file's size plus less than 2 MiB, whatever the
// patch and the new file. Nothing is thrown: every outcome is a result.
#pragma once

#include "PatchFormat.h"
#include "framework/File.h"
#include "framework/String.h"

enum class PatchResult {
    Applied,          // the new file is complete and has the header's SHA-256
    WrongOld,         // the old file has another size or SHA-256 than the patch was made from
    BadPatch,         // the patch is malformed, truncated, inconsistent or of another format
    WrongResult,      // the patch applied but its output has another SHA-256 than announced
    ReadError,        // the patch or the old file could not be opened or read
    WriteError,       // the new file could not be created or written
    OutOfMemory,      // the old file does not fit in memory
    HashUnavailable,  // the system's SHA-256 could not be used
};

// The largest old file that the packer makes a patch for: 512 MiB. The
// applier holds the old file whole in memory, and the 32-bit installer has 2
// GB of address space on a 32-bit Windows (4 GB under a 64-bit one) for that,
// its own image and heap and the system's DLLs; a larger file is stored whole.
const uint64_t kMaxPatchedOldSize = uint64_t(512) << 20;

// A short English text for result ("patch applied", "old file differs", ...).
const char* PatchResultText(PatchResult result);

// Told the share of the new file made, 0 to 100, rising: after each further
// 256 KiB or so written, and with 100 once the new file is complete and
// checked. context is the caller's.
using PatchProgress = void (*)(unsigned percent, void* context);

// What an application read, for a report of an old file that does not fit:
// the patch's header once it is read, and the old file's size and SHA-256
// once the old file is read whole (always with WrongOld).
struct PatchFindings {
    PatchHeader header;
    uint64_t oldSize = 0;
    Sha256Digest oldSha256{};
};

// Applies the patch that begins at patch's current position (a file open for
// reading; the patch ends where its header says, and what follows is not
// looked at) to the file oldPath, writing the file newPath, which must name
// another file than oldPath. Returns Applied, or the first failure met, in
// this order: BadPatch when the header is malformed or the patch does not
// lie within patch's file; ReadError when oldPath cannot be opened or read;
// OutOfMemory when it does not fit in memory; WrongOld when, read whole, it
// has another size or SHA-256 than the header's. Only then is newPath
// created (a file there is replaced): WriteError when it cannot be; BadPatch
// for any fault in the streams, ReadError when the patch cannot be read,
// WriteError; WrongResult. HashUnavailable whenever the system's SHA-256
// fails. On every result but Applied the new file is removed again. The
// position of patch is unspecified afterwards. progress and findings may be
// null.
PatchResult ApplyPatch(CFile& patch, const CString& oldPath, const CString& newPath,
                       PatchProgress progress = nullptr, void* context = nullptr,
                       PatchFindings* findings = nullptr);

// The same with the patch in the file patchPath, which must hold the patch
// and nothing else (BadPatch otherwise; ReadError when it cannot be opened).
PatchResult ApplyPatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                           PatchProgress progress = nullptr, void* context = nullptr,
                           PatchFindings* findings = nullptr);

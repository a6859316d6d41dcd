// Makes binary patches (PatchFormat.h) for the packer: what turns an old
// file into a new one, found through the old file's sorted suffixes
// (Differ.h). The installer does not link this.
//
// Time and memory: the old file's suffixes are sorted first (libdivsufsort);
// memory peaks at about five times the old file's size plus the new file's
// and the patch's. The streams are deflated once the suffixes are gone
// (PatchWriter.h), one at a time, beside libdeflate's state (8.6 MiB, of
// which small streams touch little). The same inputs always give the same
// patch.
#pragma once

#include "PatchFormat.h"
#include "PatchWriter.h"
#include "SuffixMatcher.h"
#include "Sha256.h"
#include "framework/String.h"

#include <cstddef>
#include <memory>
#include <vector>

// The SHA-256 of the size bytes at data, for the headers of the patches
// made. Throws std::runtime_error when SHA-256 is unavailable.
Sha256Digest DigestOf(const unsigned char* data, std::size_t size);

// The largest old file that a patch can be made from (2 GiB - 1 bytes).
const std::size_t kMaxPatchOldSize = 0x7FFFFFFF;

// The patch from the oldSize bytes at oldData to the newSize bytes at
// newData. Throws CInvalidArgException when oldSize exceeds
// kMaxPatchOldSize, std::runtime_error when SHA-256 is unavailable, and
// std::bad_alloc when memory runs out.
std::vector<unsigned char> MakePatch(const unsigned char* oldData, std::size_t oldSize,
                                     const unsigned char* newData, std::size_t newSize);

// The triples of a patch from an old file to a new one, found while the old
// file's suffixes were held: a few bytes per triple. The patch itself is put
// together later, once the suffixes are gone.
class CPatchDraft {
public:
    // The patch; oldData and newData hold the same bytes as when the draft
    // was made (they may be other copies). Throws std::bad_alloc.
    std::vector<unsigned char> Finish(const unsigned char* oldData, const unsigned char* newData);

private:
    friend class CPatchSource;
    PatchHeader m_header;
    CPatchWriter m_writer;
};

// One old file as the start of patches to any number of new files: its
// suffixes are sorted once (the costly part of a patch) and serve each of
// them. Memory: about five times the old file while the suffixes are held.
class CPatchSource {
public:
    // Sorts the suffixes of the oldSize bytes at oldData, which must stay
    // unchanged while the object lives. Throws what MakePatch throws.
    CPatchSource(const unsigned char* oldData, std::size_t oldSize);

    // The draft of the patch from the old file to the newSize bytes at
    // newData, which need to live only during the call. Throws
    // std::bad_alloc, and std::runtime_error when SHA-256 is unavailable.
    CPatchDraft Diff(const unsigned char* newData, std::size_t newSize) const;

    // Lets the suffixes go; Diff may not be called afterwards.
    void ReleaseSuffixes() { m_matcher.reset(); }

private:
    const unsigned char* m_old;
    std::size_t m_oldSize;
    Sha256Digest m_oldSha256;
    std::unique_ptr<CSuffixMatcher> m_matcher;
};

// Reads the files oldPath and newPath and writes the patch from the one to
// the other as patchPath, created or replaced. True; false when a file cannot
// be opened (no patch file is then made). Throws CFileException when a read
// or write fails (a patch file begun is removed), and what MakePatch throws.
bool MakePatchFile(const CString& oldPath, const CString& newPath, const CString& patchPath);

// The patch entry of the patches given, in their order (PatchFormat.h): one
// patch as it is (version 1), several behind the lead of version 2. At most
// kMaxEntryPatches patches, each a complete one.
std::vector<unsigned char> MakePatchEntry(const std::vector<std::vector<unsigned char>>& patches);

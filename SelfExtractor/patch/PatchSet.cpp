/*
 * Reads the headers of a patch entry, finds which of its patches lead from one file content to
 * another, and applies them in a row. ReadPatchSet fills the set's headers and offsets,
 * FindPatchChain writes patch indexes into chain and returns their number, and ApplyPatchChain
 * takes both, passing intermediate files from step to step.
 */
#include "PatchSet.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#endif

namespace {

void RemoveFile(const CString& path)
{
#ifdef _WIN32
    ::DeleteFileA(path.c_str());
#else
    std::remove(path.c_str());
#endif
}

}  // namespace

PatchResult ReadPatchSet(CFile& file, PatchSet& set)
{
    // An entry of the archive is under 2 GiB: its offsets are 32 bits wide.
    const int64_t fileLength = file.GetLength();
    if (fileLength < 0 || fileLength > INT32_MAX) return PatchResult::BadPatch;
    const uint32_t length = static_cast<uint32_t>(fileLength);
    unsigned char bytes[kPatchHeaderSize];
    uint32_t at = 0;
    set.count = 1;  // version 1: one patch, the whole file
    for (unsigned i = 0; i < set.count; ++i) {
        file.Seek(at, CFile::begin);
        const unsigned got = file.Read(bytes, sizeof bytes);
        if (file.GetError()) return PatchResult::ReadError;
        uint32_t lead[2] = {};
        // Only the start of the file can hold a version 2 lead; one met later fails in
        // ParsePatchHeader, which takes version 1 alone.
        if (at == 0 && got >= kPatchSetLeadSize) std::memcpy(lead, bytes + 8, sizeof lead);
        if (lead[0] == kPatchSetFormatVersion && std::memcmp(bytes, kPatchMagic, sizeof kPatchMagic) == 0) {
            if (lead[1] < 2 || lead[1] > kMaxEntryPatches) return PatchResult::BadPatch;
            set.count = lead[1];
            at = kPatchSetLeadSize;
            // The unsigned i wraps below 0 and the loop's ++i brings it back to 0, now with at
            // being 16.
            --i;  // the first patch's header follows the lead
            continue;
        }
        if (!ParsePatchHeader(bytes, got, set.header[i])) return PatchResult::BadPatch;
        const uint64_t size = PatchSizeOf(set.header[i]);
        // at never exceeds length, so the difference cannot wrap.
        if (size > length - at) return PatchResult::BadPatch;
        set.at[i] = at;
        at += static_cast<uint32_t>(size);
    }
    return at == length ? PatchResult::Applied : PatchResult::BadPatch;
}

int FindPatchChain(const PatchSet& set, uint64_t fromSize, const Sha256Digest& from, uint64_t toSize,
                   const Sha256Digest& to, unsigned char* chain)
{
    uint64_t size = fromSize;
    const Sha256Digest* content = &from;
    for (int steps = 0;; ++steps) {
        // Tested before any search, so a file that already has the wanted content gives 0 steps
        // and chain stays untouched.
        if (size == toSize && *content == to) return steps;
        if (steps == static_cast<int>(set.count)) return -1;  // longer than the set: a cycle
        unsigned i = 0;
        while (i < set.count && (set.header[i].oldSize != size || set.header[i].oldSha256 != *content)) ++i;
        if (i == set.count) return -1;
        // At most set.count steps get this far, so chain needs room for that many indexes.
        chain[steps] = static_cast<unsigned char>(i);
        size = set.header[i].newSize;
        content = &set.header[i].newSha256;
    }
}

PatchResult ApplyPatchChain(CFile& file, const PatchSet& set, const unsigned char* chain, int steps,
                            const CString& oldPath, const CString& newPath, PatchProgress progress, void* context,
                            PatchFindings* findings)
{
    CString source = oldPath;
    PatchResult result = PatchResult::Applied;
    for (int step = 0; step < steps && result == PatchResult::Applied; ++step) {
        CString target = newPath;
        // Three steps write newPath~1, newPath~2 and then newPath. The digit starts again after 9
        // steps, when the earlier file of that name has been removed.
        if (step + 1 < steps) (target += '~') += char('1' + step % 9);
        file.Seek(set.at[chain[step]], CFile::begin);
        PatchFindings stepFindings;
        result = ApplyPatch(file, source, target, progress, context, &stepFindings);
        if (findings && (step == 0 || result != PatchResult::Applied)) *findings = stepFindings;
        // The guard keeps the caller's old file. An intermediate source goes even when its step
        // failed; that step's own target is removed by ApplyPatch.
        if (step > 0) RemoveFile(source);
        source = target;
    }
    return result;
}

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
    const int64_t length = file.GetLength();
    unsigned char lead[kPatchSetLeadSize];
    file.Seek(0, CFile::begin);
    const unsigned read = file.Read(lead, sizeof lead);
    if (file.GetError()) return PatchResult::ReadError;
    uint32_t version = 0, count = 0;
    if (read == sizeof lead) {
        std::memcpy(&version, lead + 8, 4);
        std::memcpy(&count, lead + 12, 4);
    }
    int64_t at = 0;
    set.count = 1;  // version 1: one patch, the whole file
    if (version == kPatchSetFormatVersion && std::memcmp(lead, kPatchMagic, sizeof kPatchMagic) == 0) {
        if (count < 2 || count > kMaxEntryPatches) return PatchResult::BadPatch;
        set.count = count;
        at = kPatchSetLeadSize;
    }
    for (unsigned i = 0; i < set.count; ++i) {
        unsigned char bytes[kPatchHeaderSize];
        file.Seek(at, CFile::begin);
        const unsigned got = file.Read(bytes, sizeof bytes);
        if (file.GetError()) return PatchResult::ReadError;
        if (!ParsePatchHeader(bytes, got, set.header[i])) return PatchResult::BadPatch;
        const uint64_t size = PatchSizeOf(set.header[i]);
        if (size > static_cast<uint64_t>(length - at)) return PatchResult::BadPatch;
        set.at[i] = at;
        at += static_cast<int64_t>(size);
    }
    return at == length ? PatchResult::Applied : PatchResult::BadPatch;
}

int FindPatchChain(const PatchSet& set, uint64_t fromSize, const Sha256Digest& from, uint64_t toSize,
                   const Sha256Digest& to, unsigned char* chain)
{
    uint64_t size = fromSize;
    const Sha256Digest* content = &from;
    for (int steps = 0;; ++steps) {
        if (size == toSize && *content == to) return steps;
        if (steps == static_cast<int>(set.count)) return -1;  // longer than the set: a cycle
        unsigned i = 0;
        while (i < set.count && (set.header[i].oldSize != size || set.header[i].oldSha256 != *content)) ++i;
        if (i == set.count) return -1;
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
        const CString target = step + 1 == steps ? newPath : newPath + "~" + char('1' + step % 9);
        file.Seek(set.at[chain[step]], CFile::begin);
        PatchFindings stepFindings;
        result = ApplyPatch(file, source, target, progress, context, &stepFindings);
        if (findings && (step == 0 || result != PatchResult::Applied)) *findings = stepFindings;
        if (step > 0) RemoveFile(source);
        source = target;
    }
    return result;
}

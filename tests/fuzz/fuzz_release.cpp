// Feeds arbitrary release manifests and patch entries to their readers, and
// the entries' chains to the applier against a fixed small old file. The
// input's first byte chooses: odd, a manifest (the rest of the input);
// even, a patch entry, whose first patch's old size and SHA-256 are set to
// the old file's so that chains start. Besides the sanitizers' checks: a
// manifest read is written and read back alike; a chain that fails leaves no
// new file, one that applies leaves one of the size its last patch
// announces, and nothing else appears in the folder.
#include "FuzzFolder.h"
#include "PatchFuzzOld.h"
#include "patch/PatchSet.h"
#include "patch/ReleaseManifest.h"
#include "patch/Sha256.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

static fs::path g_root;
static unsigned char g_oldFields[8 + 32];  // the first header's old size and SHA-256
static uint64_t g_oldSize;
static Sha256Digest g_oldDigest;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string old = PatchFuzzOldFile();
    g_root = MakeFuzzFolder("sfx_release_fuzz_", old);
    CSha256 hash;
    hash.Update(old.data(), old.size());
    if (!hash.Final(g_oldDigest)) std::abort();
    g_oldSize = old.size();
    std::memcpy(g_oldFields, &g_oldSize, 8);
    std::memcpy(g_oldFields + 8, g_oldDigest.data(), 32);
    return 0;
}

static void CheckManifest(const unsigned char* data, std::size_t size)
{
    ReleaseManifest manifest, again;
    if (!ParseManifest(data, size, manifest)) return;
    const std::vector<unsigned char> written = WriteManifest(manifest);
    if (!ParseManifest(written.data(), written.size(), again) || again.release != manifest.release ||
        again.bases != manifest.bases || again.files.size() != manifest.files.size())
        std::abort();
}

static void CheckEntry(std::string entry)
{
    uint32_t version = 0;
    if (entry.size() >= 16) std::memcpy(&version, entry.data() + 8, 4);
    const std::size_t first = version == kPatchSetFormatVersion ? kPatchSetLeadSize : 0;
    if (entry.size() >= first + 16 + sizeof g_oldFields)
        entry.replace(first + 16, sizeof g_oldFields, reinterpret_cast<const char*>(g_oldFields), sizeof g_oldFields);
    const fs::path entryPath = g_root / "entry.bin", newPath = g_root / "new.bin";
    std::ofstream(entryPath, std::ios::binary | std::ios::trunc)
        .write(entry.data(), static_cast<std::streamsize>(entry.size()));

    CFile file;
    if (!file.Open(entryPath.string(), CFile::modeRead)) std::abort();
    PatchSet set;
    if (ReadPatchSet(file, set) != PatchResult::Applied) return;
    const PatchHeader& last = set.header[set.count - 1];
    unsigned char chain[kMaxEntryPatches];
    const int steps = FindPatchChain(set, g_oldSize, g_oldDigest, last.newSize, last.newSha256, chain);
    if (steps <= 0) return;
    const PatchResult result =
        ApplyPatchChain(file, set, chain, steps, (g_root / "old.bin").string(), newPath.string());
    file.Close();
    CheckWhatIsLeft(g_root, newPath, result, last.newSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    if (data[0] & 1)
        CheckManifest(data + 1, size - 1);
    else
        CheckEntry(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    return 0;
}

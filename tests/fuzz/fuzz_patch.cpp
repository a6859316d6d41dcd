// Feeds arbitrary patches to the applier against a fixed small old file.
// The header's old size and SHA-256 are set to the old file's, so that the
// streams are reached rather than refused at the old file's check. Besides
// the sanitizers' checks: a patch that fails leaves no new file, one that
// applies leaves one of the size its header announces, and nothing else
// appears in the folder.
#include "FuzzFolder.h"
#include "PatchFuzzOld.h"
#include "patch/PatchApplier.h"
#include "patch/PatchFormat.h"
#include "patch/Sha256.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

static fs::path g_root;
static unsigned char g_oldFields[8 + 32];  // the header's old size and SHA-256

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string old = PatchFuzzOldFile();
    g_root = MakeFuzzFolder("sfx_patch_fuzz_", old);

    PatchHeader header;
    header.oldSize = old.size();
    CSha256 hash;
    hash.Update(old.data(), old.size());
    if (!hash.Final(header.oldSha256)) std::abort();
    unsigned char bytes[kPatchHeaderSize];
    WritePatchHeader(header, bytes);
    std::memcpy(g_oldFields, bytes + 16, sizeof g_oldFields);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string patch(reinterpret_cast<const char*>(data), size);
    if (patch.size() >= 16 + sizeof g_oldFields) patch.replace(16, sizeof g_oldFields, reinterpret_cast<const char*>(g_oldFields), sizeof g_oldFields);
    const fs::path patchPath = g_root / "patch.bin", newPath = g_root / "new.bin";
    std::ofstream(patchPath, std::ios::binary | std::ios::trunc).write(patch.data(), static_cast<std::streamsize>(patch.size()));

    const PatchResult result =
        ApplyPatchFile(patchPath.string(), (g_root / "old.bin").string(), newPath.string());
    PatchHeader header;
    if (!ParsePatchHeader(reinterpret_cast<const unsigned char*>(patch.data()), patch.size(), header) &&
        result == PatchResult::Applied)
        std::abort();
    CheckWhatIsLeft(g_root, newPath, result, header.newSize);
    return 0;
}

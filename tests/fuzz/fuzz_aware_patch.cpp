// Feeds arbitrary executable-aware patches to the applier of both kinds (a
// plain patch is one without labels) against a fixed old file: a small
// 64-bit image with a relocatable ELF object and a 32-bit image inside it,
// so that every kind of reference is labelled before the patch's streams
// are read. The first byte of an input chooses how the rest
// is read: 0, a patch as it is; 1, a patch's header followed by its five
// streams unpacked, each behind its length (2 bytes, little-endian), which
// the harness packs, so that mutations reach what the streams say rather than
// only break their packing. The header's old size and SHA-256 are set to the
// old file's, so that the streams are reached rather than refused at the old
// file's check. Besides the sanitizers' checks: a patch that fails leaves no
// new file, one that applies leaves one of the size its header announces,
// and nothing else appears in the folder.
#include "FuzzFolder.h"
#include "patch/AwarePatchApplier.h"
#include "patch/AwarePatchFormat.h"
#include "patch/Sha256.h"
#include "support/SyntheticImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <zlib.h>

namespace fs = std::filesystem;

static fs::path g_root;
static unsigned char g_oldFields[8 + 32];  // the header's old size and SHA-256

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string old = sfxtest::SyntheticRelease(true, 1);
    g_root = MakeFuzzFolder("sfx_aware_fuzz_", old);

    AwarePatchHeader header;
    header.plain.oldSize = old.size();
    CSha256 hash;
    hash.Update(old.data(), old.size());
    if (!hash.Final(header.plain.oldSha256)) std::abort();
    unsigned char bytes[kAwarePatchHeaderSize];
    WriteAwarePatchHeader(header, bytes);
    std::memcpy(g_oldFields, bytes + 16, sizeof g_oldFields);
    return 0;
}

// The patch that a header and unpacked streams give, the streams packed and
// their lengths set in the header; what is left of a stream cut short is
// taken as it is.
static std::string Packed(const std::string& input)
{
    if (input.size() < kAwarePatchHeaderSize) return input;
    std::string header = input.substr(0, kAwarePatchHeaderSize), streams;
    std::size_t at = kAwarePatchHeaderSize;
    for (unsigned i = 0; i < kAwareStreamCount; ++i) {
        std::size_t length = 0;
        if (at + 2 <= input.size())
            length = static_cast<unsigned char>(input[at]) | static_cast<unsigned char>(input[at + 1]) << 8;
        at = std::min(at + 2, input.size());
        length = std::min(length, input.size() - at);
        uLongf size = compressBound(static_cast<uLong>(length));
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(input.data() + at),
                      static_cast<uLong>(length), 1) != Z_OK)
            std::abort();
        packed.resize(size);
        at += length;
        const uint64_t packedLength = packed.size();
        header.replace(i == kReferenceStream ? kPatchHeaderSize : 96 + 8 * i, 8,
                       reinterpret_cast<const char*>(&packedLength), 8);
        streams += packed;
    }
    return header + streams;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string patch(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] == 1) patch = Packed(patch);
    if (patch.size() >= 16 + sizeof g_oldFields)
        patch.replace(16, sizeof g_oldFields, reinterpret_cast<const char*>(g_oldFields), sizeof g_oldFields);
    const fs::path patchPath = g_root / "patch.bin", newPath = g_root / "new.bin";
    std::ofstream(patchPath, std::ios::binary | std::ios::trunc)
        .write(patch.data(), static_cast<std::streamsize>(patch.size()));

    const PatchResult result = ApplyAwarePatchFile(patchPath.string(), (g_root / "old.bin").string(), newPath.string());
    // Of either kind: the applier reads both.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(patch.data());
    AwarePatchHeader header;
    if (!ParseAwarePatchHeader(bytes, patch.size(), header) && !ParsePatchHeader(bytes, patch.size(), header.plain) &&
        result == PatchResult::Applied)
        std::abort();
    CheckWhatIsLeft(g_root, newPath, result, header.plain.newSize);
    return 0;
}

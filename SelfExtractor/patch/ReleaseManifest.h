// The release manifest of a patch installer: which release it makes, from
// which releases, and every file of the release by name, size and SHA-256,
// so that the installer can tell for each installed file whether it is
// already the new one, one that the patches make the new one from, or none
// that the update fits.
//
// The manifest is the archive's patch entry for the name kManifestName (it
// unpacks into the patch folder as that name): an installer that knows no
// patches refuses such an archive, and one that knows only single patches
// refuses it as a damaged patch; neither takes it for a file to place.
//
// Layout, version 1; integers are little-endian, "varint" as in Varint.h:
//
//   offset size
//        0    8  magic "FBMANIF\x1A"
//        8    4  manifest format version, 1
//       12    4  reserved, 0
//       16       the release's name: 1 byte of length (1 to 255), the bytes
//                the number of bases B: 1 byte (1 to kMaxEntryPatches)
//                B names of the releases the installer was made from, each
//                as the release's name; base b is bit b of a base set
//                the number of files F: varint (1 to 256)
//                F records, in the packer's order of the files:
//                  name: 1 byte of length (1 to 255), the bytes: the name
//                    of the payload file (what an entry of the archive
//                    makes, or made when every base already held it)
//                  the new file's size: varint
//                  the new file's SHA-256: 32 bytes
//                  P, the patches in the file's patch entry: 1 byte (0 to
//                    kMaxEntryPatches; 0 for a file stored whole or left out)
//                  P base sets as varints, one per patch in the entry's
//                    order: the bases whose content of the file is that
//                    patch's old file
//
// Every varint is below 2^32 (an archive's files are under 2 GiB). The
// bytes end with the last record. Every base set is non-empty and names
// only bases; the packer writes each name once.
#pragma once

#include "PatchFormat.h"
#include "Sha256.h"
#include "framework/Array.h"
#include "framework/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

const unsigned char kManifestMagic[8] = {'F', 'B', 'M', 'A', 'N', 'I', 'F', 0x1A};
const uint32_t kManifestFormatVersion = 1;
const unsigned kManifestLeadSize = 16;  // magic, version and reserved field
// The manifest's entry makes this name in the patch folder.
inline constexpr char kManifestName[] = "~release";
// The largest manifest the installer reads: far above what 256 records take.
const unsigned kMaxManifestSize = 1 << 20;

// One file of the release.
struct ManifestFile {
    CString name;
    uint64_t size = 0;
    Sha256Digest sha256{};
    unsigned patchCount = 0;
    uint32_t patchBases[kMaxEntryPatches] = {};  // per patch of the file's entry
};

struct ReleaseManifest {
    CString release;
    CArray<CString> bases;
    CArray<ManifestFile> files;

    // The names of the bases in set, separated by ", ".
    CString BaseNames(uint32_t set) const;
};

// Reads a manifest from its size bytes into manifest. False, with manifest
// unspecified, unless the bytes are a well-formed version 1 manifest (see
// above).
bool ParseManifest(const unsigned char* bytes, std::size_t size, ReleaseManifest& manifest);

// The same, read from the file at path; false too when it cannot be read or
// holds more than kMaxManifestSize bytes.
bool ReadManifestFile(const CString& path, ReleaseManifest& manifest);

// The manifest's bytes. Names and base sets must be as ParseManifest
// requires; the packer checks them before.
std::vector<unsigned char> WriteManifest(const ReleaseManifest& manifest);

// The manifest's bytes, written by the packer: apart from the reader, so that
// the installer, which only reads manifests, links none of it.
#include "ReleaseManifest.h"

#include "Varint.h"

namespace {

void PutName(std::vector<unsigned char>& bytes, const CString& name)
{
    bytes.push_back(static_cast<unsigned char>(name.size()));
    bytes.insert(bytes.end(), name.c_str(), name.c_str() + name.size());
}

void PutVarintTo(std::vector<unsigned char>& bytes, uint64_t value)
{
    unsigned char encoded[kMaxVarintSize];
    bytes.insert(bytes.end(), encoded, encoded + PutVarint(value, encoded));
}

}  // namespace

std::vector<unsigned char> WriteManifest(const ReleaseManifest& manifest)
{
    std::vector<unsigned char> bytes(kManifestMagic, kManifestMagic + sizeof kManifestMagic);
    bytes.resize(kManifestLeadSize);
    bytes[8] = kManifestFormatVersion;
    PutName(bytes, manifest.release);
    bytes.push_back(static_cast<unsigned char>(manifest.bases.size()));
    for (const CString& base : manifest.bases) PutName(bytes, base);
    PutVarintTo(bytes, manifest.files.size());
    for (const ManifestFile& file : manifest.files) {
        PutName(bytes, file.name);
        PutVarintTo(bytes, file.size);
        bytes.insert(bytes.end(), file.sha256.begin(), file.sha256.end());
        bytes.push_back(static_cast<unsigned char>(file.patchCount));
        for (unsigned i = 0; i < file.patchCount; ++i) PutVarintTo(bytes, file.patchBases[i]);
    }
    return bytes;
}

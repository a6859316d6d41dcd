#include "ReleaseManifest.h"

#include "Varint.h"
#include "framework/File.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Takes the manifest's bytes in order; every read checks what is left. The
// integers are read as 32 bits wide: every count, base set and size fits
// (the packer stores no file of 2 GiB or more).
class CManifestReader {
public:
    CManifestReader(const unsigned char* bytes, std::size_t size) : m_at(bytes), m_end(bytes + size) {}

    // The next byte, or -1 at the end.
    int Byte() { return m_at == m_end ? -1 : *m_at++; }

    bool Varint(uint32_t& value)
    {
        return GetVarint(value, [this](unsigned char& byte) {
            const int next = Byte();
            byte = static_cast<unsigned char>(next);
            return next >= 0;
        });
    }

    // A name of 1 to 255 bytes, none of them 0, after its length byte.
    bool Name(CString& name)
    {
        const int length = Byte();
        if (!Take(length > 0 ? static_cast<std::size_t>(length) : SIZE_MAX)) return false;
        name.assign(reinterpret_cast<const char*>(m_at - length), static_cast<std::size_t>(length));
        return std::memchr(name.c_str(), '\0', static_cast<std::size_t>(length)) == nullptr;
    }

    // Moves past count bytes; false when fewer are left.
    bool Take(std::size_t count)
    {
        if (count > static_cast<std::size_t>(m_end - m_at)) return false;
        m_at += count;
        return true;
    }

    const unsigned char* At() const { return m_at; }
    bool AtEnd() const { return m_at == m_end; }

private:
    const unsigned char* m_at;
    const unsigned char* m_end;
};

bool ReadRecord(CManifestReader& reader, uint32_t allBases, ManifestFile& file)
{
    uint32_t size;
    if (!reader.Name(file.name) || !reader.Varint(size) || !reader.Take(32)) return false;
    file.size = size;
    std::memcpy(file.sha256.data(), reader.At() - 32, 32);
    const int count = reader.Byte();
    if (count < 0 || count > static_cast<int>(kMaxEntryPatches)) return false;
    file.patchCount = static_cast<unsigned>(count);
    for (uint32_t* bases = file.patchBases; bases != file.patchBases + count; ++bases)
        if (!reader.Varint(*bases) || *bases == 0 || (*bases & ~allBases) != 0) return false;
    return true;
}

}  // namespace

CString ReleaseManifest::BaseNames(uint32_t set) const
{
    CString names;
    for (std::size_t b = 0; b < bases.size(); ++b) {
        if (!(set >> b & 1)) continue;
        if (!names.empty()) names += ", ";
        names += bases[b];
    }
    return names;
}

bool ParseManifest(const unsigned char* bytes, std::size_t size, ReleaseManifest& manifest)
{
    unsigned char lead[kManifestLeadSize] = {};
    std::memcpy(lead, kManifestMagic, sizeof kManifestMagic);
    lead[8] = kManifestFormatVersion;
    if (size < kManifestLeadSize || std::memcmp(bytes, lead, kManifestLeadSize) != 0) return false;
    CManifestReader reader(bytes + kManifestLeadSize, size - kManifestLeadSize);
    const int baseCount = reader.Name(manifest.release) ? reader.Byte() : -1;
    if (baseCount <= 0 || baseCount > static_cast<int>(kMaxEntryPatches)) return false;
    manifest.bases.assign(static_cast<std::size_t>(baseCount));
    for (CString& name : manifest.bases)
        if (!reader.Name(name)) return false;
    uint32_t fileCount;
    if (!reader.Varint(fileCount) || fileCount == 0 || fileCount > 256) return false;
    const uint32_t allBases = UINT32_MAX >> (32 - baseCount);
    manifest.files.assign(fileCount);
    for (ManifestFile& file : manifest.files)
        if (!ReadRecord(reader, allBases, file)) return false;
    return reader.AtEnd();
}

bool ReadManifestFile(const CString& path, ReleaseManifest& manifest)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
    const int64_t length = file.GetLength();
    if (length <= 0 || length > kMaxManifestSize) return false;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[static_cast<std::size_t>(length)]);
    if (!bytes || file.Read(bytes.get(), static_cast<unsigned>(length)) != static_cast<unsigned>(length)) return false;
    return ParseManifest(bytes.get(), static_cast<std::size_t>(length), manifest);
}

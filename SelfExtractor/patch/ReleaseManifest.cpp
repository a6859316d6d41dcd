#include "ReleaseManifest.h"

#include "Varint.h"
#include "framework/File.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Takes the manifest's bytes in order; every read checks what is left.
class CManifestReader {
public:
    CManifestReader(const unsigned char* bytes, std::size_t size) : m_at(bytes), m_end(bytes + size) {}

    bool Byte(unsigned& value)
    {
        if (m_at == m_end) return false;
        value = *m_at++;
        return true;
    }

    template <class UInt>
    bool Varint(UInt& value)
    {
        return GetVarint(value, [this](unsigned char& byte) {
            if (m_at == m_end) return false;
            byte = *m_at++;
            return true;
        });
    }

    // A name of 1 to 255 bytes after its length byte.
    bool Name(CString& name)
    {
        unsigned length;
        if (!Byte(length) || length == 0 || length > static_cast<std::size_t>(m_end - m_at)) return false;
        name.assign(reinterpret_cast<const char*>(m_at), length);
        m_at += length;
        return std::memchr(name.c_str(), '\0', length) == nullptr;
    }

    bool Bytes(unsigned char* bytes, std::size_t count)
    {
        if (count > static_cast<std::size_t>(m_end - m_at)) return false;
        std::memcpy(bytes, m_at, count);
        m_at += count;
        return true;
    }

    bool AtEnd() const { return m_at == m_end; }

private:
    const unsigned char* m_at;
    const unsigned char* m_end;
};

bool ReadRecord(CManifestReader& reader, unsigned baseCount, ManifestFile& file)
{
    if (!reader.Name(file.name) || !reader.Varint(file.size) || !reader.Bytes(file.sha256.data(), 32) ||
        !reader.Byte(file.patchCount) || file.patchCount > kMaxEntryPatches)
        return false;
    const uint32_t allBases = baseCount == 32 ? UINT32_MAX : (uint32_t{1} << baseCount) - 1;
    for (unsigned i = 0; i < file.patchCount; ++i) {
        uint32_t& bases = file.patchBases[i];
        if (!reader.Varint(bases) || bases == 0 || (bases & ~allBases) != 0) return false;
    }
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
    unsigned baseCount;
    std::size_t fileCount;
    if (!reader.Name(manifest.release) || !reader.Byte(baseCount) || baseCount == 0 || baseCount > kMaxEntryPatches)
        return false;
    manifest.bases.clear();
    for (unsigned b = 0; b < baseCount; ++b) {
        CString name;
        if (!reader.Name(name)) return false;
        manifest.bases.push_back(name);
    }
    if (!reader.Varint(fileCount) || fileCount == 0 || fileCount > 256) return false;
    manifest.files.assign(fileCount);
    for (ManifestFile& file : manifest.files)
        if (!ReadRecord(reader, baseCount, file)) return false;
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

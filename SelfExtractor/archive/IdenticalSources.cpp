#include "IdenticalSources.h"
#include "SelfExtractor.h"

#include "framework/File.h"

#include <cstring>
#include <map>
#include <zlib.h>

namespace {

const unsigned kBlock = CFile::kBlockSize;

bool OpenSource(CFile& file, const CString& path)
{
    return file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::sequential);
}

// The CRC-32 of the file's bytes; false when it cannot be read.
bool Checksum(const CString& path, uLong& crc)
{
    CFile file;
    if (!OpenSource(file, path)) return false;
    std::vector<unsigned char> block(kBlock);
    crc = crc32(0, Z_NULL, 0);
    while (const unsigned read = file.Read(block.data(), kBlock)) crc = crc32(crc, block.data(), read);
    return !file.GetError();
}

// Reads up to kBlock bytes, as many as the file still has.
unsigned ReadBlock(CFile& file, unsigned char* block)
{
    unsigned filled = 0;
    while (filled < kBlock) {
        const unsigned read = file.Read(block + filled, kBlock - filled);
        if (read == 0) break;
        filled += read;
    }
    return filled;
}

bool SameBytes(const CString& first, const CString& second)
{
    CFile a, b;
    if (!OpenSource(a, first) || !OpenSource(b, second)) return false;
    std::vector<unsigned char> blockA(kBlock), blockB(kBlock);
    for (;;) {
        const unsigned readA = ReadBlock(a, blockA.data());
        const unsigned readB = ReadBlock(b, blockB.data());
        if (a.GetError() || b.GetError()) return false;
        if (readA != readB || std::memcmp(blockA.data(), blockB.data(), readA) != 0) return false;
        if (readA == 0) return true;
    }
}

}  // namespace

std::vector<int> FindIdenticalSources(const CSelfExtractor& table)
{
    const int count = table.m_nCount;
    std::vector<int> original(static_cast<std::size_t>(count));
    std::map<int32_t, std::vector<int>> bySize;
    for (int index = 0; index < count; ++index) {
        original[static_cast<std::size_t>(index)] = index;
        bySize[table.m_entries[index].m_nSize].push_back(index);
    }

    for (const auto& [size, indexes] : bySize) {
        if (indexes.size() < 2) continue;
        // The first of each content met so far, by checksum.
        std::multimap<uLong, int> firsts;
        for (const int index : indexes) {
            const CString& path = table.m_entries[index].m_strSourcePath;
            uLong crc;
            if (!Checksum(path, crc)) continue;
            int same = index;
            const auto [begin, end] = firsts.equal_range(crc);
            for (auto it = begin; it != end && same == index; ++it) {
                if (SameBytes(table.m_entries[it->second].m_strSourcePath, path)) same = it->second;
            }
            if (same == index) firsts.emplace(crc, index);
            original[static_cast<std::size_t>(index)] = same;
        }
    }
    return original;
}

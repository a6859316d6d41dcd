#include "ElfObject.h"

#include <cstring>

namespace {

const unsigned char kIdent[8] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */, 1 /* version */};
const uint16_t kRelocatable = 1, kMachineX64 = 62;
const unsigned kHeaderSize = 64, kSectionHeaderSize = 64;
const uint64_t kLimit = 0x7FFFFFFF;

uint64_t Read(const unsigned char* at, unsigned size)
{
    uint64_t value = 0;
    std::memcpy(&value, at, size);
    return value;
}

}  // namespace

bool CElfObject::Parse(const unsigned char* data, std::size_t size)
{
    m_data = data;
    if (size < kHeaderSize || std::memcmp(data, kIdent, 7) != 0) return false;
    if (Read(data + 16, 2) != kRelocatable || Read(data + 18, 2) != kMachineX64 || Read(data + 20, 4) != 1 ||
        Read(data + 52, 2) != kHeaderSize || Read(data + 58, 2) != kSectionHeaderSize)
        return false;
    const uint64_t tableAt = Read(data + 40, 8), count = Read(data + 60, 2);
    if (count == 0 || count > kMaxSections || tableAt < kHeaderSize || tableAt > kLimit ||
        tableAt + count * kSectionHeaderSize > size || tableAt + count * kSectionHeaderSize > kLimit)
        return false;
    m_tableAt = static_cast<uint32_t>(tableAt);
    m_sectionCount = static_cast<unsigned>(count);
    m_extent = static_cast<uint32_t>(tableAt + count * kSectionHeaderSize);

    for (unsigned i = 1; i < m_sectionCount; ++i) {
        const unsigned char* header = data + m_tableAt + kSectionHeaderSize * i;
        const uint32_t type = static_cast<uint32_t>(Read(header + 4, 4));
        const uint64_t offset = Read(header + 24, 8), bytes = Read(header + 32, 8);
        const uint64_t link = Read(header + 40, 4), info = Read(header + 44, 4), entrySize = Read(header + 56, 8);
        if (offset > kLimit || bytes > kLimit) return false;
        if (type != kNoBits && (offset + bytes > size || offset + bytes > kLimit)) return false;
        if (type != kNoBits && offset + bytes > m_extent) m_extent = static_cast<uint32_t>(offset + bytes);
        if ((type == kRelocations || type == kSymbolTable) &&
            (entrySize != kEntrySize || static_cast<uint32_t>(bytes) % kEntrySize != 0))
            return false;
        if (type == kRelocations) {
            if (info == 0 || info >= m_sectionCount || link >= m_sectionCount) return false;
            if (Read(data + m_tableAt + kSectionHeaderSize * info + 4, 4) == kNoBits) return false;
        }
    }
    return true;
}

CElfObject::Section CElfObject::SectionAt(unsigned index) const
{
    const unsigned char* header = m_data + m_tableAt + kSectionHeaderSize * index;
    Section section;
    section.type = static_cast<uint32_t>(Read(header + 4, 4));
    section.flags = static_cast<uint32_t>(Read(header + 8, 4));
    section.offset = static_cast<uint32_t>(Read(header + 24, 4));
    section.size = section.type == kNoBits ? 0 : static_cast<uint32_t>(Read(header + 32, 4));
    section.link = static_cast<uint32_t>(Read(header + 40, 4));
    section.info = static_cast<uint32_t>(Read(header + 44, 4));
    return section;
}

unsigned CElfObject::SectionOfOffset(uint32_t offset) const
{
    for (unsigned i = 1; i < m_sectionCount; ++i) {
        const Section section = SectionAt(i);
        if (section.size != 0 && offset >= section.offset && offset - section.offset < section.size) return i;
    }
    return m_sectionCount;
}

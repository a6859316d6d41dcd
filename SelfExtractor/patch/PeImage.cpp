#include "PeImage.h"

#include <cstring>
#include <initializer_list>

namespace {

const uint16_t kMachineX86 = 0x14C, kMachineX64 = 0x8664;
const uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
const uint16_t kExecutableImage = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
const unsigned kRelocationDirectory = 5, kExceptionDirectory = 3;
const unsigned kSectionHeaderSize = 40;

uint16_t Read16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

uint32_t CPeImage::Read32(const unsigned char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool CPeImage::Parse(const unsigned char* data, std::size_t size)
{
    m_data = data;
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
    const uint32_t peAt = Read32(data + 0x3C);
    if (peAt < 0x40 || peAt > size || size - peAt < 24 || std::memcmp(data + peAt, "PE\0\0", 4) != 0) return false;
    const unsigned char* file = data + peAt + 4;
    const uint16_t machine = Read16(file), sectionCount = Read16(file + 2);
    const uint16_t optionalSize = Read16(file + 16), characteristics = Read16(file + 18);
    if (!(characteristics & kExecutableImage) || sectionCount == 0 || sectionCount > kMaxSections) return false;

    const std::size_t optionalAt = peAt + 24;
    if (optionalSize < 2 || optionalSize > size - optionalAt) return false;
    const unsigned char* optional = data + optionalAt;
    const uint16_t magic = Read16(optional);
    if (machine == kMachineX86 && magic == kMagicPe32)
        m_is64 = false;
    else if (machine == kMachineX64 && magic == kMagicPe32Plus)
        m_is64 = true;
    else
        return false;
    const unsigned directoriesAt = m_is64 ? 112 : 96;
    if (optionalSize < directoriesAt) return false;
    m_imageBase = m_is64 ? Read32(optional + 24) | uint64_t{Read32(optional + 28)} << 32 : Read32(optional + 28);
    m_imageSize = Read32(optional + 56);
    m_headerSize = Read32(optional + 60);
    m_directoryCount = Read32(optional + directoriesAt - 4);
    if (m_directoryCount > 16 || optionalSize < directoriesAt + 8 * m_directoryCount) return false;
    for (unsigned i = 0; i < m_directoryCount; ++i) {
        m_directories[i][0] = Read32(optional + directoriesAt + 8 * i);
        m_directories[i][1] = Read32(optional + directoriesAt + 8 * i + 4);
    }
    if (m_imageSize == 0 || m_imageSize > kMaxImageSize || m_headerSize > size || m_headerSize > m_imageSize)
        return false;

    // The section table lies inside the headers.
    const std::size_t tableAt = optionalAt + optionalSize;
    m_sectionCount = sectionCount;
    if (tableAt + std::size_t{kSectionHeaderSize} * sectionCount > m_headerSize) return false;
    if (!ParseSections(data + tableAt, size)) return false;

    for (unsigned index : {kRelocationDirectory, kExceptionDirectory}) {
        if (index >= m_directoryCount || (m_directories[index][0] == 0 && m_directories[index][1] == 0)) continue;
        uint32_t offset;
        if (!RvaToOffset(m_directories[index][0], offset) || !InOneSection(offset, m_directories[index][1]))
            return false;
    }
    m_relocOffset = m_relocSize = 0;
    Directory(kRelocationDirectory, m_relocOffset, m_relocSize);
    return CheckRelocations();
}

bool CPeImage::ParseSections(const unsigned char* table, std::size_t size)
{
    m_fileExtent = m_headerSize;
    uint32_t memoryEnd = m_headerSize;  // sections follow one another in memory
    for (unsigned i = 0; i < m_sectionCount; ++i) {
        const unsigned char* header = table + kSectionHeaderSize * i;
        Section& section = m_sections[i];
        std::memcpy(section.name, header, sizeof section.name);
        section.virtualSize = Read32(header + 8);
        section.rva = Read32(header + 12);
        const uint32_t rawSize = Read32(header + 16), rawAt = Read32(header + 20);
        section.characteristics = Read32(header + 36);
        if (section.virtualSize == 0 || section.rva < memoryEnd || section.rva > m_imageSize ||
            section.virtualSize > m_imageSize - section.rva)
            return false;
        memoryEnd = section.rva + section.virtualSize;
        section.fileOffset = section.fileSize = 0;
        if (rawSize == 0) continue;
        if (rawAt < m_headerSize || rawAt > size || rawSize > size - rawAt) return false;
        section.fileOffset = rawAt;
        section.fileSize = rawSize < section.virtualSize ? rawSize : section.virtualSize;
        if (rawAt + rawSize > m_fileExtent) m_fileExtent = rawAt + rawSize;
        for (unsigned j = 0; j < i; ++j) {  // no two sections share bytes of the file
            const Section& other = m_sections[j];
            if (other.fileSize != 0 && rawAt < other.fileOffset + other.fileSize &&
                other.fileOffset < rawAt + section.fileSize)
                return false;
        }
    }
    return true;
}

// Every block of the table lies in it, and they fill it; every entry is
// padding or a relocation of the image's width whose bytes lie in one
// section's mapped bytes.
bool CPeImage::CheckRelocations() const
{
    const unsigned wanted = m_is64 ? kRelocDir64 : kRelocHighLow, width = m_is64 ? 8 : 4;
    uint32_t at = 0;
    while (at < m_relocSize) {
        if (m_relocSize - at < 8) return false;
        const unsigned char* block = m_data + m_relocOffset + at;
        const uint32_t page = Read32(block), blockSize = Read32(block + 4);
        if (blockSize < 8 || blockSize % 2 != 0 || blockSize > m_relocSize - at || page >= m_imageSize) return false;
        for (uint32_t entry = 8; entry < blockSize; entry += 2) {
            const unsigned value = block[entry] | block[entry + 1] << 8;
            if (value >> 12 == 0) continue;
            uint32_t offset;
            if (value >> 12 != wanted || !RvaToOffset(page + (value & 0xFFF), offset) || !InOneSection(offset, width))
                return false;
        }
        at += blockSize;
    }
    return true;
}

bool CPeImage::InOneSection(uint32_t offset, uint32_t size) const
{
    for (unsigned i = 0; i < m_sectionCount; ++i) {
        const Section& section = m_sections[i];
        if (offset >= section.fileOffset && offset - section.fileOffset < section.fileSize)
            return size <= section.fileSize - (offset - section.fileOffset);
    }
    return false;
}

bool CPeImage::Directory(unsigned index, uint32_t& offset, uint32_t& size) const
{
    if (index >= m_directoryCount || m_directories[index][1] == 0 || !RvaToOffset(m_directories[index][0], offset))
        return false;
    size = m_directories[index][1];
    return true;
}

bool CPeImage::RvaToOffset(uint32_t rva, uint32_t& offset) const
{
    if (rva < m_headerSize) {
        offset = rva;
        return true;
    }
    for (unsigned i = 0; i < m_sectionCount; ++i) {
        const Section& section = m_sections[i];
        if (rva >= section.rva && rva - section.rva < section.fileSize) {
            offset = section.fileOffset + (rva - section.rva);
            return true;
        }
    }
    return false;
}

bool CPeImage::OffsetToRva(uint32_t offset, uint32_t& rva) const
{
    if (offset < m_headerSize) {
        rva = offset;
        return true;
    }
    for (unsigned i = 0; i < m_sectionCount; ++i) {
        const Section& section = m_sections[i];
        if (offset >= section.fileOffset && offset - section.fileOffset < section.fileSize) {
            rva = section.rva + (offset - section.fileOffset);
            return true;
        }
    }
    return false;
}

const CPeImage::Section* CPeImage::SectionOfRva(uint32_t rva) const
{
    for (unsigned i = 0; i < m_sectionCount; ++i)
        if (rva >= m_sections[i].rva && rva - m_sections[i].rva < m_sections[i].virtualSize) return &m_sections[i];
    return nullptr;
}

bool CPeImage::IsCode(uint32_t rva) const
{
    const Section* section = SectionOfRva(rva);
    return section && (section->characteristics & kExecutable);
}

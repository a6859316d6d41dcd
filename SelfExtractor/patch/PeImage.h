// A Windows executable image (PE32 for x86, PE32+ for x64) as it lies in a
// file, read strictly: its sections, where their bytes lie in the file and
// in memory, and its base relocations. Anything that does not add up (a
// header or section past the bytes given, sections that overlap in the file
// or in memory, a relocation outside every section's bytes) makes the whole
// image unreadable, so that nothing built on it is ever guessed.
#pragma once

#include <cstddef>
#include <cstdint>

class CPeImage {
public:
    static const unsigned kMaxSections = 96;
    // Every address of an image lies below this: a relative address fits 31 bits.
    static const uint32_t kMaxImageSize = 0x7FFFFFFF;

    struct Section {
        char name[8];          // as in the section table: padded with NULs, not always ended by one
        uint32_t rva;          // where it starts in memory, relative to the image
        uint32_t virtualSize;  // its size in memory
        uint32_t fileOffset;   // where its bytes start in the file
        uint32_t fileSize;     // its bytes in the file that are mapped: at most virtualSize
        uint32_t characteristics;
    };

    // Relocation types: a 32-bit address (PE32 only) and a 64-bit one (PE32+ only).
    enum RelocationType { kRelocHighLow = 3, kRelocDir64 = 10 };

    // Reads the image whose file starts at data, with size bytes there (the
    // image's file may be followed by other bytes). True when it is a
    // well-formed x86 or x64 image; false, with the object unusable, otherwise.
    bool Parse(const unsigned char* data, std::size_t size);

    bool Is64() const { return m_is64; }
    uint64_t ImageBase() const { return m_imageBase; }
    uint32_t ImageSize() const { return m_imageSize; }
    // The headers' bytes, from the file's start: mapped at relative address 0.
    uint32_t HeaderSize() const { return m_headerSize; }
    // The bytes of the file that the headers and sections take, from its start.
    uint32_t FileExtent() const { return m_fileExtent; }
    unsigned SectionCount() const { return m_sectionCount; }
    const Section& SectionAt(unsigned index) const { return m_sections[index]; }

    // The file offset of a relative address whose byte lies in the file (in
    // the headers or in a section's mapped bytes); false for any other.
    bool RvaToOffset(uint32_t rva, uint32_t& offset) const;
    // The relative address of a file offset in the headers or in a section's
    // mapped bytes; false for any other.
    bool OffsetToRva(uint32_t offset, uint32_t& rva) const;
    // The section whose memory holds rva, or null.
    const Section* SectionOfRva(uint32_t rva) const;
    // True when rva lies in the memory of an executable section.
    bool IsCode(uint32_t rva) const;

    // Where a data directory's bytes lie in the file: false when the image
    // has none of that index. Parse has checked that the relocation (5) and
    // exception (3) directories lie inside one section's mapped bytes.
    bool Directory(unsigned index, uint32_t& offset, uint32_t& size) const;

    // Calls visit(offset, type) for each base relocation, in the table's
    // order, with the file offset of the bytes it changes; padding entries
    // are left out. Parse has checked every one: its type is the image's
    // width and its bytes lie in one section's mapped bytes.
    template <class Visit>
    void ForEachRelocation(Visit visit) const;

    static const uint32_t kExecutable = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE

private:
    bool ParseSections(const unsigned char* table, std::size_t size);
    bool CheckRelocations() const;
    bool InOneSection(uint32_t offset, uint32_t size) const;
    static uint32_t Read32(const unsigned char* at);

    const unsigned char* m_data = nullptr;
    bool m_is64 = false;
    uint64_t m_imageBase = 0;
    uint32_t m_imageSize = 0;
    uint32_t m_headerSize = 0;
    uint32_t m_fileExtent = 0;
    uint32_t m_directories[16][2] = {};  // rva and size of each
    unsigned m_directoryCount = 0;
    unsigned m_sectionCount = 0;
    Section m_sections[kMaxSections] = {};
    uint32_t m_relocOffset = 0, m_relocSize = 0;
};

template <class Visit>
void CPeImage::ForEachRelocation(Visit visit) const
{
    for (uint32_t at = 0; at + 8 <= m_relocSize;) {
        const unsigned char* block = m_data + m_relocOffset + at;
        const uint32_t page = Read32(block), blockSize = Read32(block + 4);
        for (uint32_t entry = 8; entry + 2 <= blockSize; entry += 2) {
            const unsigned value = block[entry] | block[entry + 1] << 8;
            if (value >> 12 == 0) continue;  // padding
            uint32_t offset;
            RvaToOffset(page + (value & 0xFFF), offset);
            visit(offset, value >> 12);
        }
        at += blockSize;
    }
}

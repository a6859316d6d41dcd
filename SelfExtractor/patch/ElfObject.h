// A relocatable x86-64 ELF object as it lies in a file, read strictly: the
// form in which boot programs such as a UEFI boot loader carry their modules
// inside one of their PE sections. The object is a view of its bytes: it
// reads its section headers where they lie, after Parse has checked all of
// them (every section's bytes inside the ones given, relocation and symbol
// tables of whole entries, every relocation table naming a section with
// bytes).
#pragma once

#include <cstddef>
#include <cstdint>

class CElfObject {
public:
    enum SectionType { kProgBits = 1, kSymbolTable = 2, kRelocations = 4, kNoBits = 8 };
    static const uint32_t kExecutable = 0x4;  // SHF_EXECINSTR
    static const unsigned kEntrySize = 24;    // of a relocation with addend and of a symbol
    static const unsigned kMaxSections = 0xFF00;

    struct Section {
        uint32_t type;
        uint32_t flags;   // the low 32 bits
        uint32_t offset;  // from the object's start
        uint32_t size;    // 0 in the file for kNoBits
        uint32_t link;
        uint32_t info;  // for relocations: the section they change
    };

    // Reads the object that starts at data, with size bytes there. True when
    // it is a well-formed relocatable x86-64 object whose offsets and sizes
    // all fit 31 bits; false, with the object unusable, otherwise.
    bool Parse(const unsigned char* data, std::size_t size);

    // The bytes the object takes from its start: its headers and sections.
    uint32_t Extent() const { return m_extent; }
    unsigned SectionCount() const { return m_sectionCount; }
    Section SectionAt(unsigned index) const;
    // The section whose bytes in the file hold offset, or SectionCount().
    unsigned SectionOfOffset(uint32_t offset) const;

private:
    const unsigned char* m_data = nullptr;
    uint32_t m_tableAt = 0;
    unsigned m_sectionCount = 0;
    uint32_t m_extent = 0;
};

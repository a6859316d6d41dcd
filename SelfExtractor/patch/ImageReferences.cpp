#include "ImageReferences.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t Read32(const unsigned char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint64_t Read64(const unsigned char* at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A relative address of pe, whose file starts at base, as a key; false for
// one past what a key holds.
bool KeyOfRva(const CPeImage& pe, uint32_t base, uint32_t rva, uint32_t& key)
{
    if (rva >= CPeImage::kMaxImageSize) return false;
    uint32_t offset;
    key = pe.RvaToOffset(rva, offset) ? base + offset : kUnmappedKey | rva;
    return true;
}

bool RvaOfKey(const CPeImage& pe, uint32_t base, uint32_t key, uint32_t& rva)
{
    if (key & kUnmappedKey) {
        rva = key & ~kUnmappedKey;
        return true;
    }
    return key >= base && pe.OffsetToRva(key - base, rva);
}

bool IsElfKind(ReferenceKind kind) { return kind == kElfRelocationPlace; }

// Where the 32-bit displacement of an x64 instruction that addresses memory
// relative to its own end begins (ModRM mod 00, r/m 101, no immediate
// after it), when the opcode at i of the size bytes at code is one of the
// common ones: mov, lea, movsxd, the arithmetic and compare forms, calls
// and jumps through memory, movzx and movsx, SSE moves and arithmetic; i
// itself otherwise.
uint32_t RipOperand(const unsigned char* code, uint32_t size, uint32_t i)
{
    static const unsigned char kOneByte[] = {0x03, 0x0B, 0x13, 0x1B, 0x23, 0x2B, 0x33, 0x3B, 0x01, 0x09, 0x11,
                                             0x19, 0x21, 0x29, 0x31, 0x39, 0x63, 0x85, 0x87, 0x89, 0x8B, 0x8D};
    static const unsigned char kTwoByte[] = {0x10, 0x11, 0x28, 0x29, 0x2E, 0x2F, 0x51, 0x54, 0x57, 0x58,
                                             0x59, 0x5C, 0x5E, 0x6F, 0x7F, 0xB6, 0xB7, 0xBE, 0xBF};
    const auto addressing = [](unsigned char modrm) { return (modrm & 0xC7) == 0x05; };
    uint32_t operand = i;
    if (size - i >= 2 && code[i] == 0xFF && (code[i + 1] == 0x15 || code[i + 1] == 0x25))
        operand = i + 2;
    else if (size - i >= 2 && std::memchr(kOneByte, code[i], sizeof kOneByte) && addressing(code[i + 1]))
        operand = i + 2;
    else if (size - i >= 3 && code[i] == 0x0F && std::memchr(kTwoByte, code[i + 1], sizeof kTwoByte) &&
             addressing(code[i + 2]))
        operand = i + 3;
    return operand != i && size - operand >= 4 ? operand : i;
}

// In the order of places, then of kinds, then of keys: a total order, so
// that any sort gives the same array.
int CompareReferences(const void* first, const void* second)
{
    const Reference& a = *static_cast<const Reference*>(first);
    const Reference& b = *static_cast<const Reference*>(second);
    if (a.at != b.at) return a.at < b.at ? -1 : 1;
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    return a.key < b.key ? -1 : a.key > b.key;
}

class CFinder {
public:
    CFinder(const unsigned char* data, std::size_t size, const CImageLayout& layout, CReferenceList& list)
        : m_data(data), m_size(size), m_layout(layout), m_list(list)
    {
    }

    bool Run()
    {
        m_list.Truncate(0);
        if (!InPe(m_layout.Top(), 0, true)) return false;
        for (unsigned i = 0; i < m_layout.EmbeddedCount(); ++i) {
            const ImageFrame& frame = m_layout.EmbeddedAt(i);
            if (frame.elf) {
                CElfObject object;
                if (object.Parse(m_data + frame.at, m_size - frame.at) && !InElf(object, frame.at)) return false;
            } else {
                CPeImage image;
                if (image.Parse(m_data + frame.at, m_size - frame.at) && !InPe(image, frame.at, false)) return false;
            }
        }
        SortAndPrune();
        return true;
    }

private:
    bool Add(uint32_t at, uint32_t key, ReferenceKind kind) { return m_list.Add({at, key, kind}); }

    bool InPe(const CPeImage& pe, uint32_t base, bool top)
    {
        const std::size_t first = m_list.Size();
        bool fine = true;
        pe.ForEachRelocation([&](uint32_t offset, unsigned) {
            const unsigned char* bytes = m_data + base + offset;
            const uint64_t value = pe.Is64() ? Read64(bytes) : Read32(bytes);
            const uint64_t rva = pe.Is64() ? value - pe.ImageBase() : static_cast<uint32_t>(value - pe.ImageBase());
            uint32_t key;
            if (fine && rva < pe.ImageSize() && KeyOfRva(pe, base, static_cast<uint32_t>(rva), key))
                fine = Add(base + offset, key, pe.Is64() ? kAbsolute64 : kAbsolute32);
        });
        if (!fine) return false;
        const std::size_t relocations = m_list.Size();
        std::qsort(m_list.Items() + first, relocations - first, sizeof(Reference), CompareReferences);

        for (unsigned i = 0; i < pe.SectionCount(); ++i) {
            const CPeImage::Section& section = pe.SectionAt(i);
            if ((section.characteristics & CPeImage::kExecutable) &&
                !ScanPeCode(pe, base, section, first, relocations, top))
                return false;
            if (std::memcmp(section.name, ".eh_fram", 8) == 0 && !InUnwindFrames(pe, base, section)) return false;
        }
        return !pe.Is64() || InFunctionTable(pe, base);
    }

    // Calls and jumps in a code section whose targets lie in code (and in
    // x64 code, memory addressed relative to an instruction's end), except
    // where a base relocation's bytes (the list's items from first to
    // relocationEnd, in order) or, in the file's own image, an embedded
    // image lie.
    bool ScanPeCode(const CPeImage& pe, uint32_t base, const CPeImage::Section& section, std::size_t first,
                    std::size_t relocationEnd, bool top)
    {
        const uint32_t start = base + section.fileOffset;
        std::size_t relocation = first;  // an index, as adding may move the list
        unsigned embedded = 0;
        const unsigned embeddedCount = top ? m_layout.EmbeddedCount() : 0;
        const unsigned char* code = m_data + start;
        for (uint32_t i = 0; i < section.fileSize;) {
            uint32_t operand = BranchOperand(code, section.fileSize, i);
            const bool branch = operand != i;
            if (!branch && pe.Is64()) operand = RipOperand(code, section.fileSize, i);
            if (operand == i++) continue;
            const uint32_t at = start + operand;
            while (relocation != relocationEnd &&
                   m_list.Items()[relocation].at + ReferenceWidth(m_list.Items()[relocation].kind) <= at)
                ++relocation;
            if (relocation != relocationEnd && m_list.Items()[relocation].at < at + 4) continue;
            while (embedded < embeddedCount &&
                   m_layout.EmbeddedAt(embedded).at + m_layout.EmbeddedAt(embedded).extent <= at)
                ++embedded;
            if (embedded < embeddedCount && m_layout.EmbeddedAt(embedded).at < at + 4) continue;
            const uint32_t target = section.rva + operand + 4 + Read32(code + operand);
            uint32_t key;
            if (!(branch ? pe.IsCode(target) : target < pe.ImageSize()) || !KeyOfRva(pe, base, target, key)) continue;
            if (!Add(at, key, kRelative32)) return false;
            i = operand + 4;  // the next opcode follows the operand
        }
        return true;
    }

    // The frame entries of an unwind section (.eh_frame): each one's record
    // of its common entry and, where it lands in code, its first address
    // as relative to its field (the encoding the compilers give it; a field
    // that holds something else names no code, or is a reference all the
    // same, as finding and writing back agree). Reading stops at the first
    // entry that does not fit.
    bool InUnwindFrames(const CPeImage& pe, uint32_t base, const CPeImage::Section& section)
    {
        const uint32_t position = base + section.fileOffset;
        const unsigned char* bytes = m_data + position;
        for (uint32_t at = 0; section.fileSize - at >= 8;) {
            const uint32_t length = Read32(bytes + at);
            if (length < 4 || length > section.fileSize - at - 4) break;
            const uint32_t id = Read32(bytes + at + 4);
            if (id != 0 && id <= at + 4 && !Add(position + at + 4, position + at + 4 - id, kBackward32)) return false;
            uint32_t key;
            const uint32_t code = section.rva + at + 8 + Read32(bytes + at + 8);
            if (id != 0 && length >= 8 && pe.IsCode(code) && KeyOfRva(pe, base, code, key) &&
                !Add(position + at + 8, key, kFieldRelative32))
                return false;
            at += 4 + length;
        }
        return true;
    }

    // An x64 image's function table: each function's first and end
    // addresses and its unwind information.
    bool InFunctionTable(const CPeImage& pe, uint32_t base)
    {
        uint32_t offset, size;
        if (!pe.Directory(3, offset, size)) return true;
        for (uint32_t at = offset; at - offset + 4 <= size; at += 4) {
            const uint32_t rva = Read32(m_data + base + at);
            uint32_t key;
            if (rva != 0 && rva < pe.ImageSize() && KeyOfRva(pe, base, rva, key) &&
                !Add(base + at, key, kImageRelative32))
                return false;
        }
        return true;
    }

    bool InElf(const CElfObject& object, uint32_t base)
    {
        for (unsigned i = 1; i < object.SectionCount(); ++i) {
            const CElfObject::Section section = object.SectionAt(i);
            const uint32_t at = base + section.offset;
            if (section.type == CElfObject::kRelocations) {
                const CElfObject::Section changed = object.SectionAt(section.info);
                for (uint32_t entry = 0; entry < section.size; entry += CElfObject::kEntrySize) {
                    const uint64_t place = Read64(m_data + at + entry);
                    if (place < changed.size &&
                        !Add(at + entry, base + changed.offset + static_cast<uint32_t>(place), kElfRelocationPlace))
                        return false;
                }
            }
        }
        return true;
    }

    // In the order of places; of references that overlap, the first one
    // (the one of the lower kind at one place) is kept.
    void SortAndPrune()
    {
        Reference* items = m_list.Items();
        std::qsort(items, m_list.Size(), sizeof(Reference), CompareReferences);
        std::size_t kept = 0;
        uint64_t end = 0;
        for (std::size_t i = 0; i < m_list.Size(); ++i) {
            if (items[i].at < end) continue;
            end = uint64_t{items[i].at} + ReferenceWidth(items[i].kind);
            items[kept++] = items[i];
        }
        m_list.Truncate(kept);
    }

    const unsigned char* m_data;
    std::size_t m_size;
    const CImageLayout& m_layout;
    CReferenceList& m_list;
};

}  // namespace

uint32_t BranchOperand(const unsigned char* code, uint32_t size, uint32_t i)
{
    uint32_t operand = i;
    if (code[i] == 0xE8 || code[i] == 0xE9)
        operand = i + 1;
    else if (code[i] == 0x0F && size - i >= 2 && (code[i + 1] & 0xF0) == 0x80)
        operand = i + 2;
    return operand != i && size - operand >= 4 ? operand : i;
}

unsigned ReferenceWidth(ReferenceKind kind)
{
    return kind == kAbsolute64 || kind == kElfRelocationPlace ? 8 : 4;
}

bool FindReferences(const unsigned char* data, std::size_t size, const CImageLayout& layout, CReferenceList& list)
{
    return CFinder(data, size, layout, list).Run();
}

// Where a reference's value is measured from.
struct CReferenceCodec::Place {
    const CPeImage* pe;  // the PE image that holds it, or null for an ELF object
    uint32_t base;       // where that image starts in the file
    uint32_t origin;     // PE: the place's relative address; ELF: the position its value counts from
};

CReferenceCodec::CReferenceCodec(const unsigned char* data, std::size_t size, const CImageLayout& layout)
    : m_data(data), m_size(size), m_layout(layout)
{
}

bool CReferenceCodec::Locate(uint32_t at, ReferenceKind kind, Place& place)
{
    if (kind >= kReferenceKindCount || at > m_size || m_size - at < ReferenceWidth(kind)) return false;
    const ImageFrame* frame = m_layout.FrameAt(at);
    if (!frame || frame->elf != IsElfKind(kind)) return false;
    if (frame != &m_layout.TopFrame() && frame != m_parsed) {
        m_parsed = nullptr;
        if (!(frame->elf ? m_elf.Parse(m_data + frame->at, m_size - frame->at)
                         : m_pe.Parse(m_data + frame->at, m_size - frame->at)))
            return false;
        m_parsed = frame;
    }
    place.base = frame->at;
    const uint32_t inFrame = at - frame->at;
    if (!frame->elf) {
        place.pe = frame == &m_layout.TopFrame() ? &m_layout.Top() : &m_pe;
        return place.pe->OffsetToRva(inFrame, place.origin);
    }
    place.pe = nullptr;
    const unsigned index = m_elf.SectionOfOffset(inFrame);
    if (index == m_elf.SectionCount()) return false;
    const CElfObject::Section section = m_elf.SectionAt(index);
    const uint32_t entryAt = (inFrame - section.offset) % CElfObject::kEntrySize;
    if (section.type != CElfObject::kRelocations || entryAt != 0) return false;
    place.origin = frame->at + m_elf.SectionAt(section.info).offset;
    return true;
}

bool CReferenceCodec::Decode(uint32_t at, ReferenceKind kind, uint32_t& key)
{
    Place place;
    if (!Locate(at, kind, place)) return false;
    const unsigned char* bytes = m_data + at;
    if (place.pe) {
        const CPeImage& pe = *place.pe;
        uint64_t rva = 0;
        switch (kind) {
        case kAbsolute32: rva = static_cast<uint32_t>(Read32(bytes) - pe.ImageBase()); break;
        case kAbsolute64: rva = Read64(bytes) - pe.ImageBase(); break;
        case kRelative32: rva = static_cast<uint32_t>(place.origin + 4 + Read32(bytes)); break;
        case kImageRelative32: rva = Read32(bytes); break;
        case kFieldRelative32: rva = static_cast<uint32_t>(place.origin + Read32(bytes)); break;
        default: rva = static_cast<uint32_t>(place.origin - Read32(bytes)); break;
        }
        return rva < kUnmappedKey && KeyOfRva(pe, place.base, static_cast<uint32_t>(rva), key);
    }
    const uint64_t value = Read64(bytes);
    if (value >= kUnmappedKey - place.origin) return false;
    key = place.origin + static_cast<uint32_t>(value);
    return true;
}

bool CReferenceCodec::Encode(uint32_t at, ReferenceKind kind, uint32_t key, unsigned char* image)
{
    Place place;
    if (!Locate(at, kind, place)) return false;
    uint64_t value;
    if (place.pe) {
        uint32_t rva;
        if (!RvaOfKey(*place.pe, place.base, key, rva)) return false;
        switch (kind) {
        case kAbsolute32: value = static_cast<uint32_t>(place.pe->ImageBase() + rva); break;
        case kAbsolute64: value = place.pe->ImageBase() + rva; break;
        case kRelative32: value = static_cast<uint32_t>(rva - place.origin - 4); break;
        case kImageRelative32: value = rva; break;
        case kFieldRelative32: value = static_cast<uint32_t>(rva - place.origin); break;
        default: value = static_cast<uint32_t>(place.origin - rva); break;
        }
    } else {
        if (key < place.origin) return false;
        value = key - place.origin;
    }
    std::memcpy(image + at, &value, ReferenceWidth(kind));  // little-endian: the low bytes first
    return true;
}

#include "ReferenceLabels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Total orders, so that any sort gives the same array.
int CompareKeys(const void* first, const void* second)
{
    const uint32_t a = *static_cast<const uint32_t*>(first), b = *static_cast<const uint32_t*>(second);
    return a < b ? -1 : a > b;
}

int ComparePieces(const void* first, const void* second)
{
    const auto& a = *static_cast<const CProjection::Piece*>(first);
    const auto& b = *static_cast<const CProjection::Piece*>(second);
    if (a.oldAt != b.oldAt) return a.oldAt < b.oldAt ? -1 : 1;
    return a.newAt < b.newAt ? -1 : a.newAt > b.newAt;
}

}  // namespace

void WriteLabel(unsigned char* at, ReferenceKind kind, uint32_t label)
{
    const unsigned char bytes[8] = {static_cast<unsigned char>(label), static_cast<unsigned char>(label >> 8),
                                    static_cast<unsigned char>(label >> 16), static_cast<unsigned char>(label >> 24)};
    std::memcpy(at, bytes, ReferenceWidth(kind));
}

bool COldLabels::Label(unsigned char* data, std::size_t size)
{
    m_foundImage = m_layout.Find(data, size);
    if (!m_foundImage || !FindReferences(data, size, m_layout, m_references)) return false;
    const std::size_t count = m_references.Size();
    const Reference* references = m_references.Items();
    m_keys.reset(new (std::nothrow) uint32_t[count ? count : 1]);
    if (!m_keys) return false;
    for (std::size_t i = 0; i < count; ++i) m_keys[i] = references[i].key;
    uint32_t* keys = m_keys.get();
    std::qsort(keys, count, sizeof *keys, CompareKeys);
    m_labelCount = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (m_labelCount == 0 || keys[i] != keys[m_labelCount - 1]) keys[m_labelCount++] = keys[i];
    WriteLabels(data);
    return true;
}

void COldLabels::WriteLabels(unsigned char* data) const
{
    const Reference* references = m_references.Items();
    const uint32_t* keys = m_keys.get();
    for (std::size_t i = 0; i < m_references.Size(); ++i) {
        uint32_t low = 0, high = m_labelCount;  // the key's place among the keys
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (keys[middle] < references[i].key)
                low = middle + 1;
            else
                high = middle;
        }
        WriteLabel(data + references[i].at, references[i].kind, low);
    }
}

bool CProjection::Build(const AddRange* ranges, std::size_t count)
{
    m_count = 0;
    m_pieces.reset(new (std::nothrow) Piece[count ? count : 1]);
    if (!m_pieces) return false;
    Piece* pieces = m_pieces.get();
    for (std::size_t i = 0; i < count; ++i)
        pieces[i] = {ranges[i].oldAt, ranges[i].oldAt + ranges[i].length, ranges[i].newAt};
    std::qsort(pieces, count, sizeof *pieces, ComparePieces);
    // What earlier pieces cover is theirs; each keeps only what lies past them.
    uint32_t covered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Piece piece = pieces[i];
        if (piece.oldEnd <= covered) continue;
        if (piece.oldAt < covered) {
            piece.newAt += covered - piece.oldAt;
            piece.oldAt = covered;
        }
        covered = piece.oldEnd;
        pieces[m_count++] = piece;
    }
    return true;
}

uint32_t CProjection::Project(uint32_t key, const CPeImage& oldTop, const CPeImage& newTop) const
{
    if (key & kUnmappedKey) {
        const uint32_t rva = key & ~kUnmappedKey;
        const CPeImage::Section* section = oldTop.SectionOfRva(rva);
        const unsigned index = section ? static_cast<unsigned>(section - &oldTop.SectionAt(0)) : 0;
        if (!section || index >= newTop.SectionCount()) return key;
        return kUnmappedKey | ((rva - section->rva + newTop.SectionAt(index).rva) & ~kUnmappedKey);
    }
    if (m_count == 0) return key;
    const Piece* pieces = m_pieces.get();
    std::size_t low = 0, high = m_count;  // the first piece past key
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (pieces[middle].oldAt <= key)
            low = middle + 1;
        else
            high = middle;
    }
    const Piece& piece = pieces[low == 0 ? 0 : low - 1];
    return key - piece.oldAt + piece.newAt;
}

bool RestoreReferences(unsigned char* image, std::size_t size, const CImageLayout& layout, const Reference* references,
                       std::size_t count, const AddRange* ranges, std::size_t rangeCount, const LabelTable& table)
{
    CReferenceCodec codec(image, size, layout);
    std::size_t predicted = 0, excluded = 0;
    bool restored = true;
    ForEachPredicted(references, count, ranges, rangeCount, [&](uint32_t at, const Reference& reference) {
        const std::size_t index = predicted++;
        if (excluded < table.excludedCount && table.excluded[excluded] == index) {
            ++excluded;
            return;
        }
        if (!restored || at > size || size - at < 4) {
            restored = false;
            return;
        }
        const uint32_t label = ReadLabel(image + at);
        restored = label < table.count && codec.Encode(at, reference.kind, table.keys[label], image);
    });
    return restored && excluded == table.excludedCount;
}

namespace {

// Rewrites the calls and jumps of one code section (size bytes at code in
// the file, at address in its image) that lie in [at, at + length).
void FilterCode(unsigned char* image, uint32_t code, uint32_t size, uint32_t address, uint32_t at, uint32_t length,
                bool encode)
{
    const uint32_t begin = std::max(at, code);
    const uint64_t end = std::min(uint64_t{at} + length, uint64_t{code} + size);
    if (begin >= end) return;
    unsigned char* bytes = image + begin;
    const uint32_t count = static_cast<uint32_t>(end - begin);
    const uint32_t start = address + (begin - code);
    for (uint32_t i = 0; i < count;) {
        const uint32_t operand = BranchOperand(bytes, count, i++);
        if (operand < i) continue;
        const uint32_t next = start + operand + 4;  // the address the displacement counts from
        const uint32_t value = ReadLabel(bytes + operand);
        WriteLabel(bytes + operand, kRelative32, encode ? value + next : value - next);
        i = operand + 4;
    }
}

void FilterImage(unsigned char* image, const CPeImage& pe, uint32_t base, const AddRange* copies, std::size_t count,
                 bool encode)
{
    for (unsigned s = 0; s < pe.SectionCount(); ++s) {
        const CPeImage::Section& section = pe.SectionAt(s);
        if (section.characteristics & CPeImage::kExecutable)
            for (std::size_t i = 0; i < count; ++i)
                FilterCode(image, base + section.fileOffset, section.fileSize, section.rva, copies[i].newAt,
                           copies[i].length, encode);
    }
}

void FilterEmbedded(unsigned char* image, std::size_t size, const CImageLayout& layout, const AddRange* copies,
                    std::size_t count, bool encode)
{
    for (unsigned i = 0; i < layout.EmbeddedCount(); ++i) {
        const ImageFrame& frame = layout.EmbeddedAt(i);
        CPeImage pe;
        if (frame.elf) continue;  // an object's calls mostly have their operands filled in at loading: 0 until then
        if (!frame.elf && pe.Parse(image + frame.at, size - frame.at))
            FilterImage(image, pe, frame.at, copies, count, encode);
    }
}

}  // namespace

void FilterCopies(unsigned char* image, std::size_t size, const CImageLayout& layout, const AddRange* copies,
                  std::size_t count)
{
    FilterEmbedded(image, size, layout, copies, count, true);
    FilterImage(image, layout.Top(), 0, copies, count, true);
}

bool UnfilterCopies(unsigned char* image, std::size_t size, CImageLayout& layout, const AddRange* copies,
                    std::size_t count)
{
    CPeImage top;
    if (!top.Parse(image, size)) return false;
    FilterImage(image, top, 0, copies, count, false);
    if (!layout.Find(image, size)) return false;
    FilterEmbedded(image, size, layout, copies, count, false);
    return true;
}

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

void PredictedIn(const Reference* references, std::size_t count, const AddRange& range, std::size_t& first,
                 std::size_t& last)
{
    std::size_t low = 0, high = count;  // the first reference at or past the range's start
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (references[middle].at < range.oldAt)
            low = middle + 1;
        else
            high = middle;
    }
    const uint64_t end = uint64_t{range.oldAt} + range.length;
    first = last = low;
    while (last < count && references[last].at + uint64_t{ReferenceWidth(references[last].kind)} <= end) ++last;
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

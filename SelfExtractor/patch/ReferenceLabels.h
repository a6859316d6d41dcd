// The labels through which an executable-aware patch sees references, and
// what the packer and the installer both do with them.
//
// The old file's references are found (ImageReferences.h) and their
// targets' keys sorted: a target's label is its place in that order. The
// transformed old file has each reference's bytes replaced by its label, 32
// bits little-endian (an 8-byte reference's upper half zero). The patch's
// add ranges, which make new bytes from old ones, carry the old references
// whole inside them to their places in the new file: the predicted new
// references. A label's target in the new file is predicted by carrying its
// old target the same way (CProjection); the patch stores the few
// predictions that are wrong, the targets that no old label had, and the
// predicted references that are none in the new file. The transformed new
// file has a label in each remaining predicted reference; turning it back
// is RestoreReferences.
#pragma once

#include "ImageLayout.h"
#include "ImageReferences.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// New bytes [newAt, newAt + length) made from the old ones at [oldAt,
// oldAt + length) plus differences.
struct AddRange {
    uint32_t newAt;
    uint32_t oldAt;
    uint32_t length;
};

// Writes label as a reference of kind's bytes.
void WriteLabel(unsigned char* at, ReferenceKind kind, uint32_t label);
inline uint32_t ReadLabel(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }

// The old file's references and their labels.
class COldLabels {
public:
    // Finds the references of the size bytes at data and writes each one's
    // label over it. False when the file is no PE image (data is then
    // unchanged) or memory runs out.
    bool Label(unsigned char* data, std::size_t size);
    // After Label: true when the file was a PE image.
    bool FoundImage() const { return m_foundImage; }
    // Writes each reference's label over it again, in data (of the file's size).
    void WriteLabels(unsigned char* data) const;

    const CImageLayout& Layout() const { return m_layout; }
    // The references, in the order of their places (their keys as found).
    const Reference* References() const { return m_references.Items(); }
    std::size_t ReferenceCount() const { return m_references.Size(); }
    // The targets' keys in label order (ascending).
    const uint32_t* Keys() const { return m_keys.get(); }
    uint32_t LabelCount() const { return m_labelCount; }

private:
    bool m_foundImage = false;
    CImageLayout m_layout;
    CReferenceList m_references;
    std::unique_ptr<uint32_t[]> m_keys;
    uint32_t m_labelCount = 0;
};

// Carries old places to new ones along add ranges: a place in an old range
// moves as the range does (of ranges that overlap in the old file, the one
// that starts first there, then the earlier in the new file); a place
// outside every range as the nearest range before it (or else after it);
// with no ranges, nowhere. An unmapped place of a PE image moves as its
// section does between the two files' own images.
class CProjection {
public:
    // ranges in the new file's order. False when memory runs out.
    bool Build(const AddRange* ranges, std::size_t count);
    // The predicted new key of an old one.
    uint32_t Project(uint32_t key, const CPeImage& oldTop, const CPeImage& newTop) const;

    struct Piece {
        uint32_t oldAt, oldEnd;
        uint32_t newAt;
    };

private:
    std::unique_ptr<Piece[]> m_pieces;  // in old order, not overlapping
    std::size_t m_count = 0;
};

// Calls visit(newAt, reference) for each of the references (in the order of
// their places) that lies whole in the old bytes of an add range, with its
// place in the new file: range by range in the given order, and by place
// within each.
template <class Visit>
void ForEachPredicted(const Reference* references, std::size_t count, const AddRange* ranges, std::size_t rangeCount,
                      Visit visit);

// The corrections a patch stores beside its labels.
struct LabelTable {
    const uint32_t* keys;  // by label: the new key each one names
    uint32_t count;
    const uint32_t* excluded;  // indices of predicted references that stay as they are, ascending
    std::size_t excludedCount;
};

// Turns the transformed new file at image (size bytes, its images as layout
// found them there) back into the new file: each predicted reference not
// excluded has its label read and replaced by the bytes that name the
// label's key. False, with image partly restored, when a label is not in
// table or its key cannot be named there.
bool RestoreReferences(unsigned char* image, std::size_t size, const CImageLayout& layout, const Reference* references,
                       std::size_t count, const AddRange* ranges, std::size_t rangeCount, const LabelTable& table);

// The references (of count, in the order of their places) that lie whole in
// the old bytes of range: those from first up to last.
void PredictedIn(const Reference* references, std::size_t count, const AddRange& range, std::size_t& first,
                 std::size_t& last);

template <class Visit>
void ForEachPredicted(const Reference* references, std::size_t count, const AddRange* ranges, std::size_t rangeCount,
                      Visit visit)
{
    for (std::size_t r = 0; r < rangeCount; ++r) {
        std::size_t first, last;
        PredictedIn(references, count, ranges[r], first, last);
        for (std::size_t i = first; i < last; ++i)
            visit(ranges[r].newAt + (references[i].at - ranges[r].oldAt), references[i]);
    }
}

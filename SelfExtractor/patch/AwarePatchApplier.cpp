#include "AwarePatchApplier.h"

#include "AwarePatchFormat.h"
#include "PatchApplication.h"
#include "ReferenceLabels.h"
#include "Sha256.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

template <class T>
bool Allocate(std::unique_ptr<T[]>& array, std::size_t count)
{
    if (count > SIZE_MAX / sizeof(T) - 1) return false;
    array.reset(new (std::nothrow) T[count + 1]);
    return array != nullptr;
}

// The aware kind's steps of an application (PatchApplication.h, CPlainOnly
// says what each does): the old file labelled, the add and copy ranges kept
// as the triples give them, and the made file's references turned back
// through the reference stream.
class CAwareSteps {
public:
    static const bool kReadsAware = true;

    bool ReadHeader(const unsigned char* bytes, std::size_t size, PatchHeader& header,
                    uint64_t& referenceLength)
    {
        AwarePatchHeader aware;
        if (!ParseAwarePatchHeader(bytes, size, aware)) return false;
        header = aware.plain;
        referenceLength = aware.referenceLength;
        return true;
    }

    PatchResult LabelOld(unsigned char* old, std::size_t size)
    {
        if (m_labels.Label(old, size)) return PatchResult::Applied;
        return m_labels.FoundImage() ? PatchResult::OutOfMemory : PatchResult::BadPatch;
    }

    bool NoteTriple(std::size_t newAt, std::size_t oldAt, std::size_t add)
    {
        return add == 0 ||
               m_ranges.Add({static_cast<uint32_t>(newAt), static_cast<uint32_t>(oldAt), static_cast<uint32_t>(add)});
    }

    PatchResult Restore(unsigned char* made, std::size_t size, CInflatedStream& references,
                        PatchResult& streamFailure)
    {
        m_new = made;
        m_newSize = size;
        m_references = &references;
        m_streamFailure = &streamFailure;
        const PatchResult result = ReadCorrections();
        if (result != PatchResult::Applied) return result;
        const LabelTable table{m_table.get(), m_tableSize, m_excluded.get(), m_excludedCount};
        return RestoreReferences(m_new, m_newSize, m_newLayout, m_labels.References(), m_labels.ReferenceCount(),
                                 m_ranges.Items(), m_ranges.Size(), table)
                   ? PatchResult::Applied
                   : PatchResult::BadPatch;
    }

private:
    // Reads the next gap of an ascending row into value, next holding the
    // least value it may have (0 for the first); false when the value would
    // reach limit.
    bool ReadGap(std::size_t& next, std::size_t limit, std::size_t& value)
    {
        std::size_t gap;
        if (!m_references->ReadVarint(gap)) return false;
        if (gap >= limit || next > limit - gap - 1) return *m_streamFailure == PatchResult::Applied && Fail();
        value = next + gap;
        next = value + 1;
        return true;
    }

    bool Fail()
    {
        *m_streamFailure = PatchResult::BadPatch;
        return false;
    }

    // Every label's key in the new file (the old labels' projected, then
    // corrected; the added ones), and the excluded predicted references.
    PatchResult ReadCorrections()
    {
        std::size_t predicted = 0;
        for (std::size_t r = 0; r < m_ranges.Size(); ++r) {
            std::size_t first, last;
            PredictedIn(m_labels.References(), m_labels.ReferenceCount(), m_ranges.Items()[r], first, last);
            predicted += last - first;
        }
        if (!m_newLayout.Find(m_new, m_newSize)) return PatchResult::BadPatch;
        CProjection projection;
        if (!projection.Build(m_ranges.Items(), m_ranges.Size())) return PatchResult::OutOfMemory;

        CInflatedStream& stream = *m_references;
        const uint32_t labels = m_labels.LabelCount();
        std::size_t added, corrected, excluded, next = 0, value;
        // Each added label names the key of a predicted reference.
        if (!stream.ReadVarint(added)) return *m_streamFailure;
        if (added > predicted) return PatchResult::BadPatch;
        m_tableSize = labels + static_cast<uint32_t>(added);
        if (!Allocate(m_table, m_tableSize)) return PatchResult::OutOfMemory;
        for (uint32_t label = 0; label < labels; ++label)
            m_table[label] = projection.Project(m_labels.Keys()[label], m_labels.Layout().Top(), m_newLayout.Top());
        for (std::size_t i = 0; i < added; ++i) {
            if (!ReadGap(next, UINT32_MAX, value)) return *m_streamFailure;
            m_table[labels + i] = static_cast<uint32_t>(value);
        }
        if (!stream.ReadVarint(corrected)) return *m_streamFailure;
        next = 0;
        for (std::size_t i = 0; i < corrected; ++i) {
            std::size_t difference;
            if (!ReadGap(next, labels, value) || !stream.ReadVarint(difference)) return *m_streamFailure;
            if (difference > UINT32_MAX) return PatchResult::BadPatch;
            // Zigzag: 2k is k, 2k + 1 is -(k + 1); modulo 2^32.
            const uint32_t zigzag = static_cast<uint32_t>(difference);
            m_table[value] += (zigzag & 1) ? ~(zigzag >> 1) : zigzag >> 1;
        }
        if (!stream.ReadVarint(excluded)) return *m_streamFailure;
        if (excluded > predicted) return PatchResult::BadPatch;
        m_excludedCount = excluded;
        if (!Allocate(m_excluded, excluded)) return PatchResult::OutOfMemory;
        next = 0;
        for (std::size_t i = 0; i < excluded; ++i) {
            if (!ReadGap(next, predicted, value)) return *m_streamFailure;
            m_excluded[i] = static_cast<uint32_t>(value);
        }
        return stream.AtEnd() ? PatchResult::Applied : *m_streamFailure;
    }

    COldLabels m_labels;
    CImageLayout m_newLayout;
    CGrowingArray<AddRange> m_ranges;
    std::unique_ptr<uint32_t[]> m_table, m_excluded;
    uint32_t m_tableSize = 0;
    std::size_t m_excludedCount = 0;
    unsigned char* m_new = nullptr;  // the made file, while it is restored
    std::size_t m_newSize = 0;
    CInflatedStream* m_references = nullptr;
    PatchResult* m_streamFailure = nullptr;
};

}  // namespace

PatchResult ApplyAwarePatch(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                            void* context, PatchFindings* findings)
{
    return ApplyPatchAt<CAwareSteps>(patch, oldPath, newPath, progress, context, findings);
}

PatchResult ApplyAwarePatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                                PatchProgress progress, void* context, PatchFindings* findings)
{
    return ApplyPatchInFile<CAwareSteps>(patchPath, oldPath, newPath, progress, context, findings);
}

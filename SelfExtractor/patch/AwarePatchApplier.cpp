#include "AwarePatchApplier.h"

#include "AwarePatchFormat.h"
#include "InflatedStream.h"
#include "ReferenceLabels.h"
#include "Sha256.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

const unsigned kWritePiece = 1 << 20;     // new bytes written at once
const unsigned kReportStep = 256 * 1024;  // new bytes made between two calls of the progress callback

template <class T>
bool Allocate(std::unique_ptr<T[]>& array, std::size_t count)
{
    if (count > SIZE_MAX / sizeof(T) - 1) return false;
    array.reset(new (std::nothrow) T[count + 1]);
    return array != nullptr;
}

// One application of an aware patch, step by step: each step returns
// Applied to go on or the failure that ends the run; the streams record
// theirs in m_streamFailure.
class CAwareApplication {
public:
    CAwareApplication(PatchProgress progress, void* context, PatchFindings& findings)
        : m_progress(progress), m_context(context), m_findings(findings)
    {
    }

    PatchResult Run(CFile& patch, int64_t start, bool patchFillsFile, const CString& oldPath, const CString& newPath)
    {
        PatchResult result = ReadHeader(patch, start, patchFillsFile);
        if (result == PatchResult::Applied) result = LoadOld(oldPath);
        if (result == PatchResult::Applied) result = OpenStreams(patch, start + kAwarePatchHeaderSize);
        if (result != PatchResult::Applied) return result;
        if (!m_newFile.Open(newPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::sequential))
            return PatchResult::WriteError;
        CPartialFile partial(m_newFile, newPath);  // the new file goes on every result but Applied
        result = LabelOld();
        if (result == PatchResult::Applied) result = MakeLabelled();
        if (result == PatchResult::Applied) result = ReadCorrections();
        if (result == PatchResult::Applied) result = Restore();
        Sha256Digest digest;
        if (result == PatchResult::Applied) result = Write(digest);
        if (!m_newFile.Close() && result == PatchResult::Applied) result = PatchResult::WriteError;
        if (result == PatchResult::Applied && digest != m_header.plain.newSha256) result = PatchResult::WrongResult;
        if (result != PatchResult::Applied) return result;
        partial.Keep();
        if (m_progress) m_progress(100, m_context);
        return result;
    }

private:
    PatchResult ReadHeader(CFile& patch, int64_t start, bool patchFillsFile)
    {
        unsigned char bytes[kAwarePatchHeaderSize];
        const unsigned read = patch.Read(bytes, kAwarePatchHeaderSize);
        const uint64_t available = static_cast<uint64_t>(patch.GetLength() - start);
        if (patch.GetError()) return PatchResult::ReadError;
        if (!ParseAwarePatchHeader(bytes, read, m_header)) return PatchResult::BadPatch;
        m_findings.header = m_header.plain;
        const uint64_t size = AwarePatchSizeOf(m_header);
        if (size > available || (patchFillsFile && size != available)) return PatchResult::BadPatch;
        return PatchResult::Applied;
    }

    // Reads the old file whole into memory and checks it.
    PatchResult LoadOld(const CString& path)
    {
        CFile file;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return PatchResult::ReadError;
        const uint64_t length = static_cast<uint64_t>(file.GetLength());
        if (length >= UINT32_MAX || !Allocate(m_old, static_cast<std::size_t>(length))) return PatchResult::OutOfMemory;
        while (m_oldSize < length) {
            const unsigned read = file.Read(m_old.get() + m_oldSize, static_cast<unsigned>(length - m_oldSize));
            if (read == 0) break;  // it shrank meanwhile
            m_oldSize += read;
        }
        if (file.GetError()) return PatchResult::ReadError;
        CSha256 hash;
        hash.Update(m_old.get(), m_oldSize);
        if (!hash.Final(m_findings.oldSha256)) return PatchResult::HashUnavailable;
        m_findings.oldSize = m_oldSize;
        return m_oldSize == m_header.plain.oldSize && m_findings.oldSha256 == m_header.plain.oldSha256
                   ? PatchResult::Applied
                   : PatchResult::WrongOld;
    }

    PatchResult OpenStreams(CFile& patch, int64_t at)
    {
        for (unsigned i = 0; i < kAwareStreamCount; ++i) {
            const uint64_t length = i == kReferenceStream ? m_header.referenceLength : m_header.plain.streamLength[i];
            if (!m_streams[i].Open(patch, at, length, m_streamFailure)) return m_streamFailure;
            at += static_cast<int64_t>(length);
        }
        return PatchResult::Applied;
    }

    // The old file becomes the transformed old one.
    PatchResult LabelOld()
    {
        if (m_labels.Label(m_old.get(), m_oldSize)) return PatchResult::Applied;
        return m_labels.FoundImage() ? PatchResult::OutOfMemory : PatchResult::BadPatch;
    }

    // Follows the control triples, making the transformed new file in
    // memory and keeping the add ranges.
    PatchResult MakeLabelled()
    {
        if (m_header.plain.newSize > kMaxPatchedOldSize) return PatchResult::BadPatch;
        m_newSize = static_cast<std::size_t>(m_header.plain.newSize);
        if (!Allocate(m_new, m_newSize)) return PatchResult::OutOfMemory;
        CInflatedStream& control = m_streams[kControlStream];
        std::size_t made = 0, oldAt = 0;
        for (bool first = true; made < m_newSize; first = false) {
            std::size_t add, copy, seek;
            if (!control.ReadVarint(add) || !control.ReadVarint(copy) || !control.ReadVarint(seek))
                return m_streamFailure;
            const std::size_t left = m_newSize - made;
            if ((add == 0 && copy == 0 && !first) || add > left || add > m_oldSize - oldAt || copy > left - add)
                return PatchResult::BadPatch;
            unsigned char* bytes = m_new.get() + made;
            std::memcpy(bytes, m_old.get() + oldAt, add);
            if (!AddDifferences(bytes, add) || !m_streams[kExtraStream].Read(bytes + add, copy)) return m_streamFailure;
            const uint32_t at = static_cast<uint32_t>(made);
            if ((add != 0 && !m_ranges.Add({at, static_cast<uint32_t>(oldAt), static_cast<uint32_t>(add)})) ||
                (copy != 0 && !m_copies.Add({at + static_cast<uint32_t>(add), 0, static_cast<uint32_t>(copy)})))
                return PatchResult::OutOfMemory;
            made += add + copy;
            oldAt += add;
            if (!MoveBySeek(oldAt, seek, m_oldSize)) return PatchResult::BadPatch;
            Progress(made);
        }
        for (unsigned i = 0; i < kPatchStreamCount; ++i)
            if (!m_streams[i].AtEnd()) return m_streamFailure;
        return m_zerosLeft == 0 ? PatchResult::Applied : PatchResult::BadPatch;
    }

    // Adds the next count difference bytes to bytes.
    bool AddDifferences(unsigned char* bytes, std::size_t count)
    {
        for (std::size_t at = 0; at < count;) {
            if (!m_inRun && !m_streams[kZeroRunStream].ReadVarint(m_zerosLeft)) return false;
            m_inRun = true;
            const std::size_t skip = std::min(m_zerosLeft, count - at);
            at += skip;
            m_zerosLeft -= skip;
            if (at == count) return true;
            unsigned char difference;
            if (!m_streams[kDiffByteStream].ReadByte(difference)) return false;
            bytes[at++] += difference;
            m_inRun = false;
        }
        return true;
    }

    // Reads the next gap of an ascending row into value, next holding the
    // least value it may have (0 for the first); false when the value would
    // reach limit.
    bool ReadGap(std::size_t& next, std::size_t limit, std::size_t& value)
    {
        std::size_t gap;
        if (!m_streams[kReferenceStream].ReadVarint(gap)) return false;
        if (gap >= limit || next > limit - gap - 1) return m_streamFailure == PatchResult::Applied && Fail();
        value = next + gap;
        next = value + 1;
        return true;
    }

    bool Fail()
    {
        m_streamFailure = PatchResult::BadPatch;
        return false;
    }

    // Every label's key in the new file (the old labels' projected, then
    // corrected; the added ones), and the excluded predicted references.
    PatchResult ReadCorrections()
    {
        std::size_t predicted = 0;
        ForEachPredicted(m_labels.References(), m_labels.ReferenceCount(), m_ranges.Items(), m_ranges.Size(),
                         [&](uint32_t, const Reference&) { ++predicted; });
        if (!UnfilterCopies(m_new.get(), m_newSize, m_newLayout, m_copies.Items(), m_copies.Size()))
            return PatchResult::BadPatch;
        CProjection projection;
        if (!projection.Build(m_ranges.Items(), m_ranges.Size())) return PatchResult::OutOfMemory;

        CInflatedStream& stream = m_streams[kReferenceStream];
        const uint32_t labels = m_labels.LabelCount();
        std::size_t added, corrected, excluded, next = 0, value;
        // Each added label names the key of a predicted reference.
        if (!stream.ReadVarint(added)) return m_streamFailure;
        if (added > predicted) return PatchResult::BadPatch;
        m_tableSize = labels + static_cast<uint32_t>(added);
        if (!Allocate(m_table, m_tableSize)) return PatchResult::OutOfMemory;
        for (uint32_t label = 0; label < labels; ++label)
            m_table[label] = projection.Project(m_labels.Keys()[label], m_labels.Layout().Top(), m_newLayout.Top());
        for (std::size_t i = 0; i < added; ++i) {
            if (!ReadGap(next, UINT32_MAX, value)) return m_streamFailure;
            m_table[labels + i] = static_cast<uint32_t>(value);
        }
        if (!stream.ReadVarint(corrected)) return m_streamFailure;
        next = 0;
        for (std::size_t i = 0; i < corrected; ++i) {
            std::size_t difference;
            if (!ReadGap(next, labels, value) || !stream.ReadVarint(difference)) return m_streamFailure;
            if (difference > UINT32_MAX) return PatchResult::BadPatch;
            // Zigzag: 2k is k, 2k + 1 is -(k + 1); modulo 2^32.
            const uint32_t zigzag = static_cast<uint32_t>(difference);
            m_table[value] += (zigzag & 1) ? ~(zigzag >> 1) : zigzag >> 1;
        }
        if (!stream.ReadVarint(excluded)) return m_streamFailure;
        if (excluded > predicted) return PatchResult::BadPatch;
        m_excludedCount = excluded;
        if (!Allocate(m_excluded, excluded)) return PatchResult::OutOfMemory;
        next = 0;
        for (std::size_t i = 0; i < excluded; ++i) {
            if (!ReadGap(next, predicted, value)) return m_streamFailure;
            m_excluded[i] = static_cast<uint32_t>(value);
        }
        return stream.AtEnd() ? PatchResult::Applied : m_streamFailure;
    }

    PatchResult Restore()
    {
        const LabelTable table{m_table.get(), m_tableSize, m_excluded.get(), m_excludedCount};
        return RestoreReferences(m_new.get(), m_newSize, m_newLayout, m_labels.References(), m_labels.ReferenceCount(),
                                 m_ranges.Items(), m_ranges.Size(), table)
                   ? PatchResult::Applied
                   : PatchResult::BadPatch;
    }

    // Writes the new file, hashing it into digest.
    PatchResult Write(Sha256Digest& digest)
    {
        CSha256 hash;
        for (std::size_t at = 0; at < m_newSize;) {
            const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(m_newSize - at, kWritePiece));
            hash.Update(m_new.get() + at, piece);
            m_newFile.Write(m_new.get() + at, piece);
            if (m_newFile.GetError()) return PatchResult::WriteError;
            at += piece;
        }
        return hash.Final(digest) ? PatchResult::Applied : PatchResult::HashUnavailable;
    }

    // Tells the callback the share made, short of 100, once kReportStep more
    // new bytes are made.
    void Progress(std::size_t made)
    {
        if (made < m_nextReport) return;
        m_nextReport = made + kReportStep;
        if (m_progress) m_progress(static_cast<unsigned>(made / (m_newSize / 100 + 1)), m_context);
    }

    PatchProgress m_progress;
    void* m_context;
    PatchFindings& m_findings;
    AwarePatchHeader m_header;
    PatchResult m_streamFailure = PatchResult::Applied;
    CInflatedStream m_streams[kAwareStreamCount];
    std::unique_ptr<unsigned char[]> m_old, m_new;
    std::size_t m_oldSize = 0, m_newSize = 0, m_nextReport = kReportStep;
    std::size_t m_zerosLeft = 0;
    bool m_inRun = false;
    COldLabels m_labels;
    CImageLayout m_newLayout;
    CGrowingArray<AddRange> m_ranges, m_copies;  // the copy ranges' oldAt unused
    std::unique_ptr<uint32_t[]> m_table, m_excluded;
    CFile m_newFile;
    uint32_t m_tableSize = 0;
    std::size_t m_excludedCount = 0;
};

}  // namespace

PatchResult ApplyAwarePatch(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                            void* context, PatchFindings* findings)
{
    PatchFindings ignored;
    return CAwareApplication(progress, context, findings ? *findings : ignored)
        .Run(patch, patch.GetPosition(), false, oldPath, newPath);
}

PatchResult ApplyAwarePatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                                PatchProgress progress, void* context, PatchFindings* findings)
{
    CFile patch;
    if (!patch.Open(patchPath, CFile::modeRead | CFile::shareDenyWrite)) return PatchResult::ReadError;
    PatchFindings ignored;
    return CAwareApplication(progress, context, findings ? *findings : ignored).Run(patch, 0, true, oldPath, newPath);
}

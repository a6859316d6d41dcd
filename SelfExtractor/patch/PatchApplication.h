// The one engine that applies a patch of either kind (PatchFormat.h,
// AwarePatchFormat.h): PatchApplier.cpp runs it for the plain kind alone,
// AwarePatchApplier.cpp with the executable-aware kind's own steps. A plain
// patch is an aware one without labels: the same header, checks and control
// triples, made straight into the new file. An aware one is made whole in
// memory first, then its references are turned back and it is written. The
// engine is a template over those steps, so that an installer that reads
// plain patches alone carries none of the aware kind's code.
#pragma once

#include "AwarePatchFormat.h"
#include "InflatedStream.h"
#include "PatchApplier.h"
#include "PatchFormat.h"
#include "Sha256.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

// The steps of an application that reads plain patches alone. The aware
// kind's steps have the same members, each doing its part:
struct CPlainOnly {
    static const bool kReadsAware = false;
    // True, with header's fields and referenceLength, when the first size
    // bytes of a patch hold a well-formed header of the aware kind.
    bool ReadHeader(const unsigned char*, std::size_t, PatchHeader&, uint64_t&) { return false; }
    // Turns the old file (checked already) into the labelled one in place.
    PatchResult LabelOld(unsigned char*, std::size_t) { return PatchResult::BadPatch; }
    // Notes the new bytes at newAt made from add old ones at oldAt. False
    // when memory runs out.
    bool NoteTriple(std::size_t /*newAt*/, std::size_t /*oldAt*/, std::size_t /*add*/) { return true; }
    // Turns the made file (size bytes) back into the new one through the
    // reference stream, whose failures go to streamFailure.
    PatchResult Restore(unsigned char*, std::size_t /*size*/, CInflatedStream& /*references*/,
                        PatchResult& /*streamFailure*/)
    {
        return PatchResult::BadPatch;
    }
};

// One application of a patch, step by step. Each step returns Applied to go
// on or the failure that ends the run; the streams record theirs in
// m_streamFailure. A plain patch's new bytes go to the new file piece by
// piece; an aware one's are made whole in m_made, turned back by the label
// steps and then written. LabelSteps: CPlainOnly, or the aware kind's steps
// (AwarePatchApplier.cpp), with the members CPlainOnly has.
template <class LabelSteps>
class CPatchApplication {
public:
    // findings receives what the application reads.
    CPatchApplication(LabelSteps& labelSteps, PatchProgress progress, void* context, PatchFindings& findings)
        : m_labelSteps(labelSteps), m_progress(progress), m_context(context), m_findings(findings)
    {
    }

    // Applies the patch that begins at start in patch.
    PatchResult Run(CFile& patch, int64_t start, bool patchFillsFile, const CString& oldPath, const CString& newPath)
    {
        PatchResult result = ReadHeader(patch, start, patchFillsFile);
        if (result == PatchResult::Applied) result = LoadOld(oldPath);
        if (result == PatchResult::Applied) result = OpenStreams(patch, start);
        if (result != PatchResult::Applied) return result;
        if (!m_new.Open(newPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::sequential))
            return PatchResult::WriteError;
        CPartialFile partial(m_new, newPath);  // the new file goes on every result but Applied
        if (Aware()) result = PrepareLabelled();
        if (result == PatchResult::Applied) result = Apply();
        if (Aware() && result == PatchResult::Applied) result = RestoreLabelled();
        if (!m_new.Close() && result == PatchResult::Applied) result = PatchResult::WriteError;
        Sha256Digest digest;
        if (result == PatchResult::Applied && !m_newHash.Final(digest)) result = PatchResult::HashUnavailable;
        if (result == PatchResult::Applied && digest != m_findings.header.newSha256) result = PatchResult::WrongResult;
        if (result != PatchResult::Applied) return result;
        partial.Keep();
        if (m_progress) m_progress(100, m_context);
        return result;
    }

private:
    static constexpr unsigned kPiece = 64 * 1024;        // the new bytes made at once
    static constexpr unsigned kReportStep = 256 * 1024;  // work between two calls of the progress callback

    bool Aware() const { return LabelSteps::kReadsAware && m_aware; }

    PatchResult ReadHeader(CFile& patch, int64_t start, bool patchFillsFile)
    {
        unsigned char bytes[LabelSteps::kReadsAware ? kAwarePatchHeaderSize : kPatchHeaderSize];
        const unsigned read = patch.Read(bytes, sizeof bytes);
        const uint64_t available = static_cast<uint64_t>(patch.GetLength() - start);
        if (patch.GetError()) return PatchResult::ReadError;
        m_aware = LabelSteps::kReadsAware && m_labelSteps.ReadHeader(bytes, read, m_findings.header, m_referenceLength);
        if (!m_aware && !ParsePatchHeader(bytes, read, m_findings.header)) return PatchResult::BadPatch;
        // The aware header's sum is checked to stay below 2^63 as the plain one's.
        const uint64_t size = PatchSizeOf(m_findings.header) +
                              (Aware() ? kAwarePatchHeaderSize - kPatchHeaderSize + m_referenceLength : 0);
        if (size > available || (patchFillsFile && size != available)) return PatchResult::BadPatch;
        return PatchResult::Applied;
    }

    // Reads the old file whole into memory, then hashes it. Up to 4 GiB, for
    // the file object's reads: the packer makes no patch of a larger one.
    // Another program may hold the file open for reading and writing: the
    // hash refuses bytes that it changed.
    PatchResult LoadOld(const CString& path)
    {
        CFile& file = m_oldFile;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return PatchResult::ReadError;
        const uint64_t length = static_cast<uint64_t>(file.GetLength());
        if (length >= UINT32_MAX - kPiece) return PatchResult::OutOfMemory;
        // The old file, then room for the new bytes made at once.
        m_old.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(length) + kPiece]);
        if (!m_old) return PatchResult::OutOfMemory;
        m_piece = m_old.get() + length;
        while (m_oldSize < length) {
            const unsigned read = file.Read(m_old.get() + m_oldSize, static_cast<unsigned>(length - m_oldSize));
            if (read == 0) break;  // it shrank meanwhile
            m_oldSize += read;
        }
        if (file.GetError()) return PatchResult::ReadError;
        m_oldHash.Update(m_old.get(), m_oldSize);
        if (!m_oldHash.Final(m_findings.oldSha256)) return PatchResult::HashUnavailable;
        m_findings.oldSize = m_oldSize;
        return m_oldSize == m_findings.header.oldSize && m_findings.oldSha256 == m_findings.header.oldSha256
                   ? PatchResult::Applied
                   : PatchResult::WrongOld;
    }

    // The streams' bytes follow the header of the patch that begins at at.
    PatchResult OpenStreams(CFile& patch, int64_t at)
    {
        at += Aware() ? kAwarePatchHeaderSize : kPatchHeaderSize;
        for (unsigned i = 0; i < (Aware() ? kAwareStreamCount : unsigned{kPatchStreamCount}); ++i) {
            const uint64_t length = i < kPatchStreamCount ? m_findings.header.streamLength[i] : m_referenceLength;
            if (!m_streams[i].Open(patch, at, length, m_streamFailure)) return m_streamFailure;
            at += static_cast<int64_t>(length);
        }
        return PatchResult::Applied;
    }

    // The old file labelled, and room for the whole new file, which the
    // installer holds like the old one.
    PatchResult PrepareLabelled()
    {
        const PatchResult result = m_labelSteps.LabelOld(m_old.get(), m_oldSize);
        if (result != PatchResult::Applied) return result;
        if (m_findings.header.newSize > kMaxPatchedOldSize) return PatchResult::BadPatch;
        m_made.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(m_findings.header.newSize) + 1]);
        return m_made ? PatchResult::Applied : PatchResult::OutOfMemory;
    }

    // Turns the made file back into the new one and writes it. An
    // application of plain patches alone has no reference stream and never
    // comes here.
    PatchResult RestoreLabelled()
    {
        if constexpr (LabelSteps::kReadsAware) {
            const PatchResult result =
                m_labelSteps.Restore(m_made.get(), m_newSize, m_streams[kReferenceStream], m_streamFailure);
            return result == PatchResult::Applied ? Emit(m_made.get(), m_newSize) : result;
        }
        return PatchResult::BadPatch;
    }

    // Follows the control triples until the new file has its size.
    PatchResult Apply()
    {
        CInflatedStream& control = m_streams[kControlStream];
        if (m_findings.header.newSize > SIZE_MAX) return PatchResult::OutOfMemory;  // past a 32-bit installer
        m_newSize = static_cast<std::size_t>(m_findings.header.newSize);
        std::size_t left = m_newSize;  // new bytes still to make
        std::size_t oldAt = 0;
        for (bool first = true; left != 0; first = false) {
            std::size_t triple[3];
            for (std::size_t& value : triple)
                if (!control.ReadVarint(value)) return m_streamFailure;
            const std::size_t add = triple[0], copy = triple[1], seek = triple[2];
            if ((add == 0 && copy == 0 && !first) || add > left || add > m_oldSize - oldAt || copy > left - add)
                return PatchResult::BadPatch;
            if (Aware() && !m_labelSteps.NoteTriple(m_newSize - left, oldAt, add))
                return PatchResult::OutOfMemory;
            PatchResult result = Make(add, m_old.get() + oldAt);
            if (result == PatchResult::Applied) result = Make(copy, nullptr);
            if (result != PatchResult::Applied) return result;
            oldAt += add;
            left -= add + copy;
            if (!MoveBySeek(oldAt, seek, m_oldSize)) return PatchResult::BadPatch;  // out of the old file
        }
        for (unsigned i = 0; i < kPatchStreamCount; ++i)
            if (!m_streams[i].AtEnd()) return m_streamFailure;
        return m_zerosLeft == 0 ? PatchResult::Applied : PatchResult::BadPatch;  // a zero run past the end
    }

    // The next count new bytes: old bytes from old plus difference bytes, or
    // with old null extra bytes.
    PatchResult Make(std::size_t count, const unsigned char* old)
    {
        while (count != 0) {
            const std::size_t piece = std::min<std::size_t>(count, kPiece);
            unsigned char* bytes = Aware() ? m_made.get() + m_madeCount : m_piece;
            if (old) std::memcpy(bytes, old, piece);
            if (!(old ? AddDifferences(bytes, piece) : m_streams[kExtraStream].Read(bytes, piece)))
                return m_streamFailure;
            if (!Aware()) {
                const PatchResult result = Emit(bytes, piece);
                if (result != PatchResult::Applied) return result;
            }
            Progress(piece);
            if (old) old += piece;
            count -= piece;
        }
        return PatchResult::Applied;
    }

    // Hashes and writes count new bytes.
    PatchResult Emit(const unsigned char* bytes, std::size_t count)
    {
        m_newHash.Update(bytes, count);
        m_new.Write(bytes, static_cast<unsigned>(count));
        return m_new.GetError() ? PatchResult::WriteError : PatchResult::Applied;
    }

    // Adds the next count difference bytes to bytes: zero runs from one
    // stream, the non-zero bytes that end them from another.
    bool AddDifferences(unsigned char* bytes, std::size_t count)
    {
        for (std::size_t at = 0;;) {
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
    }

    // Counts new bytes made; tells the callback the share made, short of
    // 100, once kReportStep more are made. In size_t arithmetic: the 32-bit
    // installer then needs no 64-bit division routine.
    void Progress(std::size_t bytes)
    {
        m_madeCount += bytes;
        if (m_madeCount < m_nextReport) return;
        m_nextReport = m_madeCount + kReportStep;
        if (m_progress) m_progress(static_cast<unsigned>(m_madeCount / (m_newSize / 100 + 1)), m_context);
    }

    LabelSteps& m_labelSteps;
    bool m_aware = false;  // the patch is of the aware kind: never without its steps
    PatchProgress m_progress;
    void* m_context;
    PatchFindings& m_findings;
    uint64_t m_referenceLength = 0;
    std::size_t m_newSize = 0, m_madeCount = 0, m_nextReport = kReportStep;
    PatchResult m_streamFailure = PatchResult::Applied;
    std::unique_ptr<unsigned char[]> m_old;
    unsigned char* m_piece = nullptr;  // in m_old's block, after the old file
    std::unique_ptr<unsigned char[]> m_made;  // an aware patch's new file, whole
    std::size_t m_oldSize = 0;
    CInflatedStream m_streams[LabelSteps::kReadsAware ? kAwareStreamCount : unsigned{kPatchStreamCount}];
    std::size_t m_zerosLeft = 0;  // of the zero run being added
    bool m_inRun = false;
    CFile m_oldFile;
    CSha256 m_oldHash, m_newHash;
    CFile m_new;
};

// Applies the patch that begins at start in patch, of the plain kind or,
// with the aware kind's steps, of either kind (see ApplyPatch for the
// results and their order). patchFillsFile: the patch must end where
// patch's file does.
template <class LabelSteps>
PatchResult RunPatchApplication(LabelSteps& labelSteps, CFile& patch, int64_t start, bool patchFillsFile,
                                const CString& oldPath, const CString& newPath, PatchProgress progress, void* context,
                                PatchFindings* findings)
{
    PatchFindings ignored;
    return CPatchApplication<LabelSteps>(labelSteps, progress, context, findings ? *findings : ignored)
        .Run(patch, start, patchFillsFile, oldPath, newPath);
}

// Applies the patch that begins at patch's current position, as ApplyPatch
// and ApplyAwarePatch do with their kinds' steps.
template <class LabelSteps>
PatchResult ApplyPatchAt(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                         void* context, PatchFindings* findings)
{
    LabelSteps steps;
    return RunPatchApplication(steps, patch, patch.GetPosition(), false, oldPath, newPath, progress, context,
                               findings);
}

// Applies the patch that fills the file patchPath, as ApplyPatchFile and
// ApplyAwarePatchFile do.
template <class LabelSteps>
PatchResult ApplyPatchInFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                             PatchProgress progress, void* context, PatchFindings* findings)
{
    CFile patch;
    if (!patch.Open(patchPath, CFile::modeRead | CFile::shareDenyWrite)) return PatchResult::ReadError;
    LabelSteps steps;
    return RunPatchApplication(steps, patch, 0, true, oldPath, newPath, progress, context, findings);
}

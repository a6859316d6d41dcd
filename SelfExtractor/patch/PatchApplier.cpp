#include "PatchApplier.h"

#include "InflatedStream.h"
#include "PatchFormat.h"
#include "Sha256.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const unsigned kPiece = 64 * 1024;         // the new bytes made at once
const unsigned kReportStep = 256 * 1024;  // work between two calls of the progress callback

// One application of a patch, step by step. Each step returns Applied to go
// on or the failure that ends the run; the streams record theirs in
// m_streamFailure.
class CApplication {
public:
    // findings receives what the application reads.
    CApplication(PatchProgress progress, void* context, PatchFindings& findings)
        : m_progress(progress), m_context(context), m_findings(findings)
    {
    }

    // Applies the patch that begins at start in patch.
    PatchResult Run(CFile& patch, int64_t start, bool patchFillsFile, const CString& oldPath, const CString& newPath)
    {
        PatchResult result = ReadHeader(patch, start, patchFillsFile);
        if (result == PatchResult::Applied) result = LoadOld(oldPath);
        if (result == PatchResult::Applied) result = OpenStreams(patch, start + kPatchHeaderSize);
        if (result != PatchResult::Applied) return result;
        if (!m_new.Open(newPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::sequential))
            return PatchResult::WriteError;
        CPartialFile partial(m_new, newPath);  // the new file goes on every result but Applied
        result = Apply();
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
    PatchResult ReadHeader(CFile& patch, int64_t start, bool patchFillsFile)
    {
        unsigned char bytes[kPatchHeaderSize];
        const unsigned read = patch.Read(bytes, kPatchHeaderSize);
        const uint64_t available = static_cast<uint64_t>(patch.GetLength() - start);
        if (patch.GetError()) return PatchResult::ReadError;
        if (!ParsePatchHeader(bytes, read, m_findings.header)) return PatchResult::BadPatch;
        const uint64_t size = PatchSizeOf(m_findings.header);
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

    // The streams' bytes begin at at in patch.
    PatchResult OpenStreams(CFile& patch, int64_t at)
    {
        for (unsigned i = 0; i < kPatchStreamCount; ++i) {
            const uint64_t length = m_findings.header.streamLength[i];
            if (!m_streams[i].Open(patch, at, length, m_streamFailure)) return m_streamFailure;
            at += static_cast<int64_t>(length);
        }
        return PatchResult::Applied;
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
            PatchResult result = Make(add, m_old.get() + oldAt);
            if (result == PatchResult::Applied) result = Make(copy, nullptr);
            if (result != PatchResult::Applied) return result;
            oldAt += add;
            left -= add + copy;
            if (!MoveBySeek(oldAt, seek, m_oldSize)) return PatchResult::BadPatch;  // out of the old file
        }
        for (auto& stream : m_streams)
            if (!stream.AtEnd()) return m_streamFailure;
        return m_zerosLeft == 0 ? PatchResult::Applied : PatchResult::BadPatch;  // a zero run past the end
    }

    // The next count new bytes: old bytes from old plus difference bytes, or
    // with old null extra bytes.
    PatchResult Make(std::size_t count, const unsigned char* old)
    {
        while (count != 0) {
            const std::size_t piece = std::min<std::size_t>(count, kPiece);
            unsigned char* bytes = m_piece;
            if (old) std::memcpy(bytes, old, piece);
            if (!(old ? AddDifferences(bytes, piece) : m_streams[kExtraStream].Read(bytes, piece)))
                return m_streamFailure;
            m_newHash.Update(bytes, piece);
            m_new.Write(bytes, static_cast<unsigned>(piece));
            if (m_new.GetError()) return PatchResult::WriteError;
            Progress(piece);
            if (old) old += piece;
            count -= piece;
        }
        return PatchResult::Applied;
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
        m_made += bytes;
        if (m_made < m_nextReport) return;
        m_nextReport = m_made + kReportStep;
        if (m_progress) m_progress(static_cast<unsigned>(m_made / (m_newSize / 100 + 1)), m_context);
    }

    PatchProgress m_progress;
    void* m_context;
    PatchFindings& m_findings;
    std::size_t m_newSize = 0, m_made = 0, m_nextReport = kReportStep;
    PatchResult m_streamFailure = PatchResult::Applied;
    std::unique_ptr<unsigned char[]> m_old;
    unsigned char* m_piece = nullptr;  // in m_old's block, after the old file
    std::size_t m_oldSize = 0;
    CInflatedStream m_streams[kPatchStreamCount];
    std::size_t m_zerosLeft = 0;  // of the zero run being added
    bool m_inRun = false;
    CFile m_oldFile;
    CSha256 m_oldHash, m_newHash;
    CFile m_new;
};

}  // namespace

const char* PatchResultText(PatchResult result)
{
    static const char* const kTexts[] = {
        "patch applied",
        "old file differs from the patch's",
        "patch is damaged or of a format this installer does not read",
        "patched file differs from the patch's",
        "cannot read the patch or old file",
        "cannot write the patched file",
        "out of memory",
        "SHA-256 unavailable",
    };
    return kTexts[static_cast<unsigned>(result)];
}

PatchResult ApplyPatch(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                       void* context, PatchFindings* findings)
{
    PatchFindings ignored;
    return CApplication(progress, context, findings ? *findings : ignored)
        .Run(patch, patch.GetPosition(), false, oldPath, newPath);
}

PatchResult ApplyPatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                           PatchProgress progress, void* context, PatchFindings* findings)
{
    CFile patch;
    if (!patch.Open(patchPath, CFile::modeRead | CFile::shareDenyWrite)) return PatchResult::ReadError;
    PatchFindings ignored;
    return CApplication(progress, context, findings ? *findings : ignored).Run(patch, 0, true, oldPath, newPath);
}

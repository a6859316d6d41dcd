#include "PatchApplier.h"

#include "Differences.h"
#include "InflatedStream.h"
#include "NewFile.h"
#include "PatchFormat.h"
#include "ProgressReport.h"
#include "Sha256.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const unsigned kOldChunk = 256 * 1024;  // each read of the old file

PatchResult StreamFailure(const CInflatedStream& stream)
{
    switch (stream.GetStatus()) {
    case CInflatedStream::kReadFailed: return PatchResult::ReadError;
    case CInflatedStream::kNoMemory: return PatchResult::OutOfMemory;
    default: return PatchResult::BadPatch;
    }
}

// One application of a patch, step by step; each step returns Applied to
// go on or the failure that ends the run.
class CApplication {
public:
    CApplication(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                 void* context)
        : m_patch(patch), m_oldPath(oldPath), m_progress(progress, context), m_new(newPath, m_progress)
    {
    }

    PatchResult Run(bool patchFillsFile)
    {
        PatchResult result = ReadHeader(patchFillsFile);
        if (result == PatchResult::Applied) result = LoadOld();
        if (result == PatchResult::Applied) result = OpenStreams();
        if (result == PatchResult::Applied) result = m_new.Create() ? Apply() : PatchResult::WriteError;
        if (result == PatchResult::Applied) result = CheckNew();
        if (result != PatchResult::Applied) return result;
        m_new.Keep();
        m_progress.Finish();
        return result;
    }

private:
    PatchResult ReadHeader(bool patchFillsFile)
    {
        unsigned char bytes[kPatchHeaderSize];
        m_start = m_patch.GetPosition();
        const unsigned read = m_patch.Read(bytes, kPatchHeaderSize);
        if (m_patch.GetError()) return PatchResult::ReadError;
        if (read != kPatchHeaderSize || !ParsePatchHeader(bytes, kPatchHeaderSize, m_header))
            return PatchResult::BadPatch;
        const uint64_t available = static_cast<uint64_t>(m_patch.GetLength() - m_start);
        if (m_patch.GetError()) return PatchResult::ReadError;
        const uint64_t size = PatchSizeOf(m_header);
        if (size > available || (patchFillsFile && size != available)) return PatchResult::BadPatch;
        m_progress.SetTotal(m_header.oldSize + m_header.newSize);
        return PatchResult::Applied;
    }

    // Reads the old file into memory, hashing it on the way.
    PatchResult LoadOld()
    {
        CFile file;
        if (!file.Open(m_oldPath, CFile::modeRead | CFile::shareDenyWrite)) return PatchResult::ReadError;
        const int64_t length = file.GetLength();
        if (file.GetError()) return PatchResult::ReadError;
        if (static_cast<uint64_t>(length) != m_header.oldSize) return PatchResult::WrongOld;
        if (m_header.oldSize > SIZE_MAX) return PatchResult::OutOfMemory;
        m_oldSize = static_cast<std::size_t>(m_header.oldSize);
        m_old.reset(new (std::nothrow) unsigned char[m_oldSize ? m_oldSize : 1]);
        if (!m_old) return PatchResult::OutOfMemory;

        CSha256 hash;
        for (std::size_t done = 0; done < m_oldSize;) {
            const unsigned want = static_cast<unsigned>(std::min<std::size_t>(m_oldSize - done, kOldChunk));
            const unsigned read = file.Read(m_old.get() + done, want);
            if (read == 0) return file.GetError() ? PatchResult::ReadError : PatchResult::WrongOld;  // or it shrank
            hash.Update(m_old.get() + done, read);
            done += read;
            m_progress.Add(read);
        }
        Sha256Digest digest;
        if (!hash.Final(digest)) return PatchResult::HashUnavailable;
        return digest == m_header.oldSha256 ? PatchResult::Applied : PatchResult::WrongOld;
    }

    PatchResult OpenStreams()
    {
        int64_t at = m_start + kPatchHeaderSize;
        for (unsigned i = 0; i < kPatchStreamCount; ++i) {
            if (!m_streams[i].Open(m_patch, at, m_header.streamLength[i])) return StreamFailure(m_streams[i]);
            at += static_cast<int64_t>(m_header.streamLength[i]);
        }
        return PatchResult::Applied;
    }

    // Follows the control triples until the new file has its size.
    PatchResult Apply()
    {
        CInflatedStream& control = m_streams[kControlStream];
        CDifferences differences(m_streams[kZeroRunStream], m_streams[kDiffByteStream]);
        const uint64_t newSize = m_header.newSize;
        uint64_t written = 0, oldAt = 0;
        for (bool first = true; written < newSize; first = false) {
            uint64_t add, copy, seek;
            if (!control.ReadVarint(add) || !control.ReadVarint(copy) || !control.ReadVarint(seek))
                return StreamFailure(control);
            if ((add == 0 && copy == 0 && !first) || add > newSize - written || add > m_oldSize - oldAt)
                return PatchResult::BadPatch;
            PatchResult result = AddOld(oldAt, add, differences);
            if (result != PatchResult::Applied) return result;
            written += add;
            oldAt += add;
            if (copy > newSize - written) return PatchResult::BadPatch;
            if ((result = CopyExtra(copy)) != PatchResult::Applied) return result;
            written += copy;
            if (!Seek(oldAt, ZigzagDecode(seek))) return PatchResult::BadPatch;
        }
        for (auto& stream : m_streams)
            if (!stream.AtEnd()) return StreamFailure(stream);
        return differences.AtEnd() ? PatchResult::Applied : PatchResult::BadPatch;
    }

    // count bytes of old from oldAt plus the next difference bytes.
    PatchResult AddOld(uint64_t oldAt, uint64_t count, CDifferences& differences)
    {
        while (count != 0) {
            std::size_t room;
            unsigned char* bytes = m_new.Room(count, room);
            std::memcpy(bytes, m_old.get() + oldAt, room);
            if (!differences.AddTo(bytes, room)) {
                const bool runsFailed = m_streams[kZeroRunStream].GetStatus() != CInflatedStream::kOk;
                return StreamFailure(m_streams[runsFailed ? kZeroRunStream : kDiffByteStream]);
            }
            if (!m_new.Commit(room)) return PatchResult::WriteError;
            oldAt += room;
            count -= room;
        }
        return PatchResult::Applied;
    }

    // The next count extra bytes.
    PatchResult CopyExtra(uint64_t count)
    {
        CInflatedStream& extra = m_streams[kExtraStream];
        while (count != 0) {
            std::size_t room;
            unsigned char* bytes = m_new.Room(count, room);
            if (!extra.Read(bytes, room)) return StreamFailure(extra);
            if (!m_new.Commit(room)) return PatchResult::WriteError;
            count -= room;
        }
        return PatchResult::Applied;
    }

    // Moves the old position by offset; false when it would leave the old file.
    bool Seek(uint64_t& oldAt, int64_t offset) const
    {
        const uint64_t distance = offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
        if (offset < 0 ? distance > oldAt : distance > m_oldSize - oldAt) return false;
        oldAt = offset < 0 ? oldAt - distance : oldAt + distance;
        return true;
    }

    PatchResult CheckNew()
    {
        if (!m_new.Close()) return PatchResult::WriteError;
        Sha256Digest digest;
        if (!m_new.Hash(digest)) return PatchResult::HashUnavailable;
        return digest == m_header.newSha256 ? PatchResult::Applied : PatchResult::WrongResult;
    }

    CFile& m_patch;
    CString m_oldPath;
    CProgressReport m_progress;
    CNewFile m_new;
    PatchHeader m_header;
    int64_t m_start = 0;
    std::unique_ptr<unsigned char[]> m_old;
    std::size_t m_oldSize = 0;
    CInflatedStream m_streams[kPatchStreamCount];
};

PatchResult Run(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                void* context, bool patchFillsFile)
{
    CApplication application(patch, oldPath, newPath, progress, context);
    return application.Run(patchFillsFile);
}

}  // namespace

const char* PatchResultText(PatchResult result)
{
    switch (result) {
    case PatchResult::Applied: return "patch applied";
    case PatchResult::WrongOld: return "old file differs from the patch's";
    case PatchResult::BadPatch: return "patch is damaged";
    case PatchResult::WrongResult: return "patched file differs from the patch's";
    case PatchResult::ReadError: return "cannot read the patch or old file";
    case PatchResult::WriteError: return "cannot write the patched file";
    case PatchResult::OutOfMemory: return "out of memory";
    case PatchResult::HashUnavailable: return "SHA-256 unavailable";
    }
    return "unknown patch result";
}

PatchResult ApplyPatch(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                       void* context)
{
    return Run(patch, oldPath, newPath, progress, context, false);
}

PatchResult ApplyPatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                           PatchProgress progress, void* context)
{
    CFile patch;
    if (!patch.Open(patchPath, CFile::modeRead | CFile::shareDenyWrite)) return PatchResult::ReadError;
    return Run(patch, oldPath, newPath, progress, context, true);
}

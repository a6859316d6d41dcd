/*
 * Makes a patch in two stages, so that the old file's sorted suffixes and the packed streams need
 * not be in memory together. CPatchSource hashes and sorts the old bytes, its Diff records the
 * triples and the header's sizes and digests in a CPatchDraft, and Finish turns that draft into
 * the patch's bytes. MakePatch runs both stages on memory, MakePatchFile wraps it in file reading
 * and writing, and MakePatchEntry joins finished patches.
 */
#include "PatchMaker.h"

#include "Differ.h"
#include "PatchFormat.h"
#include "PatchWriter.h"
#include "Sha256.h"
#include "framework/Exception.h"
#include "framework/File.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>
#include <stdexcept>

Sha256Digest DigestOf(const unsigned char* data, std::size_t size)
{
    CSha256 hash;
    hash.Update(data, size);
    Sha256Digest digest;
    if (!hash.Final(digest)) throw std::runtime_error("SHA-256 is unavailable");
    return digest;
}

namespace {

// The packer's guarded blocks take a file error as an exception.
[[noreturn]] void RaiseFileError(const CFileException& error) { throw std::runtime_error(error.what()); }

// The whole of file, read from its start; raises its file error.
std::vector<unsigned char> ReadAll(CFile& file)
{
    const int64_t length = file.GetLength();
    if (static_cast<uint64_t>(length) > SIZE_MAX) throw std::bad_alloc();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    std::size_t done = 0;
    // Pieces of at most 1 MiB keep each count within unsigned: 2.5 MiB is asked for as 1, 1 and
    // 0.5 MiB. A failed read is told from an early end only after the loop, by GetError.
    while (done < bytes.size()) {
        const unsigned want = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const unsigned read = file.Read(bytes.data() + done, want);
        if (read == 0) break;  // it shrank meanwhile
        done += read;
    }
    if (file.GetError()) RaiseFileError(*file.GetError());
    bytes.resize(done);
    return bytes;
}

// Writes bytes to file; a write that fails is the file error.
void WriteAll(CFile& file, const std::vector<unsigned char>& bytes)
{
    // Write's outcome is not looked at here; MakePatchFile learns of a failure when it closes the
    // file with CloseAndKeep.
    for (std::size_t done = 0; done < bytes.size();) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        file.Write(bytes.data() + done, piece);
        done += piece;
    }
}

}  // namespace

std::vector<unsigned char> CPatchDraft::Finish(const unsigned char* oldData, const unsigned char* newData)
{
    // Diff leaves the header's stream lengths at 0, since they are known only once the streams are
    // packed.
    return m_writer.Finish(m_header, oldData, newData);
}

CPatchSource::CPatchSource(const unsigned char* oldData, std::size_t oldSize)
    : m_old(oldData), m_oldSize(oldSize)
{
    // Refused before the costly hashing and sorting.
    if (oldSize > kMaxPatchOldSize) throw CInvalidArgException("the old file is too large for a patch");
    m_oldSha256 = DigestOf(oldData, oldSize);
    m_matcher = std::make_unique<CSuffixMatcher>(oldData, oldSize);
}

CPatchDraft CPatchSource::Diff(const unsigned char* newData, std::size_t newSize) const
{
    CPatchDraft draft;
    draft.m_header.oldSize = m_oldSize;
    draft.m_header.oldSha256 = m_oldSha256;
    draft.m_header.newSize = newSize;
    draft.m_header.newSha256 = DigestOf(newData, newSize);
    CDiffer(*m_matcher, m_old, m_oldSize, newData, newSize).Run(draft.m_writer);
    return draft;
}

std::vector<unsigned char> MakePatch(const unsigned char* oldData, std::size_t oldSize,
                                     const unsigned char* newData, std::size_t newSize)
{
    // Declared outside the block so that the triples outlive the source; Finish needs only them
    // and the two files' bytes.
    CPatchDraft draft;
    {
        CPatchSource source(oldData, oldSize);  // its suffixes go before the patch is put together
        draft = source.Diff(newData, newSize);
    }
    return draft.Finish(oldData, newData);
}

bool MakePatchFile(const CString& oldPath, const CString& newPath, const CString& patchPath)
{
    CFile oldFile, newFile;
    if (!oldFile.Open(oldPath, CFile::modeRead | CFile::shareDenyWrite) ||
        !newFile.Open(newPath, CFile::modeRead | CFile::shareDenyWrite))
        return false;
    const std::vector<unsigned char> oldBytes = ReadAll(oldFile);
    const std::vector<unsigned char> newBytes = ReadAll(newFile);
    const std::vector<unsigned char> patch =
        MakePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size());
    CFile output;
    // Opened only now that the patch is complete in memory, so a failure in reading or diffing
    // leaves an existing patch file as it was.
    if (!output.Open(patchPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) return false;
    CPartialFile partial(output, patchPath);  // removed again when it cannot be written whole
    WriteAll(output, patch);
    if (!partial.CloseAndKeep())
        RaiseFileError(output.GetError() ? *output.GetError() : CFileException(patchPath, "write", 0));
    return true;
}

std::vector<unsigned char> MakePatchEntry(const std::vector<std::vector<unsigned char>>& patches)
{
    if (patches.size() == 1) return patches[0];
    std::vector<unsigned char> entry(kPatchMagic, kPatchMagic + sizeof kPatchMagic);
    // Grows the 8 magic bytes to the 16-byte lead, whose second half takes the version and the
    // count. Two patches of 300 and 500 bytes give an entry of 816 bytes, with the second patch at
    // 316.
    entry.resize(kPatchSetLeadSize);
    const uint32_t lead[2] = {kPatchSetFormatVersion, static_cast<uint32_t>(patches.size())};
    std::memcpy(&entry[8], lead, sizeof lead);
    for (const std::vector<unsigned char>& patch : patches) entry.insert(entry.end(), patch.begin(), patch.end());
    return entry;
}

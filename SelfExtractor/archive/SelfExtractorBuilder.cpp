// Building archives: the stub followed by the packed files, the directory
// and the trailer.
#include "SelfExtractor.h"
#include "ByteOrder.h"
#include "DeflateGuard.h"
#include "framework/ShellFileOp.h"

#include "framework/File.h"
#include "framework/Module.h"

namespace {

const char kStubResourceType[] = "SFX_EXE";

void WriteInt(CFile& out, int32_t value)
{
    unsigned char bytes[4];
    WriteLittleEndian32(bytes, value);
    out.Write(bytes, 4);
}

// PackFiles' result as the result of a whole build.
int BuildResult(int packResult) { return packResult == SFX_PACKED ? SFX_OK : packResult; }

}  // namespace

bool CSelfExtractor::AddFile(const CString& sourcePath)
{
    if (m_nCount >= SFX_MAX_FILES) return false;
    if (!m_entries[m_nCount].SetFromFile(sourcePath)) return false;
    ++m_nCount;
    return true;
}

bool CSelfExtractor::AddFile(const CString& sourcePath, const CString& name)
{
    if (name.size() > static_cast<std::size_t>(SFX_MAX_NAME) || !AddFile(sourcePath)) return false;
    m_entries[m_nCount - 1].m_strName = name;
    return true;
}

int CSelfExtractor::CreateArchive(uint16_t resourceId, const CString& outputPath,
                                  SFX_CALLBACK pfn, void* pUser)
{
    if (m_nCount < 1) return SFX_ERR_EMPTY;
    CFile out;
    const int result = WriteStubResource(resourceId, outputPath, out);
    if (result != SFX_OK) return result;
    return BuildResult(PackFiles(out, pfn, pUser));
}

int CSelfExtractor::AppendArchive(const CString& basePath, const CString& outputPath,
                                  SFX_CALLBACK pfn, void* pUser)
{
    if (m_nCount < 1) return SFX_ERR_EMPTY;
    CFile out;
    const int result = CopyBaseFile(basePath, outputPath, out);
    if (result != SFX_OK) return result;
    return BuildResult(PackFiles(out, pfn, pUser));
}

int CSelfExtractor::WriteStubResource(uint16_t resourceId, const CString& outputPath, CFile& out)
{
    ModuleResource stub;
    if (!FindModuleResource(kStubResourceType, resourceId, stub)) return SFX_ERR_NO_STUB;
    if (!out.Open(outputPath, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone))
        return SFX_ERR_OUTPUT_FILE;
    out.Write(stub.data, static_cast<unsigned>(stub.size));
    return out.GetError() ? SFX_ERR_OUTPUT_FILE : SFX_OK;
}

int CSelfExtractor::CopyBaseFile(const CString& basePath, const CString& outputPath, CFile& out)
{
    CShellFileOp copy;
    // Unattended: no progress window, no question (to replace a file or to
    // make a folder) and no error box; a failure is only the result.
    copy.SetFlags(CShellFileOp::Silent | FOF_FILESONLY);
    copy.AddPath(CShellFileOp::sourceList, basePath);
    copy.AddPath(CShellFileOp::destinationList, outputPath);
    if (copy.Copy() != 0) return SFX_ERR_COPY;

    if (!out.Open(outputPath, CFile::modeWrite | CFile::shareDenyNone)) return SFX_ERR_OUTPUT_FILE;
    out.SeekToEnd();
    return out.GetError() ? SFX_ERR_OUTPUT_FILE : SFX_OK;
}

// A read, write or seek that fails anywhere ends the packing with
// SFX_ERR_OUTPUT_FILE, the source's file closed.
int CSelfExtractor::PackFiles(CFile& out, SFX_CALLBACK pfn, void* pUser)
{
    m_fileError.reset();
    for (int index = 0; index < m_nCount; ++index) {
        CArchiveEntry& entry = m_entries[index];
        CFile source;  // read ahead in blocks under deflate's 4096-byte steps
        if (!source.Open(entry.m_strSourcePath,
                         CFile::modeRead | CFile::shareDenyNone | CFile::sequential))
            return SFX_ERR_INPUT_FILE;
        const int result = PackEntry(source, entry, out, pfn, pUser);
        if (TakeFileError(source) || TakeFileError(out)) return SFX_ERR_OUTPUT_FILE;
        if (result != SFX_OK) return result;
    }
    if (!FitsInArchive(out.GetPosition())) return SFX_ERR_OUTPUT_FILE;
    WriteDirectory(out);
    return TakeFileError(out) ? SFX_ERR_OUTPUT_FILE : SFX_PACKED;
}

// Deflates one source into out at its current position and fills in the
// entry's offset, packed size and size.
int CSelfExtractor::PackEntry(CFile& source, CArchiveEntry& entry, CFile& out, SFX_CALLBACK pfn,
                              void* pUser)
{
    Notify(pfn, SFX_EVT_FILE_START, &entry, pUser);
    const int64_t offset = out.GetPosition();
    if (!FitsInArchive(offset)) return SFX_ERR_OUTPUT_FILE;
    entry.m_nOffset = static_cast<int32_t>(offset);

    avail_in = 0;
    avail_out = SFX_BUFFER_SIZE;
    next_out = m_outBuf;
    m_nCurrentSize = static_cast<int32_t>(source.GetLength());

    int err = Z_OK;
    {
        DeflateGuard guard(*this);
        if (!guard.m_ok) return SFX_ERR_OUTPUT_FILE;
        while (!out.GetError() && FillInput(source)) {
            err = deflate(this, Z_NO_FLUSH);
            FlushOutput(out);
            if (err != Z_OK) break;
            if (pfn) {
                int percent = GetPercent();
                pfn(SFX_EVT_PROGRESS, &percent, pUser);
            }
        }
        source.Close();
        int written;
        do {
            err = deflate(this, Z_FINISH);
            written = FlushOutput(out);
        } while (written != 0 && err == Z_OK);
        if (err != Z_STREAM_END) return SFX_ERR_OUTPUT_FILE;
    }

    // The size is what was packed, not what was measured when the file was
    // added: a source that changed since then still gives a matching entry.
    if (!FitsInArchive(total_in) || !FitsInArchive(total_out)) return SFX_ERR_OUTPUT_FILE;
    entry.m_nSize = static_cast<int32_t>(total_in);
    entry.m_nPackedSize = static_cast<int32_t>(total_out);
    Notify(pfn, SFX_EVT_FILE_DONE, &entry, pUser);
    return SFX_OK;
}

void CSelfExtractor::WriteDirectory(CFile& out)
{
    for (int index = 0; index < m_nCount; ++index) {
        const CArchiveEntry& entry = m_entries[index];
        const auto nameLength = static_cast<unsigned>(entry.m_strName.size());
        WriteInt(out, entry.m_nOffset);
        WriteInt(out, entry.m_nSize);
        WriteInt(out, entry.m_nPackedSize);
        out.Write(entry.m_strName.data(), nameLength);
        WriteInt(out, static_cast<int32_t>(nameLength));
    }
    WriteInt(out, m_nCount);
    out.Write(SFX_VERSION, SFX_VERSION_SIZE);
    out.Write(SFX_MAGIC, SFX_MAGIC_SIZE);
}

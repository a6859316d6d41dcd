// Reading the directory and unpacking entries.
#include "SelfExtractor.h"
#include "ByteOrder.h"
#include "EntryName.h"
#include "SignedImage.h"

#include "framework/File.h"
#include "framework/Module.h"

#include <cstring>

namespace {

// Reads fields addressed by their distance from the end of the archive, which
// is the end of the file unless a signature follows it.
class TailReader {
public:
    TailReader(CFile& file, int64_t length) : m_file(file), m_length(length) {}

    // Fills buffer with the count bytes that start distance bytes before the
    // end; false when they do not lie wholly inside the archive.
    bool Read(int64_t distance, void* buffer, unsigned count)
    {
        if (distance > m_length || distance < count) return false;
        m_file.Seek(m_length - distance, CFile::begin);
        return m_file.Read(buffer, count) == count;
    }

    bool ReadInt(int64_t distance, int32_t& value)
    {
        unsigned char bytes[4];
        if (!Read(distance, bytes, 4)) return false;
        value = ReadLittleEndian32(bytes);
        return true;
    }

private:
    CFile& m_file;
    int64_t m_length;
};

// Ends the inflate stream on every way out of an entry.
struct InflateGuard {
    explicit InflateGuard(z_stream& stream) : m_stream(stream)
    {
        inflateInit_(&m_stream, SFX_ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    }
    ~InflateGuard() { inflateEnd(&m_stream); }
    z_stream& m_stream;
};

}  // namespace

CSelfExtractor::CSelfExtractor() : CSelfExtractor(GetModuleFilePath()) {}

CSelfExtractor::CSelfExtractor(CString archivePath) : z_stream_s(), m_strArchivePath(std::move(archivePath))
{
    zalloc = Z_NULL;
    zfree = Z_NULL;
    opaque = Z_NULL;
    ClearEntries();
}

CSelfExtractor::~CSelfExtractor() = default;

void CSelfExtractor::ClearEntries()
{
    for (CArchiveEntry& entry : m_entries) entry.Reset();
    m_nCount = 0;
}

int CSelfExtractor::ReadDirectory(const CString& archivePath)
{
    ClearEntries();
    // Sequential: the fields come from one block read from the end, not from
    // a system call each.
    CFile archive;
    if (!archive.Open(archivePath, CFile::modeRead | CFile::shareDenyNone | CFile::sequential))
        return SFX_ERR_OPEN_ARCHIVE;
    return ReadDirectory(archive);
}

int CSelfExtractor::ReadDirectory(CFile& archive)
{
    ClearEntries();
    m_fileError.reset();
    int result = LoadDirectory(archive);
    if (TakeFileError(archive)) result = SFX_ERR_BAD_ARCHIVE;  // what could not be read is no directory
    if (result != SFX_OK) ClearEntries();
    return result;
}

bool CSelfExtractor::TakeFileError(const CFile& file)
{
    const CFileException* error = file.GetError();
    if (error && !m_fileError) m_fileError.reset(new CFileException(*error));
    return error != nullptr;
}

bool CSelfExtractor::OpenArchive(CFile& archive) const
{
    if (!archive.Open(m_strArchivePath, CFile::modeRead | CFile::shareDenyWrite | CFile::sequential))
        return false;
    if (m_strArchivePath == GetModuleFilePath() && !IsRunningImage(archive)) {
        archive.Close();
        return false;
    }
    return true;
}

int CSelfExtractor::LoadDirectory(CFile& archive)
{
    const int64_t length = ArchiveEnd(archive);
    TailReader tail(archive, length);

    char magic[SFX_MAGIC_SIZE], version[SFX_VERSION_SIZE];
    if (!tail.Read(SFX_MAGIC_SIZE, magic, SFX_MAGIC_SIZE) ||
        std::memcmp(magic, SFX_MAGIC, SFX_MAGIC_SIZE) != 0)
        return SFX_ERR_BAD_ARCHIVE;
    if (!tail.Read(SFX_MAGIC_SIZE + SFX_VERSION_SIZE, version, SFX_VERSION_SIZE) ||
        std::memcmp(version, SFX_VERSION, SFX_VERSION_SIZE) != 0)
        return SFX_ERR_BAD_ARCHIVE;

    int32_t count = 0;
    if (!tail.ReadInt(SFX_TRAILER_SIZE, count)) return SFX_ERR_BAD_ARCHIVE;
    if (count == 0) return SFX_ERR_EMPTY;
    if (count < 0 || count > SFX_MAX_FILES) return SFX_ERR_BAD_ARCHIVE;

    // Records are read from the last to the first, each from its end.
    int64_t distance = SFX_TRAILER_SIZE;
    char name[SFX_MAX_NAME];
    for (int index = count - 1; index >= 0; --index) {
        CArchiveEntry& entry = m_entries[index];
        int32_t nameLength = 0;
        if (!tail.ReadInt(distance += 4, nameLength)) return SFX_ERR_BAD_ARCHIVE;
        if (nameLength < 0 || nameLength > SFX_MAX_NAME) return SFX_ERR_BAD_ARCHIVE;
        if (!tail.Read(distance += nameLength, name, static_cast<unsigned>(nameLength)))
            return SFX_ERR_BAD_ARCHIVE;
        int32_t* const fields[] = {&entry.m_nPackedSize, &entry.m_nSize, &entry.m_nOffset};
        for (int32_t* field : fields)
            if (!tail.ReadInt(distance += 4, *field)) return SFX_ERR_BAD_ARCHIVE;
        entry.m_strName.assign(name, strnlen(name, static_cast<std::size_t>(nameLength)));
    }

    // Every stream must lie in the data region between the file's start and
    // the directory.
    const int64_t directoryStart = length - distance;
    for (int index = 0; index < count; ++index) {
        const CArchiveEntry& entry = m_entries[index];
        if (entry.m_nOffset < 0 || entry.m_nSize < 0 || entry.m_nPackedSize < 0 ||
            int64_t{entry.m_nOffset} + entry.m_nPackedSize > directoryStart)
            return SFX_ERR_BAD_ARCHIVE;
    }
    if (!NamesAreDistinctFiles(count)) return SFX_ERR_BAD_ARCHIVE;
    m_nCount = count;
    return SFX_OK;
}

// True when each of the first count entries names a file that Windows can
// create (a patch: the file it makes) and no two of them make the same file:
// otherwise one file would be lost, or overwritten by another, depending on
// the order of writing.
bool CSelfExtractor::NamesAreDistinctFiles(int count) const
{
    for (int index = 0; index < count; ++index) {
        const CString name = m_entries[index].FileName();
        if (!IsPlainFileName(name)) return false;
        for (int other = 0; other < index; ++other) {
            if (IsSameFileName(name, m_entries[other].FileName())) return false;
        }
    }
    return true;
}

bool CSelfExtractor::HasPatches() const
{
    for (int index = 0; index < m_nCount; ++index)
        if (m_entries[index].IsPatch()) return true;
    return false;
}

int CSelfExtractor::ExtractAll(CString folder, SFX_CALLBACK pfn, void* pUser)
{
    // Both the archive and every output file are sequential: the engine's
    // 4096-byte steps then cost no system call each.
    CFile archive;
    if (!archive.Open(GetArchivePath(), CFile::modeRead | CFile::shareDenyNone | CFile::sequential)) {
        ClearEntries();
        return SFX_ERR_OPEN_ARCHIVE;
    }
    return ExtractAll(archive, std::move(folder), pfn, pUser);
}

int CSelfExtractor::ExtractAll(CFile& archive, CString folder, SFX_CALLBACK pfn, void* pUser)
{
    m_fileError.reset();
    if (folder.empty()) return SFX_ERR_OUTPUT_FILE;
    if (folder.back() != '\\') folder += '\\';

    const int result = ReadDirectory(archive);
    if (m_fileError) return SFX_ERR_OUTPUT_FILE;
    if (result != SFX_OK) return result;

    m_pUserData = pUser;
    m_pfnCallback = pfn;

    int failures = 0;
    for (int index = m_nCount - 1; index >= 0; --index) {
        Notify(pfn, SFX_EVT_FILE_START, &m_entries[index], pUser);
        const int extracted = ExtractFile(archive, index, folder);
        if (m_fileError) return SFX_ERR_OUTPUT_FILE;  // the extraction ends where a file operation failed
        if (extracted == SFX_OK)
            Notify(pfn, SFX_EVT_FILE_DONE, &m_entries[index], pUser);
        else
            ++failures;
    }
    return failures ? SFX_ERR_OUTPUT_FILE : SFX_OK;
}

int CSelfExtractor::ExtractFile(CFile& archive, int index, const CString& folder)
{
    const CArchiveEntry& entry = m_entries[index];
    m_nCurrentSize = entry.m_nPackedSize;

    if (!IsPlainFileName(entry.FileName())) return SFX_ERR_OUTPUT_FILE;
    const CString outputPath = folder + entry.OutputName();
    if (outputPath.size() >= static_cast<std::size_t>(SFX_MAX_PATH)) return SFX_ERR_OUTPUT_FILE;

    CFile out;
    if (!out.Open(outputPath, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone | CFile::sequential))
        return SFX_ERR_OUTPUT_FILE;
    // A damaged, truncated or oversized stream, a failed write or close: what
    // was written is not the file.
    CPartialFile partial(out, outputPath);

    archive.Seek(entry.m_nOffset, CFile::begin);
    avail_in = 0;
    next_out = m_outBuf;
    avail_out = SFX_BUFFER_SIZE;

    bool complete;
    {
        InflateGuard guard(*this);
        complete = InflateEntry(archive, out, entry.m_nSize);
    }
    out.Flush();  // a write held back that fails is the file error, as any write is
    if (TakeFileError(archive) || TakeFileError(out)) return SFX_ERR_OUTPUT_FILE;
    return complete && partial.CloseAndKeep() ? SFX_OK : SFX_ERR_OUTPUT_FILE;
}

// Inflates from the archive's current position into out; true when the
// stream reached its proper end after exactly size bytes. Stops as soon as
// the stream would give more than size bytes, before writing them.
bool CSelfExtractor::InflateEntry(CFile& archive, CFile& out, int64_t size)
{
    // Counted here in 64 bits: zlib's total_out has 32 bits on Windows.
    int64_t written = 0;
    auto flush = [&](int& count) {
        count = SFX_BUFFER_SIZE - static_cast<int>(avail_out);
        if (written + count > size || out.GetError()) return false;
        written += FlushOutput(out);
        return true;
    };

    bool ended = false;
    int count;
    while (FillInput(archive)) {
        const int err = inflate(this, Z_NO_FLUSH);
        if (!flush(count)) return false;
        if (err != Z_OK) {
            ended = (err == Z_STREAM_END);
            break;
        }
        if (m_pfnCallback) {
            int percent = GetPercent();
            m_pfnCallback(SFX_EVT_PROGRESS, &percent, m_pUserData);
        }
    }
    // Drain what inflate still holds once the input has run out.
    int err;
    do {
        err = inflate(this, Z_FINISH);
        if (!flush(count)) return false;
        ended = ended || err == Z_STREAM_END;
    } while (count != 0 && err == Z_OK);
    return ended && written == size;
}

int CSelfExtractor::FillInput(CFile& in)
{
    if (avail_in == 0) {
        next_in = m_inBuf;
        avail_in = in.Read(m_inBuf, SFX_BUFFER_SIZE);
    }
    return static_cast<int>(avail_in);
}

int CSelfExtractor::FlushOutput(CFile& out)
{
    const unsigned written = SFX_BUFFER_SIZE - avail_out;
    if (written != 0) {
        out.Write(m_outBuf, written);
        next_out = m_outBuf;
        avail_out = SFX_BUFFER_SIZE;
    }
    return static_cast<int>(written);
}

int CSelfExtractor::GetPercent()
{
    // Unsigned arithmetic; above 10,000,000 the size is divided first so that
    // the product cannot overflow 32 bits.
    const uint32_t size = static_cast<uint32_t>(m_nCurrentSize);
    const uint32_t consumed = static_cast<uint32_t>(total_in);
    if (size == 0) return 100;
    if (size <= 10000000u) return static_cast<int>(consumed * 100u / size);
    return static_cast<int>(consumed / (size / 100u));
}

void CSelfExtractor::Notify(SFX_CALLBACK pfn, int nEvent, void* pData, void* pUser)
{
    if (pfn) pfn(nEvent, pData, pUser);
}

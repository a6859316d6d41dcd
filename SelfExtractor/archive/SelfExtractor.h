// The archive engine: reads an archive's directory, unpacks its files into a
// folder with progress events, and builds new archives.
//
// The object is itself the zlib stream used for every inflate and deflate.
// It keeps no file open between calls and allocates nothing per chunk; a
// caller that must read one file throughout opens it (OpenArchive) and reads
// through it.
#pragma once

#include "ArchiveEntry.h"
#include "SfxFormat.h"
#include "framework/File.h"
#include "framework/String.h"

#include <cstdint>
#include <memory>
#include <zlib.h>


class CSelfExtractor : public z_stream_s {
public:
    // Reads the running program's own file.
    CSelfExtractor();
    // Reads the archive at archivePath instead (for tools).
    explicit CSelfExtractor(CString archivePath);
    virtual ~CSelfExtractor();

    CSelfExtractor(const CSelfExtractor&) = delete;
    CSelfExtractor& operator=(const CSelfExtractor&) = delete;

    // The archive this object reads.
    CString GetArchivePath() const { return m_strArchivePath; }

    // Empties every slot and sets m_nCount to 0.
    void ClearEntries();

    // Loads the table from the directory at the end of archivePath; in a
    // signed program the archive ends where its signature begins (see
    // SignedImage.h), and offsets still count from the start of the file.
    // Returns SFX_OK; SFX_ERR_OPEN_ARCHIVE when the file cannot be opened;
    // SFX_ERR_BAD_ARCHIVE when the magic or version does not match or the
    // directory is damaged (a count above 256 or negative, a name length
    // outside 0 to 1000, records before the start of the file, streams
    // outside the data) or names files that cannot be written as they are (a
    // name that is no plain file name and no patch's, see EntryName.h, or two
    // entries that make files Windows takes for one); SFX_ERR_EMPTY when no files are declared. On every
    // result but SFX_OK the table is empty and m_nCount is 0.
    int ReadDirectory(const CString& archivePath);
    // The same through archive, a file open for reading.
    int ReadDirectory(CFile& archive);

    // Opens the archive this object reads into archive for reading, sequential,
    // shared for reading only: while it stays open nobody can write, rename
    // or delete the file. When that is the running program's own file, the
    // file under its name must be the running image itself (see
    // IsRunningImage). False, with archive closed, when it cannot be opened
    // so.
    bool OpenArchive(CFile& archive) const;

    // Unpacks every entry into folder (existing, not empty; a trailing
    // backslash is optional), the last directory entry first. Opens the
    // archive and rereads the directory first and returns its failure if any
    // (SFX_ERR_OPEN_ARCHIVE when it cannot be opened); SFX_ERR_OUTPUT_FILE
    // when at least one entry failed (the others are still written);
    // otherwise SFX_OK.
    // Raises SFX_EVT_FILE_START before each entry, SFX_EVT_PROGRESS after each
    // inflate step that did not end the stream, and SFX_EVT_FILE_DONE after
    // an entry that was written completely. pfn may be null.
    // A read, write or seek that fails ends the extraction at once with
    // SFX_ERR_OUTPUT_FILE, its files closed (the partial one removed), and
    // the file error kept (GetFileError). An empty folder unpacks nothing:
    // SFX_ERR_OUTPUT_FILE.
    int ExtractAll(CString folder, SFX_CALLBACK pfn, void* pUser);
    // The same through archive, a file open for reading (see OpenArchive),
    // which stays open.
    int ExtractAll(CFile& archive, CString folder, SFX_CALLBACK pfn, void* pUser);

    // True when the table holds a patch entry, which unpacks into the folder
    // SFX_PATCH_FOLDER that the caller makes inside the output folder.
    bool HasPatches() const;

    // Unpacks slot index from the open archive into folder (which ends with a
    // backslash); a patch entry into SFX_PATCH_FOLDER there, under the name
    // of the file it makes. SFX_OK only when the name is a plain file name, the output
    // path is shorter than 260 characters and can be created, and the stream
    // ends properly after exactly m_nSize bytes; otherwise SFX_ERR_OUTPUT_FILE
    // and no partial output file is left. Never writes more than m_nSize
    // bytes. A read, write or seek that fails is kept as the file error
    // (GetFileError), after the partial output file was removed.
    int ExtractFile(CFile& archive, int index, const CString& folder);

    // The file error that ended the last ExtractAll or PackFiles (a read,
    // write or seek that failed, in the archive or in a file being written or
    // read), or null when none did. A file error while reading a directory
    // makes it a damaged one: SFX_ERR_BAD_ARCHIVE.
    const CFileException* GetFileError() const { return m_fileError.get(); }

    // Builder: appends a source file to the table. False when the table is
    // full or the file cannot be taken (see CArchiveEntry::SetFromFile).
    bool AddFile(const CString& sourcePath);
    // The same, stored under name instead of the source's own (a patch entry's
    // name, see EntryName.h).
    bool AddFile(const CString& sourcePath, const CString& name);

    // Builder: writes the stub resource of type "SFX_EXE" named resourceId,
    // then the payload, to outputPath. Returns SFX_ERR_EMPTY for an empty
    // table, SFX_ERR_NO_STUB when the resource is missing (nothing created),
    // SFX_ERR_OUTPUT_FILE when the output cannot be written,
    // SFX_ERR_INPUT_FILE when a source cannot be opened, otherwise SFX_OK.
    int CreateArchive(uint16_t resourceId, const CString& outputPath, SFX_CALLBACK pfn,
                      void* pUser);

    // Builder: copies basePath to outputPath through the shell, then appends
    // the payload. Returns SFX_ERR_EMPTY, SFX_ERR_COPY when the copy fails,
    // SFX_ERR_OUTPUT_FILE, SFX_ERR_INPUT_FILE, otherwise SFX_OK.
    int AppendArchive(const CString& basePath, const CString& outputPath,
                      SFX_CALLBACK pfn, void* pUser);

    // Builder: the first step of CreateArchive. Opens outputPath (created or
    // truncated) in out and writes the stub resource into it. Returns SFX_OK
    // with out positioned after the stub; SFX_ERR_NO_STUB when the resource
    // is missing (nothing created); SFX_ERR_OUTPUT_FILE.
    int WriteStubResource(uint16_t resourceId, const CString& outputPath, CFile& out);

    // Builder: the first step of AppendArchive. Copies basePath to outputPath
    // through the shell and opens it in out at its end. Returns SFX_OK,
    // SFX_ERR_COPY or SFX_ERR_OUTPUT_FILE.
    int CopyBaseFile(const CString& basePath, const CString& outputPath, CFile& out);

    // Builder: writes the packed files, the directory and the trailer at the
    // current position of out. Returns SFX_PACKED; SFX_ERR_INPUT_FILE when a
    // source cannot be opened; SFX_ERR_OUTPUT_FILE when a file operation
    // fails (its file error kept, see GetFileError) or the archive would pass
    // 2 GiB. On failure the output ends after the last complete stream,
    // without directory and trailer.
    int PackFiles(CFile& out, SFX_CALLBACK pfn, void* pUser);

    // Builder: writes the table's directory records and the trailer at the
    // current position of out. A write that fails is out's file error.
    void WriteDirectory(CFile& out);

    // Steps of the zlib loops. FillInput reads the next chunk when the input
    // buffer is used up and returns the bytes available; FlushOutput writes
    // the output buffer's contents and returns their count; GetPercent is the
    // share of the current entry's input consumed so far (100 for size 0).
    int FillInput(CFile& in);
    int FlushOutput(CFile& out);
    int GetPercent();

    CString m_strArchivePath;
    CArchiveEntry m_entries[SFX_MAX_FILES];
    int32_t m_nCount = 0;
    SFX_CALLBACK m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    unsigned char m_inBuf[SFX_BUFFER_SIZE];
    unsigned char m_outBuf[SFX_BUFFER_SIZE];
    int32_t m_nCurrentSize = 0;

private:
    // Keeps file's error as the engine's, unless one is kept; true when file
    // has one.
    bool TakeFileError(const CFile& file);
    int LoadDirectory(CFile& archive);
    bool NamesAreDistinctFiles(int count) const;
    bool InflateEntry(CFile& archive, CFile& out, int64_t size);
    int PackEntry(CFile& source, CArchiveEntry& entry, CFile& out, SFX_CALLBACK pfn, void* pUser);
    void Notify(SFX_CALLBACK pfn, int nEvent, void* pData, void* pUser);

    std::unique_ptr<CFileException> m_fileError;
};

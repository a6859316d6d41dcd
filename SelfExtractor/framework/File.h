// The file object: one open file, closed when the object goes.
//
// Open reports failure by its result. A read, write, seek or length query
// that fails is the file error: the file keeps it (GetError) and does
// nothing more until it is opened again, so that a caller checks once, after
// a run of calls, instead of after each. Paths use Windows separators; the
// POSIX build maps '\' to '/'.
//
// A file opened with the flag sequential reads ahead and writes behind in
// blocks of kBlockSize bytes, so that small reads and writes cost no system
// call each. Its seeks move a position only; the system is asked when data
// must come or go. Written bytes may wait in the block until Flush, a seek
// elsewhere, a read or Close: a write that fails may therefore become the
// file error in any of these. Callers that must have the file error call
// Flush before they look at it.
#pragma once

#include "String.h"

#include <cstdint>
#include <memory>

// The file error: a failed read, write, seek or length query. what() names
// the operation, the file and the system's error number.
class CFileException {
public:
    CFileException(const CString& path, const char* operation, unsigned long osError);

    const char* what() const { return m_strMessage.c_str(); }

    const CString& GetFilePath() const { return m_strPath; }
    unsigned long GetOsError() const { return m_osError; }

private:
    CString m_strMessage;
    CString m_strPath;
    unsigned long m_osError;
};

class CFile {
public:
    // Access, sharing and creation flags, combined with |.
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,  // nobody else may open the file meanwhile
        shareDenyWrite = 0x0020,  // others may only read
        shareDenyNone = 0x0040,   // others may read and write
        modeCreate = 0x1000,      // create, or truncate an existing file...
        modeNoTruncate = 0x2000,  // ...unless this is given too
        sequential = 0x10000,     // read ahead and write behind in blocks
    };
    static const unsigned kBlockSize = 64 * 1024;
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens path; false (and no exception) when it cannot be opened.
    // A directory cannot be opened. Closes a file that was open before.
    bool Open(const CString& path, unsigned flags);
    bool IsOpen() const;

    // Reads up to count bytes; returns how many were read, 0 at the end or
    // after the file error.
    unsigned Read(void* buffer, unsigned count);
    // Writes all count bytes; one that cannot be written whole is the file
    // error.
    void Write(const void* buffer, unsigned count);
    // Moves the file position; returns the new position from the start. A
    // position before the start is refused: the file error.
    int64_t Seek(int64_t offset, SeekPosition from);
    int64_t SeekToEnd() { return Seek(0, end); }
    int64_t GetPosition() const;
    int64_t GetLength() const;
    // Writes what a sequential file holds back. Does nothing for other files,
    // whose writes are never held back.
    void Flush();
    // Cuts the file, or extends it with zeros, to length bytes and moves the
    // file position to that new end.
    void SetLength(int64_t length);
    // Closes the file; does nothing when none is open. False when the file
    // error happened since it was opened (a write held back until now
    // included) or the system reports a deferred write that failed, true
    // otherwise. The file error stays to be read until the next Open.
    bool Close();

    // The first read, write, seek or length query that failed since the file
    // was opened, or null. After it, reads give no bytes, writes and seeks do
    // nothing, and positions and lengths are 0.
    const CFileException* GetError() const { return m_error.get(); }

    const CString& GetFilePath() const { return m_strPath; }
#ifdef _WIN32
    // The system's handle, for calls the class does not wrap; the file keeps it.
    void* GetOsHandle() const { return m_hFile; }
#else
    int GetOsHandle() const { return m_fd; }
#endif

    // Deletes a file; false when it could not be deleted.
    static bool Remove(const CString& path);

private:
    // The system's file, without blocks: one implementation per platform.
    bool OsOpen(const CString& path, unsigned flags);
    unsigned OsRead(void* buffer, unsigned count);
    void OsWrite(const void* buffer, unsigned count);
    int64_t OsSeek(int64_t offset, SeekPosition from);
    int64_t OsPosition() const;
    int64_t OsLength() const;
    void OsSetLength(int64_t length);  // and moves the system's position there
    bool OsClose();
    // Keeps the system's last error as the file error, unless one is kept.
    void Fail(const char* operation) const;

    // The block of a sequential file.
    void MoveOsPosition(int64_t position);
    bool InBlock(int64_t position) const;
    void FillBlock();
    void WriteBlock();


#ifdef _WIN32
    void* m_hFile = reinterpret_cast<void*>(-1);  // INVALID_HANDLE_VALUE
#else
    int m_fd = -1;
#endif
    CString m_strPath;
    mutable std::unique_ptr<CFileException> m_error;

    // A sequential file's block holds either bytes read ahead (m_filled of
    // them, from file position m_blockStart) or bytes waiting to be written
    // (m_pending of them, to go at m_blockStart).
    std::unique_ptr<unsigned char[]> m_block;
    bool m_writable = false;
    int64_t m_position = 0;    // the caller's position
    int64_t m_osPosition = 0;  // the system's position
    int64_t m_blockStart = 0;
    unsigned m_filled = 0;
    unsigned m_pending = 0;
};

// A file being written that must not stay half made: the guard closes the
// file object and removes its file on every way out unless the file was
// kept. Made once the file object has opened path, before its first write;
// the file object and path must outlive it.
class CPartialFile {
public:
    CPartialFile(CFile& file, const CString& path) : m_file(file), m_strPath(path) {}
    CPartialFile(CFile& file, CString&& path) = delete;  // a temporary path would not outlive the guard
    // Inlined: in the installer a copy at each guard takes less code than one
    // shared function and its calls.
    [[gnu::always_inline]] ~CPartialFile()
    {
        if (m_kept) return;
        m_file.Close();
        CFile::Remove(m_strPath);
    }
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // Closes the file and keeps it. False, and the file goes with the guard,
    // when closing reports the file error (CFile::Close); true otherwise.
    bool CloseAndKeep()
    {
        m_kept = m_file.Close();
        return m_kept;
    }
    // Keeps the file as it is, for a caller that has closed and checked it.
    void Keep() { m_kept = true; }

private:
    CFile& m_file;
    const CString& m_strPath;
    bool m_kept = false;
};

// The file object's system calls over Win32 handles.
#include "File.h"

#include <windows.h>

bool CFile::OsOpen(const CString& path, unsigned flags)
{
    DWORD access = GENERIC_READ;
    if (flags & modeWrite) access = GENERIC_WRITE;
    if (flags & modeReadWrite) access = GENERIC_READ | GENERIC_WRITE;

    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (flags & shareExclusive) share = 0;
    else if (flags & shareDenyWrite) share = FILE_SHARE_READ;

    DWORD creation = OPEN_EXISTING;
    if (flags & modeCreate) creation = (flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE h = ::CreateFileA(path.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    m_hFile = h;
    m_strPath = path;
    return true;
}

bool CFile::IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

// After the file error each call does nothing and gives 0.
unsigned CFile::OsRead(void* buffer, unsigned count)
{
    DWORD read = 0;
    if (m_error) return 0;
    if (!::ReadFile(m_hFile, buffer, count, &read, nullptr)) Fail("read");
    return read;
}

void CFile::OsWrite(const void* buffer, unsigned count)
{
    DWORD written = 0;
    if (m_error) return;
    if (!::WriteFile(m_hFile, buffer, count, &written, nullptr)) {
        Fail("write");
    } else if (written != count) {
        ::SetLastError(ERROR_DISK_FULL);
        Fail("write");
    }
}

int64_t CFile::OsSeek(int64_t offset, SeekPosition from)
{
    LARGE_INTEGER distance, position{};
    distance.QuadPart = offset;
    if (m_error) return 0;
    if (!::SetFilePointerEx(m_hFile, distance, &position, static_cast<DWORD>(from))) Fail("seek");
    return position.QuadPart;
}

int64_t CFile::OsPosition() const
{
    LARGE_INTEGER zero{}, position{};
    if (m_error) return 0;
    if (!::SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT)) Fail("seek");
    return position.QuadPart;
}

int64_t CFile::OsLength() const
{
    LARGE_INTEGER size{};
    if (m_error) return 0;
    if (!::GetFileSizeEx(m_hFile, &size)) Fail("get the length of");
    return size.QuadPart;
}

void CFile::OsSetLength(int64_t length)
{
    LARGE_INTEGER distance;
    distance.QuadPart = length;
    if (m_error) return;
    if (!::SetFilePointerEx(m_hFile, distance, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_hFile))
        Fail("set the length of");
}

bool CFile::OsClose()
{
    const bool closed = m_hFile == INVALID_HANDLE_VALUE || ::CloseHandle(m_hFile) != FALSE;
    m_hFile = INVALID_HANDLE_VALUE;
    m_strPath.clear();
    return closed;
}

bool CFile::Remove(const CString& path) { return ::DeleteFileA(path.c_str()) != FALSE; }

void CFile::Fail(const char* operation) const
{
    const DWORD osError = ::GetLastError();
    if (!m_error) m_error.reset(new CFileException(m_strPath, operation, osError));
}

#include "RunLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

// More than any line of the run: paths, a command line, the names of the
// programs that hold a file.
constexpr std::size_t kLongestLine = 1 << 20;

// The log file and the lock that keeps lines of different threads whole. It
// lives until the process ends (see TheRunLog).
class CRunLogFile {
public:
    CRunLogFile() { ::InitializeCriticalSection(&m_lock); }
    CRunLogFile(const CRunLogFile&) = delete;
    CRunLogFile& operator=(const CRunLogFile&) = delete;

    bool Open(const CString& path)
    {
        Close();
        // The link itself is opened, never what it points to: an elevated run
        // must not append to a file that a link in the user's folder names.
        // A hard link is another name of that file, so a file of more than
        // one name is refused too (a file this open creates has one).
        HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(file, &info) ||
            !IsPlainLogFile(info.dwFileAttributes, info.nNumberOfLinks)) {
            ::CloseHandle(file);
            return false;
        }
        ::EnterCriticalSection(&m_lock);
        m_hFile = file;
        ::LeaveCriticalSection(&m_lock);
        return true;
    }

    void Close()
    {
        ::EnterCriticalSection(&m_lock);
        if (m_hFile != INVALID_HANDLE_VALUE) ::CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        ::LeaveCriticalSection(&m_lock);
    }

    bool IsOpen()
    {
        ::EnterCriticalSection(&m_lock);
        const bool open = m_hFile != INVALID_HANDLE_VALUE;
        ::LeaveCriticalSection(&m_lock);
        return open;
    }

    // Writes the line in one call; a failed write is not reported.
    void Append(const CString& line)
    {
        ::EnterCriticalSection(&m_lock);
        if (m_hFile != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(m_hFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        }
        ::LeaveCriticalSection(&m_lock);
    }

private:
    CRITICAL_SECTION m_lock;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// Never destroyed: an update thread that the run stopped waiting for may
// still log while the process's static objects are destroyed.
CRunLogFile& TheRunLog()
{
    static CRunLogFile* const log = new CRunLogFile;
    return *log;
}

CString Timestamp()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[32];
    ::wsprintfA(text, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

}  // namespace

bool IsPlainLogFile(unsigned long attributes, unsigned long links)
{
    return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 && links <= 1;
}

bool OpenRunLog(const CString& path)
{
    return TheRunLog().Open(path);
}

void CloseRunLog()
{
    TheRunLog().Close();
}

void RunLog(const char* format, ...)
{
    if (!TheRunLog().IsOpen()) return;
    // The system runtime's formatting, which the program imports anyway, into
    // a buffer that doubles until the line fits: _vsnprintf answers -1 for a
    // line that does not. A line that cannot be formatted is not written.
    CString text;
    for (std::size_t room = 256; room <= kLongestLine; room *= 2) {
        text.resize(room);
        va_list args;
        va_start(args, format);
        const int length = ::_vsnprintf(text.data(), room, format, args);
        va_end(args);
        if (length >= 0 && static_cast<std::size_t>(length) < room) {
            text.resize(static_cast<std::size_t>(length));
            CString line = Timestamp();
            line += text;
            line += "\r\n";
            TheRunLog().Append(line);
            return;
        }
    }
}

#include "RunLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace {

// The log file and the lock that keeps lines of different threads whole.
class CRunLogFile {
public:
    CRunLogFile() { ::InitializeCriticalSection(&m_lock); }
    ~CRunLogFile()
    {
        Close();
        ::DeleteCriticalSection(&m_lock);
    }
    CRunLogFile(const CRunLogFile&) = delete;
    CRunLogFile& operator=(const CRunLogFile&) = delete;

    bool Open(const CString& path)
    {
        Close();
        HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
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

CRunLogFile& TheRunLog()
{
    static CRunLogFile log;
    return log;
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
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The system runtime's formatting, which the program imports anyway.
    const int length = ::_vscprintf(format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    CString text;
    text.resize(static_cast<std::size_t>(length));
    ::_vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    TheRunLog().Append(Timestamp() + text + "\r\n");
}

#include "FileChecks.h"

#include "framework/SystemDlls.h"

#include <windows.h>

#include <memory>

bool ClearReadOnly(const char* path)
{
    const DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    return ::SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

namespace {

// False only when the file is read and does not begin with "MZ", the mark of
// every executable image: such a file carries no version information, and the
// version query, which loads the file as an image, is not needed to say so.
// A file that cannot be read is left to the query.
bool MayBeAnImage(const char* path)
{
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    char mark[2] = {};
    DWORD read = 0;
    const bool readMark = ::ReadFile(file, mark, sizeof mark, &read, nullptr) != FALSE;
    ::CloseHandle(file);
    return !readMark || (read == sizeof mark && mark[0] == 'M' && mark[1] == 'Z');
}

}  // namespace

uint16_t GetFileVersionNumber(const char* path)
{
    if (!MayBeAnImage(path)) return 0;
    DWORD ignored = 0;
    const DWORD size = sysdll::GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return 0;
    const std::unique_ptr<char[]> info(new char[size]);
    if (!sysdll::GetFileVersionInfoA(path, 0, size, info.get())) return 0;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!sysdll::VerQueryValueA(info.get(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        !fixed || length < sizeof(VS_FIXEDFILEINFO))
        return 0;
    return LOWORD(fixed->dwFileVersionLS);
}

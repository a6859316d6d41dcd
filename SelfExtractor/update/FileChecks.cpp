#include "FileChecks.h"

#include "framework/SystemDlls.h"

#include <windows.h>

#include <vector>

bool ClearReadOnly(const char* path)
{
    const DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
    return ::SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

uint16_t GetFileVersionNumber(const char* path)
{
    DWORD ignored = 0;
    const DWORD size = sysdll::GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return 0;
    std::vector<char> info(size);
    if (!sysdll::GetFileVersionInfoA(path, 0, size, info.data())) return 0;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!sysdll::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        !fixed || length < sizeof(VS_FIXEDFILEINFO))
        return 0;
    return LOWORD(fixed->dwFileVersionLS);
}

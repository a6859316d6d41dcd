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

uint16_t GetFileVersionNumber(const char* path)
{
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

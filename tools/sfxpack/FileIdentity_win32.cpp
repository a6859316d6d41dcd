#include "FileIdentity.h"

#include <windows.h>

namespace {

// The file's volume serial number and index; false when it cannot be opened.
bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // No access asked for, and every sharing allowed: a file that another
    // program holds open is still looked up.
    HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = ::GetFileInformationByHandle(h, &info) != FALSE;
    ::CloseHandle(h);
    return known;
}

}  // namespace

bool IsFolder(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return IdentityOf(first, a) && IdentityOf(second, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

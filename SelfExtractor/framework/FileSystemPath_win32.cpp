// FileSystemPath, for the tools: in a file of its own so that the installer,
// which takes only FileNamePart, does not link the library's file system
// paths in.
#include "PathName.h"

#include <windows.h>

std::filesystem::path FileSystemPath(const std::string& path)
{
    const int size = static_cast<int>(path.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, &wide[0], length);
    return std::filesystem::path(wide);
}

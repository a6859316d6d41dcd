#include "PathName.h"

#include <windows.h>

std::string FileNamePart(const std::string& path)
{
    const char* start = path.c_str();
    const char* name = start;
    for (const char* p = start; *p; p = ::CharNextA(p)) {
        if (*p == '\\') name = p + 1;
    }
    return std::string(name, start + path.size());
}

std::filesystem::path FileSystemPath(const std::string& path)
{
    const int size = static_cast<int>(path.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, path.data(), size, &wide[0], length);
    return std::filesystem::path(wide);
}

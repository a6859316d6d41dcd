// POSIX builds only: the program writes paths with Windows separators; the
// POSIX stand-ins turn them into native ones before they reach the system.
#pragma once

#include <algorithm>
#include <string>

inline std::string NativePath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

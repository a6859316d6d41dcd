#include "FileIdentity.h"

#include "framework/NativePath.h"

#include <sys/stat.h>

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    struct stat a, b;
    return ::stat(NativePath(first).c_str(), &a) == 0 && ::stat(NativePath(second).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

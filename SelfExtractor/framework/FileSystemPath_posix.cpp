// FileSystemPath, for the tools: in a file of its own so that the installer,
// which takes only FileNamePart, does not link the library's file system
// paths in.
#include "PathName.h"

std::filesystem::path FileSystemPath(const std::string& path)
{
    return std::filesystem::path(path);
}

#include "PathName.h"

std::string FileNamePart(const std::string& path)
{
    std::string::size_type separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::filesystem::path FileSystemPath(const std::string& path)
{
    return std::filesystem::path(path);
}

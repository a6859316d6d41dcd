#include "File.h"

static std::string Describe(const std::string& path, const char* operation, unsigned long osError)
{
    return "cannot " + std::string(operation) + " " + (path.empty() ? "file" : path) +
           " (system error " + std::to_string(osError) + ")";
}

CFileException::CFileException(const std::string& path, const char* operation,
                               unsigned long osError)
    : std::runtime_error(Describe(path, operation, osError)), m_strPath(path), m_osError(osError)
{
}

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

#include "PathName.h"

#include <windows.h>

CString FileNamePart(const CString& path)
{
    const char* start = path.c_str();
    const char* name = start;
    for (const char* p = start; *p; p = ::CharNextA(p)) {
        if (*p == '\\') name = p + 1;
    }
    return CString(name, static_cast<std::size_t>(start + path.size() - name));
}

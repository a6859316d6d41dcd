#include "PathName.h"

#include "AnsiText.h"

#include <cstring>

// The name after the last backslash, then after the last slash in that.
CString FileNamePart(const CString& path)
{
    const char* name = NameOf(path.c_str());
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

#include "PathName.h"

CString FileNamePart(const CString& path)
{
    std::size_t separator = path.find_last_of("/\\");
    return separator == CString::npos ? path : path.substr(separator + 1);
}

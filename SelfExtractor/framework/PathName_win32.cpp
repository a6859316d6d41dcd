#include "PathName.h"

#include "AnsiText.h"

CString FileNamePart(const CString& path) { return NameOf(path.c_str()); }

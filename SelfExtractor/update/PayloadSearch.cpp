#include "PayloadSearch.h"

#include "framework/String.h"
#include "update/FileRules.h"

bool FindFirstWithExtension(CFileFind& find, const char* folder, const char* extension)
{
    CString pattern = folder;
    pattern += '*';
    pattern += extension;
    if (!find.FindFirst(pattern.c_str())) return false;
    return HasExtension(find.GetFileName(), extension) || FindNextWithExtension(find, extension);
}

bool FindNextWithExtension(CFileFind& find, const char* extension)
{
    while (find.FindNext()) {
        if (HasExtension(find.GetFileName(), extension)) return true;
    }
    return false;
}

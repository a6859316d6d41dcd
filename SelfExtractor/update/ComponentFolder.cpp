#include "update/ComponentFolder.h"

#include "framework/SystemDlls.h"

#include <windows.h>
#include <msi.h>

#include <cstring>

bool IsComponentFound(int installState)
{
    return installState == INSTALLSTATE_LOCAL || installState == INSTALLSTATE_BROKEN;
}

void CutAfterLastBackslash(char* path)
{
    char* end = nullptr;
    for (char* p = path; *p; p = ::CharNextA(p)) {
        if (*p == '\\') end = p + 1;
    }
    if (end) *end = '\0';
}

bool QueryComponentFolder(const char* productCode, const char* componentCode,
                          char* buffer, uint32_t size)
{
    DWORD count = size;
    if (!IsComponentFound(sysdll::MsiGetComponentPathA(productCode, componentCode, buffer, &count))) {
        std::memset(buffer, 0, size);
        return false;
    }
    CutAfterLastBackslash(buffer);
    return true;
}

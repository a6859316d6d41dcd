#include "Module.h"

#include <windows.h>

CString GetModuleFilePath()
{
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return CString();
    return CString(path, length);
}

bool FindModuleResource(const char* type, uint16_t id, ModuleResource& resource)
{
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found) return false;
    HGLOBAL loaded = ::LoadResource(module, found);
    if (!loaded) return false;
    const void* data = ::LockResource(loaded);
    if (!data) return false;
    resource.data = data;
    resource.size = ::SizeofResource(module, found);
    return true;
}

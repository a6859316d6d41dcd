#include "Module.h"
#include "File.h"
#include "SystemDlls.h"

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

// The system compares the file behind a view of file with the file behind
// the program's image (NtAreMappedFilesTheSame; ntdll is in every process, so
// asking it loads nothing).
bool IsRunningImage(const CFile& file)
{
    using AreMappedFilesTheSame = LONG NTAPI(PVOID image, PVOID view);
    const auto same =
        FindFunction<AreMappedFilesTheSame>(::GetModuleHandleA("ntdll.dll"), "NtAreMappedFilesTheSame");
    if (!same) return false;
    const HANDLE mapping =
        ::CreateFileMappingA(file.GetOsHandle(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return false;
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1);
    const bool running = view && same(::GetModuleHandleA(nullptr), view) == 0;
    if (view) ::UnmapViewOfFile(view);
    ::CloseHandle(mapping);
    return running;
}

// DLLs from the Windows system folder only.
//
// The installer runs as administrator from wherever the user saved it, often
// a downloads folder into which web pages can drop files. Windows looks for a
// DLL that is not one of its known DLLs beside the program first, so a
// version.dll dropped there would run as administrator. The program therefore
// imports only known DLLs, and reaches the functions of the Windows Installer
// (msi.dll), of version information (version.dll) and of the common
// controls (comctl32.dll) through this unit, which loads those DLLs once the
// search is restricted. The common controls are not imported either: the
// DLLs they import themselves would be looked for beside the program while
// it starts, before its first instruction. The manifest binds comctl32.dll
// to the side-by-side Common Controls 6, which Windows takes from its own
// store.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <msi.h>

// Restricts the DLL search of this process to the system folder
// (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32, looked up at
// run time); where that call is missing, at least takes the current folder
// out of the search (SetDllDirectoryA with an empty text). The first thing the
// program does. True when the search is restricted to the system folder.
bool RestrictDllSearch();

// Loads the DLL fileName (a plain name such as "msi.dll") from the system
// folder and from nowhere else, whatever the search order of the process (a
// DLL that the manifest binds side by side comes from the system's store);
// null when it is not there. The caller owns the reference (FreeLibrary).
HMODULE LoadSystemLibrary(const char* fileName);

// The exported function name of module as a pointer of its type; null when
// the module or the function is missing.
template <class Function>
Function* FindFunction(HMODULE module, const char* name)
{
    if (!module) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The functions the program uses, with the signatures and results of the
// system's own. Each DLL is loaded on first use and stays loaded until the
// process ends. Should a DLL or a function be missing, the call fails as the
// system's does for a missing product, component or file:
// ERROR_MOD_NOT_FOUND, INSTALLSTATE_UNKNOWN, 0 or FALSE.
namespace sysdll {

UINT MsiGetProductInfoA(LPCSTR product, LPCSTR property, LPSTR value, LPDWORD count);
UINT MsiOpenProductA(LPCSTR product, MSIHANDLE* handle);
UINT MsiGetPropertyA(MSIHANDLE handle, LPCSTR name, LPSTR value, LPDWORD count);
UINT MsiCloseHandle(MSIHANDLE handle);
INSTALLSTATE MsiGetComponentPathA(LPCSTR product, LPCSTR component, LPSTR path, LPDWORD count);

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes);

}  // namespace sysdll

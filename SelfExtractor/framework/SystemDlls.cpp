#include "SystemDlls.h"

#include <msiquery.h>

#include <cstring>

namespace {

// The loaded DLLs are never released: an update thread that the run stopped
// waiting for may still be inside one of them when the program ends.
struct MsiFunctions {
    HMODULE module = LoadSystemLibrary("msi.dll");
    decltype(::MsiGetProductInfoA)* getProductInfo =
        FindFunction<decltype(::MsiGetProductInfoA)>(module, "MsiGetProductInfoA");
    decltype(::MsiOpenProductA)* openProduct =
        FindFunction<decltype(::MsiOpenProductA)>(module, "MsiOpenProductA");
    decltype(::MsiGetPropertyA)* getProperty =
        FindFunction<decltype(::MsiGetPropertyA)>(module, "MsiGetPropertyA");
    decltype(::MsiCloseHandle)* closeHandle =
        FindFunction<decltype(::MsiCloseHandle)>(module, "MsiCloseHandle");
    decltype(::MsiGetComponentPathA)* getComponentPath =
        FindFunction<decltype(::MsiGetComponentPathA)>(module, "MsiGetComponentPathA");
};

struct VersionFunctions {
    HMODULE module = LoadSystemLibrary("version.dll");
    decltype(::GetFileVersionInfoSizeA)* getInfoSize =
        FindFunction<decltype(::GetFileVersionInfoSizeA)>(module, "GetFileVersionInfoSizeA");
    decltype(::GetFileVersionInfoA)* getInfo =
        FindFunction<decltype(::GetFileVersionInfoA)>(module, "GetFileVersionInfoA");
    decltype(::VerQueryValueA)* queryValue =
        FindFunction<decltype(::VerQueryValueA)>(module, "VerQueryValueA");
};

struct CommonControlsFunctions {
    HMODULE module = LoadSystemLibrary("comctl32.dll");
    decltype(::InitCommonControlsEx)* initCommonControlsEx =
        FindFunction<decltype(::InitCommonControlsEx)>(module, "InitCommonControlsEx");
};

// Loaded on the first call from any thread; the language makes that once.
const MsiFunctions& Msi()
{
    static const MsiFunctions functions;
    return functions;
}

const VersionFunctions& Version()
{
    static const VersionFunctions functions;
    return functions;
}

const CommonControlsFunctions& CommonControls()
{
    static const CommonControlsFunctions functions;
    return functions;
}

}  // namespace

bool RestrictDllSearch()
{
    // Windows 8 and later, and Windows 7 with its security update, have the
    // call; kernel32 is a known DLL, so asking it is safe.
    const auto setDefaultDllDirectories = FindFunction<decltype(::SetDefaultDllDirectories)>(
        ::GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return true;
    ::SetDllDirectoryA("");
    return false;
}

HMODULE LoadSystemLibrary(const char* fileName)
{
    HMODULE module = ::LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;

    // A system without the restricted search rejects the flag: name the file
    // by its full path, and have its own imports looked for from there.
    char path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + std::strlen(fileName) >= MAX_PATH) return nullptr;
    std::strcat(path, "\\");
    std::strcat(path, fileName);
    return ::LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

namespace sysdll {

UINT MsiGetProductInfoA(LPCSTR product, LPCSTR property, LPSTR value, LPDWORD count)
{
    const auto call = Msi().getProductInfo;
    return call ? call(product, property, value, count) : ERROR_MOD_NOT_FOUND;
}

UINT MsiOpenProductA(LPCSTR product, MSIHANDLE* handle)
{
    const auto call = Msi().openProduct;
    return call ? call(product, handle) : ERROR_MOD_NOT_FOUND;
}

UINT MsiGetPropertyA(MSIHANDLE handle, LPCSTR name, LPSTR value, LPDWORD count)
{
    const auto call = Msi().getProperty;
    return call ? call(handle, name, value, count) : ERROR_MOD_NOT_FOUND;
}

UINT MsiCloseHandle(MSIHANDLE handle)
{
    const auto call = Msi().closeHandle;
    return call ? call(handle) : ERROR_MOD_NOT_FOUND;
}

INSTALLSTATE MsiGetComponentPathA(LPCSTR product, LPCSTR component, LPSTR path, LPDWORD count)
{
    const auto call = Msi().getComponentPath;
    return call ? call(product, component, path, count) : INSTALLSTATE_UNKNOWN;
}

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle)
{
    const auto call = Version().getInfoSize;
    return call ? call(file, handle) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data)
{
    const auto call = Version().getInfo;
    return call ? call(file, handle, size, data) : FALSE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length)
{
    const auto call = Version().queryValue;
    return call ? call(block, subBlock, buffer, length) : FALSE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* classes)
{
    const auto call = CommonControls().initCommonControlsEx;
    return call ? call(classes) : FALSE;
}

}  // namespace sysdll

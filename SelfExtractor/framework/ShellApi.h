// The shell's file operation. Windows: the real SHFileOperationA. POSIX: a
// stand-in with the same record that copies, moves, renames and deletes plain
// files (no wildcards), enough for the archive builder and the packer.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <cstdint>

using HWND = void*;

struct SHFILEOPSTRUCTA {
    HWND hwnd;
    unsigned wFunc;
    const char* pFrom;  // zero-separated paths, ending in one more zero
    const char* pTo;    // the same form
    uint16_t fFlags;
    int fAnyOperationsAborted;
    void* hNameMappings;
    const char* lpszProgressTitle;
};

enum : unsigned { FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4 };
enum : uint16_t {
    FOF_MULTIDESTFILES = 0x1,
    FOF_SILENT = 0x4,
    FOF_NOCONFIRMATION = 0x10,
    FOF_ALLOWUNDO = 0x40,
    FOF_FILESONLY = 0x80,
    FOF_NOCONFIRMMKDIR = 0x200,
    FOF_NOERRORUI = 0x400,
};

// 0 on success, non-zero otherwise.
int SHFileOperationA(SHFILEOPSTRUCTA* operation);
#endif

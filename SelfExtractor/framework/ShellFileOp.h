// One shell file operation: lists of source and destination paths in the
// shell's form (each path with its zero byte, the list ending in one more)
// and the shell's operation record pointing at them.
#pragma once

#include "ShellApi.h"
#include "String.h"

class CShellFileOp {
public:
    enum PathList { sourceList = 0, destinationList = 1 };

    // No progress window, no question, no error box; nothing goes to the
    // recycle bin. Every operation of the program that nobody watches.
    static const uint16_t Silent = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

    CShellFileOp();
    CShellFileOp(const CShellFileOp&) = delete;
    CShellFileOp& operator=(const CShellFileOp&) = delete;

    void AddPath(PathList list, const CString& path);
    void SetFlags(uint16_t flags) { m_operation.fFlags = flags; }
    void SetOwner(HWND owner) { m_operation.hwnd = owner; }

    // Each runs the shell's operation over the lists: 0 on success.
    int Copy() { return Run(FO_COPY); }
    int Move() { return Run(FO_MOVE); }
    int Delete() { return Run(FO_DELETE); }
    int Rename() { return Run(FO_RENAME); }

    int GetResult() const { return m_nResult; }

private:
    int Run(unsigned operation);

    SHFILEOPSTRUCTA m_operation;
    // Each path followed by its zero byte; the string's own zero byte after
    // them ends the list.
    CString m_strSources;
    CString m_strDestinations;
    int m_nResult = 0;
};

// Deletes path (a file, or a folder with everything in it; wildcards
// allowed) for good and silently, owned by owner. Returns the shell's result.
int ShellDeleteSilently(const CString& path, HWND owner = nullptr);

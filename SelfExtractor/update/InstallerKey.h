// The installer's own registry key, "Software\VELMORA\Fabrimo Update" in the
// 32-bit view (one key for the 32-bit and the 64-bit build): the machine's
// for an elevated run, the user's otherwise, so that users cannot change an
// elevated run's values. Its values name what a run leaves behind while it
// works (its journal, its folder), so that a later run finds them after the
// run was ended half-way.
#pragma once

#include "framework/String.h"

#include <windows.h>

// The hive that holds the key for a run, elevated or not.
HKEY InstallerHive(bool elevated);

class CInstallerKey {
public:
    // Opens the key of hive for reading and writing values, made when it is
    // missing; IsOpen() tells whether it could be.
    explicit CInstallerKey(HKEY hive);
    ~CInstallerKey();
    CInstallerKey(const CInstallerKey&) = delete;
    CInstallerKey& operator=(const CInstallerKey&) = delete;

    bool IsOpen() const { return m_hKey != nullptr; }
    // The value name of type into value; false when there is none of that
    // type. A multi-string comes with its texts' ends, a text without its end.
    bool Read(const char* name, DWORD type, CString& value) const;
    // Sets the value name and writes the key to the disk; false when it could
    // not be set.
    bool Write(const char* name, DWORD type, const CString& value);
    void Delete(const char* name);

private:
    HKEY m_hKey = nullptr;
};

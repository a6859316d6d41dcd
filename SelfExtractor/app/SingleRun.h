// One run of the installer at a time on the machine, through a named mutex
// that the run holds while it lives.
//
// Any user can make a mutex of a global name first, and so keep every later
// run from starting. An elevated run therefore names its mutex inside a
// private namespace whose boundary requires the Administrators group: only
// administrators can make that namespace or anything in it. Where the system
// offers no private namespaces, it falls back on the global name and logs so.
#pragma once

#include <windows.h>

class CSingleRun {
public:
    // The mutex's name in the global namespace.
    static const char kGlobalName[];

    // Opens the mutex (in the private namespace when elevated) and takes it
    // if nobody holds it. A mutex that cannot be opened or taken is logged,
    // and does not count as held.
    explicit CSingleRun(bool elevated);
    ~CSingleRun();
    CSingleRun(const CSingleRun&) = delete;
    CSingleRun& operator=(const CSingleRun&) = delete;

    // True when another run holds the mutex.
    bool IsHeldElsewhere() const { return m_bHeldElsewhere; }
    // True when this run holds it: no other run is under way.
    bool IsOwned() const { return m_bOwned; }

private:
    // Makes or opens the private namespace; false, logged, when the system
    // has none or refuses it.
    bool OpenAdminsNamespace();

    HANDLE m_hBoundary = nullptr;
    HANDLE m_hNamespace = nullptr;
    HANDLE m_hMutex = nullptr;
    bool m_bOwned = false;
    bool m_bHeldElsewhere = false;
};

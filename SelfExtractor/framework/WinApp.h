// The application object: one per program, reached from the start-up routine.
//
// The program defines exactly one global object of a class derived from
// CWinApp. The start-up routine gives it the module handle and calls
// InitInstance; when that returns true it runs the message loop until the
// application ends, otherwise the program ends at once.
#pragma once

#include <windows.h>

#include "framework/Array.h"
#include "framework/String.h"

class CWnd;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The program's application object, or null when it has none.
    static CWinApp* GetApp() { return s_pApp; }

    // Start-up work; true to go on with the message loop.
    virtual BOOL InitInstance() { return TRUE; }
    // The message loop: runs until WM_QUIT, then returns ExitInstance().
    virtual int Run();
    // The program's exit code.
    virtual int ExitInstance() { return m_nExitCode; }

    // What the start-up routine does with the module handle: takes the
    // program's arguments, then runs InitInstance and, if asked, Run.
    int Start(HINSTANCE hInstance);

    HINSTANCE m_hInstance = nullptr;
    // The program's arguments after its own name, as the runtime split its
    // command line; empty unless Start ran.
    CArray<CString> m_arguments;
    // The main window: its destruction ends the application.
    CWnd* m_pMainWnd = nullptr;

protected:
    int m_nExitCode = 0;

private:
    static CWinApp* s_pApp;
};

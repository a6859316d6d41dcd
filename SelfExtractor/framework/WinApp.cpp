#include "WinApp.h"

#include <cstdlib>

CWinApp* CWinApp::s_pApp = nullptr;

CWinApp::CWinApp()
{
    s_pApp = this;
}

CWinApp::~CWinApp()
{
    if (s_pApp == this) s_pApp = nullptr;
}

int CWinApp::Start(HINSTANCE hInstance)
{
    m_hInstance = hInstance;
    for (int i = 1; i < __argc; ++i) m_arguments.push_back(__argv[i]);
    if (!InitInstance()) return ExitInstance();
    return Run();
}

int CWinApp::Run()
{
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    m_nExitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

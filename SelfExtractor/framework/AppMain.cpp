// The program's start-up routine: hands over to the application object.
#include "SystemDlls.h"
#include "WinApp.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // Before anything can load a DLL: none from the program's own folder.
    RestrictDllSearch();
    CWinApp* app = CWinApp::GetApp();
    return app ? app->Start(hInstance) : 1;
}

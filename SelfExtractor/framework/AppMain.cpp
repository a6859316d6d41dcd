// The program's start-up routine: hands over to the application object.
#include "WinApp.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    CWinApp* app = CWinApp::GetApp();
    return app ? app->Start(hInstance) : 1;
}

// The program's start-up routine: hands over to the application object.
#include "SystemDlls.h"
#include "WinApp.h"

#include <cstdlib>
#include <exception>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // Before anything can load a DLL: none from the program's own folder.
    RestrictDllSearch();
    CWinApp* app = CWinApp::GetApp();
    return app ? app->Start(hInstance) : 1;
}

// The runtime's default terminate handler, which std::terminate falls back
// to, writes the escaping exception's type to the standard error stream and
// brings the C++ name demangler into the program for that. A windowed program
// has no such stream: this one ends the process as the default does, without
// the text. Defined here, the runtime's own is not linked in.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
}  // namespace __gnu_cxx

// The program's start-up: its entry point, which the system calls, and
// WinMain, which hands over to the application object.
//
// The entry point is the program's own rather than the C runtime's start-up
// code: the program needs none of that code's services (wildcard expansion,
// thread-local storage callbacks, pseudo-relocations of imported data,
// floating-point and exception handler set-up), which weigh about 8 KB.
#include "SystemDlls.h"
#include "WinApp.h"

#include <cstddef>
#include <cstdlib>
#include <exception>

extern "C" {
// msvcrt's parsing of the command line into __argc and __argv, as the C
// runtime's start-up code asks for it.
struct StartupInfo {
    int newMode;
};
int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards,
                          StartupInfo* info);
// The linker's lists of static constructors and destructors: -1, the
// functions, a null.
extern void (*__CTOR_LIST__[])();
extern void (*__DTOR_LIST__[])();
}

namespace {

void RunStaticDestructors()
{
    for (auto** destructor = __DTOR_LIST__ + 1; *destructor; ++destructor) (*destructor)();
}

// Runs the static constructors, the last first, and has exit run the static
// destructors of the list, the first first, as the runtime's __main does.
// (The compiler registers most destructors with atexit from a constructor.)
void RunStaticConstructors()
{
    std::size_t count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    for (; count > 0; --count) __CTOR_LIST__[count]();
    std::atexit(RunStaticDestructors);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    // Before anything can load a DLL: none from the program's own folder.
    RestrictDllSearch();
    CWinApp* app = CWinApp::GetApp();
    return app ? app->Start(hInstance) : 1;
}

// 32-bit Windows starts a program on a stack aligned to 4 bytes; code compiled
// to keep 16 (GCC's default) gets 16 from here on.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI ProgramEntry()
{
    int argc = 0;
    char** argv = nullptr;
    char** environment = nullptr;
    StartupInfo info{0};
    __getmainargs(&argc, &argv, &environment, 0, &info);
    RunStaticConstructors();
    // exit runs the static destructors, then ends the process with the code.
    std::exit(WinMain(::GetModuleHandleA(nullptr), nullptr, ::GetCommandLineA(), SW_SHOWDEFAULT));
}

// Static destructors go to msvcrt's table, which exit runs.
extern "C" int __cdecl atexit(void(__cdecl* function)(void))
{
    return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1;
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

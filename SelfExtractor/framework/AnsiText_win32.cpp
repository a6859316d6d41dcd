#include "AnsiText.h"

#include <windows.h>

// One call for every caller: a direct call of the system's function would
// be larger at each of them.
[[gnu::noinline]] const char* NextAnsiChar(const char* text)
{
    return ::CharNextA(text);
}

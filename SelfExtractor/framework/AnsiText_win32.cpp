#include "AnsiText.h"

#include <windows.h>

const char* NextAnsiChar(const char* text)
{
    return ::CharNextA(text);
}

#include "AnsiText.h"

const char* NextAnsiChar(const char* text)
{
    return *text ? text + 1 : text;
}

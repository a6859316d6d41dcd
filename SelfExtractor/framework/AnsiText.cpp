#include "AnsiText.h"

char* NextAnsiChar(char* text)
{
    return const_cast<char*>(NextAnsiChar(static_cast<const char*>(text)));
}

const char* LastAnsiChar(const char* text, char c)
{
    const char* last = nullptr;
    for (const char* p = text; *p; p = NextAnsiChar(p)) {
        if (*p == c) last = p;
    }
    return last;
}

char* LastAnsiChar(char* text, char c)
{
    return const_cast<char*>(LastAnsiChar(static_cast<const char*>(text), c));
}

const char* FirstAnsiChar(const char* text, char c)
{
    for (const char* p = text; *p; p = NextAnsiChar(p)) {
        if (*p == c) return p;
    }
    return nullptr;
}

const char* NameOf(const char* path)
{
    const char* backslash = LastAnsiChar(path, '\\');
    return backslash ? backslash + 1 : path;
}

CString FolderOf(const char* path)
{
    return CString(path, static_cast<std::size_t>(NameOf(path) - path));
}

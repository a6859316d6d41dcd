#include "EntryName.h"

#include "SfxFormat.h"
#include "framework/AnsiText.h"

#include <cctype>
#include <cstring>

namespace {

// The digits that may end COM and LPT device names: 0 to 9 and the
// superscripts one, two and three (code page 1252).
bool IsDeviceDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// A single-byte character that Windows does not allow in a file name.
bool IsForbiddenChar(unsigned char c)
{
    return c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

char FoldedLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsDeviceName(const CString& name)
{
    // The stem: the name up to its first dot, without the spaces that end it.
    const char* stem = name.c_str();
    std::size_t length = std::strcspn(stem, ".");
    while (length > 0 && stem[length - 1] == ' ') --length;
    if (length != 3 && length != 4) return false;
    char letters[4] = {};
    for (std::size_t i = 0; i < 3; ++i) letters[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[i])));
    if (length == 4)
        return (std::strcmp(letters, "COM") == 0 || std::strcmp(letters, "LPT") == 0) &&
               IsDeviceDigit(static_cast<unsigned char>(stem[3]));
    for (const char* device = "CONPRNAUXNUL"; *device; device += 3)
        if (std::strncmp(letters, device, 3) == 0) return true;
    return false;
}

bool IsPlainFileName(const CString& name)
{
    if (name.empty()) return false;
    // By character: the second byte of a double-byte character may be 0x5C
    // or 0x7C, and is then no backslash or bar.
    const char* last = nullptr;
    for (const char* p = name.c_str(); *p; p = NextAnsiChar(p)) {
        if (IsForbiddenChar(static_cast<unsigned char>(*p))) return false;
        last = p;
    }
    if (*last == '.' || *last == ' ') return false;
    return !IsDeviceName(name);
}

bool IsSameFileName(const char* p, const char* q)
{
    while (*p && *q) {
        const char* nextP = NextAnsiChar(p);
        const char* nextQ = NextAnsiChar(q);
        const bool single = nextP == p + 1 && nextQ == q + 1;
        if (single ? FoldedLetter(*p) != FoldedLetter(*q)
                   : nextP - p != nextQ - q || std::memcmp(p, q, static_cast<std::size_t>(nextP - p)) != 0)
            return false;
        p = nextP;
        q = nextQ;
    }
    return *p == *q;
}

CString PatchEntryName(const CString& target) { return target + SFX_PATCH_MARKER; }

bool IsPatchEntryName(const CString& name, CString& target)
{
    const std::size_t marker = sizeof SFX_PATCH_MARKER - 1;
    if (name.size() <= marker || std::strcmp(name.c_str() + name.size() - marker, SFX_PATCH_MARKER) != 0)
        return false;
    target = name.substr(0, name.size() - marker);
    return IsPlainFileName(target);
}

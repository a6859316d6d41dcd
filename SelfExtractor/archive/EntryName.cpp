#include "EntryName.h"

#include "framework/AnsiText.h"

#include <cctype>
#include <cstring>

namespace {

CString Upper(CString text)
{
    char* letters = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        letters[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(letters[i])));
    return text;
}

// The digits that may end COM and LPT device names: 0 to 9 and the
// superscripts one, two and three (code page 1252).
bool IsDeviceDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

}  // namespace

bool IsDeviceName(const CString& name)
{
    CString stem = Upper(name.substr(0, name.find('.')));
    stem.resize(stem.find_last_not_of(' ') + 1);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 &&
           (std::strncmp(stem.c_str(), "COM", 3) == 0 || std::strncmp(stem.c_str(), "LPT", 3) == 0) &&
           IsDeviceDigit(static_cast<unsigned char>(stem[3]));
}

bool IsPlainFileName(const CString& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    // By character: the second byte of a double-byte character may be 0x5C.
    for (const char* p = name.c_str(); *p; p = NextAnsiChar(p)) {
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    }
    return !IsDeviceName(name);
}

#include "EntryName.h"

#include "framework/AnsiText.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The digits that may end COM and LPT device names: 0 to 9 and the
// superscripts one, two and three (code page 1252).
bool IsDeviceDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// The device names are reserved whatever follows the first dot, and with
// trailing blanks before it.
bool IsDeviceName(const std::string& name)
{
    std::string stem = Upper(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           IsDeviceDigit(static_cast<unsigned char>(stem[3]));
}

}  // namespace

bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    // By character: the second byte of a double-byte character may be 0x5C.
    for (const char* p = name.c_str(); *p; p = NextAnsiChar(p)) {
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    }
    return !IsDeviceName(name);
}

#include "EntryName.h"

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

// The device names are reserved whatever follows the first dot, and with
// trailing blanks before it.
bool IsDeviceName(const CString& name)
{
    CString stem = Upper(name.substr(0, name.find('.')));
    stem.resize(stem.find_last_not_of(' ') + 1);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (std::strncmp(stem.c_str(), "COM", 3) == 0 || std::strncmp(stem.c_str(), "LPT", 3) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

bool IsPlainFileName(const CString& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c == ':') return false;
    }
    return !IsDeviceName(name);
}

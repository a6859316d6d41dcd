#include "FileRules.h"

#include "archive/EntryName.h"
#include "framework/AnsiText.h"
#include "update/UpdateJob.h"

#include <cctype>
#include <climits>
#include <cstring>

// By character: the second byte of a double-byte character stays as it is,
// even where it equals a capital letter.
char* LowerInPlace(char* text)
{
    for (char* p = text; *p; p = NextAnsiChar(p)) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return text;
}

void LowerFromLastDot(char* path)
{
    if (char* dot = LastAnsiChar(path, '.')) LowerInPlace(dot);
}

bool AppendText(char* buffer, std::size_t size, const char* text)
{
    const std::size_t used = std::strlen(buffer);
    const std::size_t added = std::strlen(text);
    if (used + added >= size) return false;
    std::memcpy(buffer + used, text, added + 1);
    return true;
}

bool AppendMappedName(const char* name, char* destination, std::size_t size)
{
    const std::size_t original = std::strlen(destination);
    auto fail = [&] {
        destination[original] = '\0';
        return false;
    };
    if (name[0] == '_') return AppendText(destination, size, name + 1);

    const char* underscore = FirstAnsiChar(name, '_');
    if (!underscore) return AppendText(destination, size, name);

    // The text before the first underscore, then, when more follows, a folder
    // separator and all of the rest.
    const std::size_t stemLength = static_cast<std::size_t>(underscore - name);
    if (original + stemLength >= size) return fail();
    std::memcpy(destination + original, name, stemLength);
    destination[original + stemLength] = '\0';
    if (underscore[1] == '\0') return true;
    if (!AppendText(destination, size, "\\") || !AppendText(destination, size, underscore + 1))
        return fail();
    return true;
}

void ReplaceExUnderscore(char* path)
{
    char* dot = std::strrchr(path, '.');
    if (!dot) return;
    char extension[5] = {};
    std::strncpy(extension, dot, 4);
    if (std::strlen(dot) == 4 && std::strcmp(LowerInPlace(extension), ".ex_") == 0)
        std::memcpy(dot, ".exe", 4);
}

UpdateFileKind ClassifyUpdateFile(const char* name, bool withDigitRules)
{
    if (std::strcmp(name, ".") == 0 || std::strncmp(name, "..", 2) == 0)
        return UpdateFileKind::DirectoryEntry;
    if (withDigitRules && name[0] == '3') return UpdateFileKind::SystemFile;
    if (withDigitRules && name[0] == '4') return UpdateFileKind::SystemFile4;
    if (std::strstr(name, ".language")) return UpdateFileKind::LanguageFile;
    if (std::strstr(name, ".pdsn")) return UpdateFileKind::DesignFile;
    return UpdateFileKind::OtherFile;
}

int32_t LeadingNumber(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

CString WithBackslash(CString folder)
{
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

CString InFolder(const char* folder, const char* name)
{
    CString path = WithBackslash(folder);
    path += name;
    return path;
}

const char* NameAfterLastBackslash(const char* path)
{
    const char* name = NameOf(path);
    return name != path ? name : nullptr;
}

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Byte by byte after the dot: a byte that equals one of the extension's
// ASCII characters is never a lead byte, so each one matched is a character
// of its own.
bool HasExtension(const char* name, const char* extension)
{
    const char* dot = LastAnsiChar(name, '.');
    if (!dot) return false;
    for (; *dot; ++dot, ++extension) {
        if (AsciiLower(*dot) != AsciiLower(*extension)) return false;
    }
    return *extension == '\0';
}

bool IsUpdateProgramPath(const char* path) { return HasExtension(path, ".exe"); }

namespace {

// The number of dots of a path component made only of dots and blanks, which
// the system reads as the folder itself (one dot or none) or as a parent (two
// or more); -1 for a component that holds anything else.
int DotsOfDotComponent(const char* begin, const char* end)
{
    int dots = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p == '.')
            ++dots;
        else if (*p != ' ')
            return -1;
    }
    return dots;
}

}  // namespace

bool IsDeleteLineInsideFolder(const char* line)
{
    if (line[0] == '\\' || line[0] == '/' || std::strchr(line, ':')) return false;
    bool namesSomething = false;
    for (const char* begin = line;;) {
        const char* end = begin + std::strcspn(begin, "\\/");
        const int dots = DotsOfDotComponent(begin, end);
        if (dots >= 2) return false;
        if (dots < 0) namesSomething = true;
        if (!*end) break;
        begin = end + 1;
    }
    return namesSomething;
}

bool PathNamesADevice(const char* path)
{
    const char* name = path;
    for (const char* p = path;; p = NextAnsiChar(p)) {
        if (*p != '\\' && *p != '\0') continue;
        if (IsDeviceName(CString(name, static_cast<std::size_t>(p - name)))) return true;
        if (*p == '\0') return false;
        name = p + 1;
    }
}

bool IsConsumedByInstaller(const char* name, const CArray<CString>& names)
{
    if (IsUpdateProgramPath(name) || HasExtension(name, ".xparams")) return true;
    const std::size_t length = std::strlen(name);
    if (!HasExtension(name, ".txt") || length >= UPDATE_PATH_SIZE) return false;
    char program[UPDATE_PATH_SIZE];  // the name with ".exe" for ".txt"
    std::memcpy(program, name, length - 3);
    std::memcpy(program + length - 3, "exe", 4);
    for (const CString& other : names)
        if (IsSameFileName(other.c_str(), program)) return true;
    return false;
}

// Splitting paths into folder and file name.
#pragma once

#include "String.h"

#include <filesystem>
#include <string>

// The part of path after its last folder separator; the whole path when it
// has none. Windows: the last backslash, found character by character in the
// ANSI code page (NameOf, AnsiText.h). POSIX: the last '/' or '\'.
CString FileNamePart(const CString& path);

// path as the standard library's file system functions take it. Windows: the
// text read in the ANSI code page, as the system's "A" functions read it (the
// library would read its bytes in a locale of its own, so a double-byte or
// other non-ASCII name would name no file). POSIX: the bytes as they are.
std::filesystem::path FileSystemPath(const std::string& path);

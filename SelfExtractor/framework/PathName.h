// Splitting paths into folder and file name.
#pragma once

#include "String.h"

// The part of path after its last folder separator; the whole path when it
// has none. Windows: the last backslash, found character by character in the
// ANSI code page so that a trail byte of a double-byte character is never
// taken for one. POSIX: the last '/' or '\'.
CString FileNamePart(const CString& path);

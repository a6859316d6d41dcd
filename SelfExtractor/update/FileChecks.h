// What the update workers ask of a file before they replace it.
#pragma once

#include <cstdint>

// Clears the read-only attribute of path. False when its attributes cannot be
// read (no such file); otherwise whether the change succeeded or was not
// needed.
bool ClearReadOnly(const char* path);

// The fourth component d of the file's version a.b.c.d (the low 16 bits of
// the least significant file-version word of its fixed version information);
// 0 when the file does not exist or carries no version information. A file
// that does not begin with "MZ" is no executable image and is answered 0
// without the system's version query.
uint16_t GetFileVersionNumber(const char* path);

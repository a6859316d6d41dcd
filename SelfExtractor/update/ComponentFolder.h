// The folder of an installed product's component as the Windows Installer
// reports it. The design files lookup and the update workers share its two
// rules: only the install states "local" (3) and "broken" (0) count as found,
// and the folder is the reported path cut just after its last backslash.
#pragma once

#include <cstdint>

// True for INSTALLSTATE_LOCAL (3) and INSTALLSTATE_BROKEN (0), false for
// every other install state.
bool IsComponentFound(int installState);

// Ends path just after its last backslash, so that a file's path becomes its
// folder with the trailing backslash. A path without a backslash stays whole.
// Walks the text character by character in the ANSI code page, so a trail
// byte of a double-byte character is never taken for a backslash.
void CutAfterLastBackslash(char* path);

// Asks the Installer (MsiGetComponentPathA, with size as the count) for the
// path of componentCode in productCode into buffer, which must not be null.
// Returns true when the component is found: buffer then holds its folder, cut
// as above. Returns false for any other answer, a path longer than size - 1
// characters included: the first size bytes of buffer are then zero.
bool QueryComponentFolder(const char* productCode, const char* componentCode,
                          char* buffer, uint32_t size);

// Which directory names may become files in the output folder.
#pragma once

#include "framework/String.h"

// True when name is a plain file name that stays inside the folder it is
// joined to: not empty, not "." or "..", no '/', '\' or ':' character, and
// not a Windows device name (CON, PRN, AUX, NUL, COM0 to COM9 and COM with a
// superscript 1, 2 or 3, the same for LPT; with or without an extension, in
// any case). The Windows builds read the name by character in the ANSI code
// page, so the second byte of a double-byte character is no separator.
bool IsPlainFileName(const CString& name);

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

// True when name is a Windows device name as above (CON, PRN, AUX, NUL, COM
// and LPT with their digits), whatever follows its first dot and with blanks
// before that dot, in any case: a path that ends in such a name opens the
// device, whatever folder precedes it.
bool IsDeviceName(const CString& name);

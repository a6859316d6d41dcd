// Which directory names may become files in the output folder.
#pragma once

#include "framework/String.h"

// True when name is a plain file name that stays inside the folder it is
// joined to: not empty, not "." or "..", no '/', '\' or ':', and not a
// Windows device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with
// or without an extension, in any case).
bool IsPlainFileName(const CString& name);

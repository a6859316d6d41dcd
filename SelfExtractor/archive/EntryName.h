// Which directory names may become files in the output folder.
#pragma once

#include "framework/String.h"

// True when name is a file name that Windows can create inside the folder it
// is joined to: not empty; no character that Windows forbids in file names
// ('<', '>', ':', '"', '/', '\', '|', '?', '*' and the control characters 1
// to 31); not ending in a dot or a space (Windows would drop them, which also
// rules out "." and ".."); and no device name (see IsDeviceName). The Windows
// builds read the name by character in the ANSI code page, so the second byte
// of a double-byte character is never taken for one of those characters.
bool IsPlainFileName(const CString& name);

// True when name is a Windows device name: CON, PRN, AUX, NUL, COM0 to COM9
// and COM with a superscript 1, 2 or 3 (code page 1252), the same for LPT;
// with or without an extension, with blanks before the first dot, in any
// case. Such a name opens the device wherever it is joined to a folder.
bool IsDeviceName(const CString& name);

// True when Windows takes a and b for the same file name: equal once the
// letters A to Z are folded to lower case. The Windows builds compare by
// character in the ANSI code page, so the second bytes of two double-byte
// characters are compared as they are.
bool IsSameFileName(const char* a, const char* b);
inline bool IsSameFileName(const CString& a, const CString& b) { return IsSameFileName(a.c_str(), b.c_str()); }

// The directory name of a patch entry that makes the file target (see
// SFX_PATCH_MARKER in SfxFormat.h).
CString PatchEntryName(const CString& target);

// True when name is a patch entry's directory name whose target is a plain
// file name; target receives that name.
bool IsPatchEntryName(const CString& name, CString& target);

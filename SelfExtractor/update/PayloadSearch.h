// Searches of the unpacked payload's folder for its files of one kind, told
// by the extension of their own names (HasExtension, FileRules.h). The
// pattern alone does not tell: on a volume with 8.3 short names the system
// matches "*.exe" against those too, and finds "Tool.exe_" (short name
// "TOOL~1.EXE"), a file that the copy pass places as "Tool.exe".
#pragma once

#include "framework/FileFind.h"

// Starts find on the entries of folder (given with its trailing backslash)
// whose names end with extension (".exe"), standing at the first. False when
// there is none.
bool FindFirstWithExtension(CFileFind& find, const char* folder, const char* extension);

// Moves find to the next entry whose name ends with extension; false after
// the last.
bool FindNextWithExtension(CFileFind& find, const char* extension);

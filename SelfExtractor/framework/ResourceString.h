// Texts from the program's string table.
#pragma once

#include "String.h"

// Loads string nID, converted to the thread's ANSI code page, into text.
// False, and text unchanged, when the table has no such string or it is empty.
bool LoadResourceString(CString& text, unsigned nID);

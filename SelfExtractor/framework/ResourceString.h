// Texts from the program's string table.
#pragma once

#include <string>

// Loads string nID, converted to the thread's ANSI code page, into text.
// False, and text unchanged, when the table has no such string or it is empty.
bool LoadResourceString(std::string& text, unsigned nID);

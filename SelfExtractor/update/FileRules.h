// The rules by which an unpacked file's name decides where it goes in the
// host product. Plain text work on fixed buffers: nothing here touches a file.
// Names are read by character in the ANSI code page (framework/AnsiText.h):
// the second byte of a double-byte character is never taken for a backslash,
// an underscore or a capital letter.
#pragma once

#include "framework/Array.h"
#include "framework/String.h"

#include <cstddef>
#include <cstdint>

// Folds the letters A to Z of text to a to z, in place; other characters stay.
// Returns text.
char* LowerInPlace(char* text);

// Folds, in place, the text of path from its last dot to its end (normally
// the extension). A path without a dot stays as it is.
void LowerFromLastDot(char* path);

// Appends text to the NUL-terminated contents of buffer (size bytes). Returns
// false, with buffer unchanged, when the result would not fit.
bool AppendText(char* buffer, std::size_t size, const char* text);

// Appends the destination name of a file in the update folder: a leading
// underscore is dropped; otherwise the first underscore followed by at least
// one character becomes a folder separator ("a_b_c.dat" -> "a\b_c.dat"); a
// trailing underscore is dropped ("abc_" -> "abc"). Returns false, with
// destination unchanged, when the result does not fit in size bytes.
bool AppendMappedName(const char* name, char* destination, std::size_t size);

// Replaces a final extension ".ex_" (any case) of path by ".exe"; other
// paths, and paths without a dot, stay as they are. Applied to a name before
// its underscores are mapped, so that the extension's underscore survives.
void ReplaceExUnderscore(char* path);

// What a file is, told from its name, in the order the tests are made.
enum class UpdateFileKind {
    DirectoryEntry,  // "." or a name beginning with ".."
    SystemFile,      // first character '3': goes to "System\"
    SystemFile4,     // first character '4': goes to "System.4\"
    LanguageFile,    // contains ".language"
    DesignFile,      // contains ".pdsn"
    OtherFile,
};

// The kind of name; the digit rules apply only when withDigitRules is set.
// The type tests read the name as it stands, so the caller folds it first.
UpdateFileKind ClassifyUpdateFile(const char* name, bool withDigitRules);

// The required version's number: leading white space skipped, an optional
// sign, then decimal digits up to the first other character; 0 when there
// are no digits. Values beyond 32 bits saturate.
int32_t LeadingNumber(const char* text);

// folder with one backslash at its end: appended unless it ends with one.
CString WithBackslash(CString folder);
// The path of name in folder: folder with one backslash at its end, then name.
CString InFolder(const char* folder, const char* name);

// The name part of a path: the text after its last backslash (NameOf,
// framework/AnsiText.h), or null when the path holds none.
const char* NameAfterLastBackslash(const char* path);

// True when the text of name from its last dot to its end is extension (an
// ASCII text with its dot: ".exe", ".xparams") in any mix of case. A name
// without a dot has none. The test of a file's own (long) name: a directory
// search for "*.exe" also finds "Tool.exe_" by its short name "TOOL~1.EXE",
// which this refuses.
bool HasExtension(const char* name, const char* extension);

// HasExtension(path, ".exe"): the file is an update program.
bool IsUpdateProgramPath(const char* path);

// True when a delete-list line names something inside the folder it is
// joined to: not empty or blank, not rooted ('\' or '/' first), no drive or
// stream (':'), and no component made of dots and blanks that holds two dots
// or more ("..", "...", ". ."), nor a line made only of "." components.
// Wildcards and subfolders are allowed.
bool IsDeleteLineInsideFolder(const char* line);

// True when a name of path (any text between its backslashes, the drive
// excepted) is a Windows device name (archive/EntryName.h): writing there
// would write to the device, not into a file.
bool PathNamesADevice(const char* path);

// True when the installer consumes the payload file name itself instead of
// placing it into the product: an update program (".exe"), the parameter
// file of one (its name with ".txt" for ".exe", when names holds that
// program), or a delete list (".xparams"). names are the payload's files
// (the files that its entries make), name among them; letter case aside, as
// Windows compares file names.
bool IsConsumedByInstaller(const char* name, const CArray<CString>& names);

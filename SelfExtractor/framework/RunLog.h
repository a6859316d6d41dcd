// The run's log: plain-text lines, each with a local timestamp, appended to a
// file that the command line names. Without an open log every call does
// nothing, so the program logs unconditionally. Safe from any thread.
#pragma once

#include "framework/String.h"

// Opens path for appending (creating it if needed); false, and no log, when
// it cannot be opened or is not a plain file: a symbolic link, junction or
// mount point in its last component is opened itself and refused, not
// followed; a file with more than one hard link is refused.
bool OpenRunLog(const CString& path);
// Whether what the log's path opened, with these attributes and this number
// of hard links, is a plain file: no reparse point, no folder, no second
// name.
bool IsPlainLogFile(unsigned long attributes, unsigned long links);
void CloseRunLog();
// Appends one line, formatted as printf does; a line feed ends it.
void RunLog(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

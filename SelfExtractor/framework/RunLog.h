// The run's log: plain-text lines, each with a local timestamp, appended to a
// file that the command line names. Without an open log every call does
// nothing, so the program logs unconditionally. Safe from any thread.
#pragma once

#include "framework/String.h"

// Opens path for appending (creating it if needed); false, and no log, when
// it cannot be opened or is not a plain file: a symbolic link, junction or
// mount point in its last component is opened itself and refused, not
// followed.
bool OpenRunLog(const CString& path);
// Whether the attributes of what the log's path opened are those of a plain
// file: no reparse point, no folder.
bool IsPlainLogFile(unsigned long attributes);
void CloseRunLog();
// Appends one line, formatted as printf does; a line feed ends it.
void RunLog(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

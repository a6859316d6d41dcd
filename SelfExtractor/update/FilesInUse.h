// Files that another program holds while the update wants to replace them.
#pragma once

#include "framework/String.h"

// What to do with a file that is in use.
enum class InUseAnswer {
    Retry,       // look again (the user closed the program)
    ReplaceNow,  // move it aside and replace it; a restart finishes the update
    Cancel,      // stop the update and undo it
};

// Asked, on the thread that replaces the file, when a file to be replaced is
// in use.
class CFileInUseHandler {
public:
    virtual InUseAnswer FileInUse(const char* path) = 0;

protected:
    ~CFileInUseHandler() = default;
};

// The names of the applications that hold path, one a line, as the system's
// Restart Manager reports them; empty when it knows none (or is missing).
CString ApplicationsUsing(const char* path);

// A folder that did not exist before, made for one run: one that exists
// already may hold what someone else put there, which the run would then
// take for its own.
#pragma once

#include <windows.h>

// Room for a drawn folder name with its end.
const int FRESH_NAME_SIZE = 32;

// Writes a folder name drawn at random into name (FRESH_NAME_SIZE
// characters); false when none could be drawn.
typedef bool (*DrawFolderName)(char* name);

// Makes a folder under parent (a path ending in its backslash, shorter than
// MAX_PATH) named by drawName, one that did not exist before: a name that is
// taken is drawn again, up to draws names in all. The folder is made in one
// call with security (the default security when null). Its path goes to
// folder (MAX_PATH + FRESH_NAME_SIZE characters). False, folder empty, when
// no folder was made: no name could be drawn, the system refused for another
// reason than a taken name (a missing parent, a path too long, a security
// that it refuses), or every name drawn was taken.
bool CreateFreshFolder(const char* parent, DrawFolderName drawName, int draws, SECURITY_ATTRIBUTES* security,
                       char* folder);

// The update workers: thread routines that place one unpacked file into the
// installed host product and report exactly one result to the dialog.
#pragma once

#include <windows.h>

class CProductFolders;
class CUndoJournal;

// Places the job's file into the update component's folder by its name:
// "System\" for a leading 3, "System.4\" for a leading 4 (the digit dropped),
// "languages\" for language files, the design files folder for design files,
// otherwise the name with its first underscore as a folder separator;
// ".ex_" becomes ".exe". Checks the version numbers before it copies; a
// newer installed file that it keeps is logged with both numbers and noted
// in the job (bKeptNewer).
// Reports UPDATE_RESULT_DONE (also for "." and ".."), UPDATE_RESULT_FAILED
// (required version not met, no backslash in the path, a destination of 260
// characters or more, a destination that names a device, a copy that fails)
// or UPDATE_RESULT_NOT_APPLIED (product or component missing, a newer file
// installed). Every file is placed through the job's journal when it has
// one. param is the UpdateJob.
DWORD WINAPI InstallUpdateFile(LPVOID param);

// Places only language files ("languages\" of the design-file component's
// folder) and design files; every other file is skipped. No version test and
// no extension change. Reports as InstallUpdateFile does.
DWORD WINAPI InstallDesignFile(LPVOID param);

// Copies sourcePath into the design files folder of productCode, over an
// existing file that is not read-only, through journal when there is one.
// False when the copy fails or its path does not fit 259 characters; true
// when it succeeds and, with nothing copied, when the product has no design
// files folder.
bool CopyDesignFile(const char* productCode, const char* sourcePath, CUndoJournal* journal = nullptr);

// The path (UPDATE_PATH_SIZE) at which the worker (InstallDesignFile when
// designFilesOnly, else InstallUpdateFile) would place the unpacked file,
// asking product instead of the Installer; false when it would place nothing
// there. The version test is not made: a planned file may still be found not
// to apply.
bool PlannedDestination(const char* file, bool designFilesOnly, CProductFolders& product, char* destination);

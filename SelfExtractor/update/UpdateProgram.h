// Running one update program of the payload on an update thread.
#pragma once

#include "framework/String.h"

#include <windows.h>

// The folder, inside the folder that holds the update programs, in which
// they run: made empty for them before the first one starts, and read by no
// pass.
extern const char UPDATE_PROGRAM_FOLDER[];

// Thread routine on an UpdateJob (param). When the job names a product it
// must be installed (else UPDATE_RESULT_NOT_APPLIED, and the job's copy flags
// are cleared) and, when the job requires a version, the installed version
// must contain that text (else UPDATE_RESULT_FAILED). Then runs szFile with
// the command line "<szFile>" followed by the argument slots up to the first
// empty one, joined by single blanks, in UPDATE_PROGRAM_FOLDER beside it,
// waits for its end and reports by its exit code: 0 UPDATE_RESULT_DONE; 3010
// and 1641 (succeeded, a restart needed) UPDATE_RESULT_DONE with
// bRestartRequired; 1602 (the user cancelled) UPDATE_RESULT_FAILED and no copy
// pass; any other code, or a program that cannot be started,
// UPDATE_RESULT_NOT_APPLIED with bProgramFailed, and no copy pass unless the
// parameter file said ?E. nExitCode keeps the code.
DWORD WINAPI RunUpdateProgram(LPVOID param);

// Starts program with exactly commandLine in currentFolder (null: the
// caller's), waits for its end and returns its exit code; -1 when it cannot be
// started.
int RunProgramAndWait(const char* program, const CString& commandLine,
                      const char* currentFolder = nullptr);

// The record handed to every update thread, and the message by which the
// thread reports its one result to the dialog.
#pragma once

#include "framework/Array.h"
#include "framework/String.h"

#ifdef _WIN32
#include <windows.h>
#else
using HWND = void*;
#endif

// Sent (never posted) by an update thread to its job's hWndNotify as its last
// act: wParam the result, lParam the job's address. The number is that of
// DM_SETDEFID on a dialog, so the dialog takes only messages that carry one
// of its jobs as reports and leaves the others to the dialog manager.
const unsigned WM_UPDATE_RESULT = 0x0400 + 1;  // WM_USER + 1

enum UpdateResult {
    UPDATE_RESULT_DONE = 1,         // the update was applied
    UPDATE_RESULT_FAILED = 0,       // the update failed
    UPDATE_RESULT_NOT_APPLIED = -1, // product or component missing, program refused, or newer installed
};

const int UPDATE_MAX_ARGS = 5;
const int UPDATE_PATH_SIZE = 260;          // 259 characters and the NUL
const int UPDATE_PRODUCT_CODE_SIZE = 40;
const int UPDATE_VERSION_SIZE = 128;

class CProductFolders;
class CUndoJournal;

// Lines of a delete list, each at most 259 characters.
using DeleteList = CArray<CString>;

// One file handed to an update thread. Made with every text empty, every flag
// false and every number zero by the pass that handles the file, filled
// before the thread starts and destroyed by that pass after the wait.
struct UpdateJob {
    HWND hWndNotify = nullptr;                       // receives WM_UPDATE_RESULT
    char szFile[UPDATE_PATH_SIZE] = {};              // folder, backslash, file name
    char szArgs[UPDATE_MAX_ARGS][UPDATE_PATH_SIZE] = {};  // program arguments; the first empty one ends them
    char szProductCode[UPDATE_PRODUCT_CODE_SIZE] = {};    // product concerned; empty = none
    char szVersion[UPDATE_VERSION_SIZE] = {};        // required version text; empty = none
    bool bSkipCopy = false;          // no copy pass after this update program
    bool bSkipCopyOnError = false;   // a failing program also sets bSkipCopy
    bool bDesignFilesOnly = false;   // the copy pass places only language and design files
    bool bHasDeleteList = false;     // the parameter file holds a delete list
    int nDeleteCount = 0;            // delete-list lines read
    DeleteList* pDeleteList = nullptr;  // the list built for this job; the dialog owns it
    CString strNote;                 // free text of the update; nothing reads it
    bool bProductMissing = false;    // the product named is not installed: the report lowers the tally
    int nExitCode = 0;               // the update program's exit code; -1 when it could not be started
    bool bProgramFailed = false;     // the program ended with a code other than success and 1602
    bool bRestartRequired = false;   // the program succeeded and asks for a restart (3010, 1641)
    bool bKeptNewer = false;         // the copy pass's version test kept the installed file, a newer one
    CUndoJournal* pJournal = nullptr;  // the copy pass's record of changes; null: files are copied over
    CProductFolders* pProduct = nullptr;  // the copy pass's answers of the Installer; null: the worker asks
};

/*
 * Decides where a run's journal lives, how its folder is secured and which registry hive names it;
 * a single elevation check settles all three, so they cannot disagree.
 */
#include "RunFolder.h"

#include "framework/Security.h"
#include "update/FileRules.h"
#include "update/InstallerKey.h"

const char ADMINS_ONLY_FOLDER_SDDL[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

CString TempFolderParent(bool elevated)
{
    char folder[MAX_PATH];
    if (!elevated) {
        const DWORD length = ::GetTempPathA(MAX_PATH, folder);
        // On success the length leaves out the terminator; a buffer too small returns the size
        // needed instead, so at MAX_PATH or more folder holds no usable path.
        return length == 0 || length >= MAX_PATH ? CString() : CString(folder, length);
    }
    // The system's own Windows directory, also under a terminal server.
    const UINT length = ::GetSystemWindowsDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return CString();
    const CString parent = InFolder(folder, "Temp\\");
    return parent.size() < MAX_PATH ? parent : CString();
}

// J12 (update/UndoJournal.h).
JournalPlace RunJournalPlace()
{
    const bool elevated = IsProcessElevated();
    JournalPlace place;
    place.parent = TempFolderParent(elevated);
    place.folderSddl = elevated ? ADMINS_ONLY_FOLDER_SDDL : nullptr;
    place.hive = InstallerHive(elevated);
    return place;
}

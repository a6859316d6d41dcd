// Where a run keeps its files: the parent of its temporary folder and of its
// journal, and the security of both.
//
// An elevated run starts the programs it unpacks as administrator. Had it
// unpacked them with the user's rights, any program of the user could
// replace them, add its own or put a link in the folder's place between the
// unpacking and the start. So an elevated run unpacks into a folder that only
// administrators can change, under a parent where ordinary users cannot
// delete or rename what others made. A run that is not elevated has no such
// boundary to keep and uses the user's temporary directory.
#pragma once

#include "framework/String.h"
#include "update/UndoJournal.h"

// The elevated run's folder: owned by Administrators, with a DACL that keeps
// nothing of its parent's and grants full control to SYSTEM and to
// Administrators alone, passed on to every file and folder made inside.
extern const char ADMINS_ONLY_FOLDER_SDDL[];

// The directory under which the run's folder is made, ending in a backslash;
// empty when the system cannot tell it or the path does not fit. elevated:
// the Windows temporary folder of the system's Windows directory (not taken
// from the environment, which the user sets); otherwise the user's temporary
// directory as the system reports it.
CString TempFolderParent(bool elevated);

// The journal's place follows the run's folder: only administrators' for an
// elevated run, named in the machine's registry.
JournalPlace RunJournalPlace();

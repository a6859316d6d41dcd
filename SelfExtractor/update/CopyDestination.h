// Where the copy pass places each file of the payload, told from its name
// alone, and the payloads in which two files would be placed as one. The
// update workers place by the same rule that the installer and the packer
// check payloads with. Plain text work: nothing here touches a file or asks
// the Windows Installer.
#pragma once

#include "framework/Array.h"
#include "framework/String.h"
#include "update/UpdateJob.h"

#include <cstddef>

// The copy pass's two ways of placing files: every file (InstallUpdateFile),
// or only language and design files (InstallDesignFile), which the update
// programs' parameter files choose while the installer runs.
enum class CopyPassMode { AllFiles, DesignFilesOnly };

// A file's place in the host product: the component whose folder receives
// it (UPDATE_FILE_COMPONENT, DESIGN_WORKER_COMPONENT or
// DESIGN_FILES_FOLDER_COMPONENT of update/ProductCodes.h) and its path
// inside that folder.
struct CopyDestination {
    const char* component = nullptr;   // null: the file is not placed
    char path[UPDATE_PATH_SIZE] = {};  // below the component's folder, no backslash first
};

// The destination in mode of file, a path whose name is the text after its
// last backslash (the whole text when it has none). First folds file in
// place from its last dot, as the workers fold their job's path, unless its
// name is a directory entry or, with AllFiles, a system file (first
// character 3 or 4). Then, with AllFiles: a system file goes to "System\" or
// "System.4\" without its digit, a language file to "languages\", both below
// UPDATE_FILE_COMPONENT; a design file to DESIGN_FILES_FOLDER_COMPONENT
// under its name; any other by AppendMappedName below UPDATE_FILE_COMPONENT;
// ".ex_" becomes ".exe" for all but design files. With DesignFilesOnly a language
// file goes to "languages\" below DESIGN_WORKER_COMPONENT, a design file as
// with AllFiles, nothing else is placed; no ".ex_" change. Directory
// entries are not placed. Returns false, with no component, when the path
// would not fit UPDATE_PATH_SIZE; true otherwise.
bool FindCopyDestination(char* file, CopyPassMode mode, CopyDestination& destination);

// Two files of a payload that the copy pass would place at the same place:
// indexes first < second of the entry names given, the mode in which they
// meet and that place.
struct SharedDestination {
    std::size_t first = 0;
    std::size_t second = 0;
    CopyPassMode mode = CopyPassMode::AllFiles;
    CopyDestination destination;
};

// True, with shared filled, when two of entryNames (an archive directory's
// names; a patch entry stands for the file it makes) would be placed, in
// either mode, at paths of one component that Windows takes for the same
// file (IsSameFileName): one would overwrite the other. Files that the
// installer consumes (IsConsumedByInstaller) and files not placed do not
// count. False when every placed file has a place of its own.
bool FindSharedDestination(const CArray<CString>& entryNames, SharedDestination& shared);

#include "UpdateWorkers.h"

#include "framework/RunLog.h"
#include "update/ComponentFolder.h"
#include "update/FileChecks.h"
#include "update/FileRules.h"
#include "update/ProductLookup.h"
#include "update/UpdateJob.h"
#include "update/UndoJournal.h"
#include "update/UpdateReport.h"

#include <cstring>

namespace {

// The folder of component in the job's product, ending in a backslash.
bool FindComponentFolder(const UpdateJob& job, const char* component, char* folder)
{
    return IsProductInstalled(job.szProductCode) &&
           QueryComponentFolder(job.szProductCode, component, folder, UPDATE_PATH_SIZE);
}

bool AppendSubfolderAndName(char* destination, const char* subfolder, const char* name)
{
    const std::size_t original = std::strlen(destination);
    if (AppendText(destination, UPDATE_PATH_SIZE, subfolder) &&
        AppendText(destination, UPDATE_PATH_SIZE, name))
        return true;
    destination[original] = '\0';
    return false;
}

// The kind of the file: the digit rules on the name as it came, the type
// tests after the job's path has been folded from its last dot.
UpdateFileKind ClassifyAndFold(UpdateJob& job, const char* name)
{
    const UpdateFileKind kind = ClassifyUpdateFile(name, true);
    if (kind == UpdateFileKind::DirectoryEntry || kind == UpdateFileKind::SystemFile ||
        kind == UpdateFileKind::SystemFile4)
        return kind;
    LowerFromLastDot(job.szFile);  // name points into szFile and sees the folding
    return ClassifyUpdateFile(name, false);
}

// Appends the place of a file of the given kind inside the component folder;
// false when it does not fit.
bool AppendDestination(UpdateFileKind kind, const char* name, char* destination)
{
    switch (kind) {
    case UpdateFileKind::SystemFile:
        return AppendSubfolderAndName(destination, "System\\", name + 1);
    case UpdateFileKind::SystemFile4:
        return AppendSubfolderAndName(destination, "System.4\\", name + 1);
    case UpdateFileKind::LanguageFile:
        return AppendSubfolderAndName(destination, "languages\\", name);
    default:
        return AppendMappedName(name, destination, UPDATE_PATH_SIZE);
    }
}

// UPDATE_RESULT_DONE when the file may be copied over destination, otherwise
// the result to report.
int CheckVersions(const UpdateJob& job, const char* destination)
{
    const uint16_t update = GetFileVersionNumber(job.szFile);
    if (update == 0) return UPDATE_RESULT_DONE;
    const uint16_t installed = GetFileVersionNumber(destination);
    if (std::strlen(job.szVersion) >= 3) {
        const int32_t required = LeadingNumber(job.szVersion);
        return (required != 0 && required != installed) ? UPDATE_RESULT_FAILED : UPDATE_RESULT_DONE;
    }
    return installed > update ? UPDATE_RESULT_NOT_APPLIED : UPDATE_RESULT_DONE;
}

// Copies source over destination; through the journal, which keeps the
// replaced file for an undo, when there is one. A destination with a device
// name among its names would be the device, which takes any copy and keeps
// nothing: it is refused. A read-only destination is replaced only with
// clearReadOnly. A copy that fails (file in use, folder missing, access
// denied) leaves the product's old file. False for any of these: the update
// failed.
bool PlaceFile(const char* source, const char* destination, bool clearReadOnly, CUndoJournal* journal)
{
    RunLog("placing %s as %s", source, destination);
    if (PathNamesADevice(destination)) {
        RunLog("refused %s: it names a device", destination);
        return false;
    }
    const DWORD attributes = ::GetFileAttributesA(destination);
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !clearReadOnly) return false;
    if (journal) return journal->Replace(source, destination);  // the old file keeps its attributes
    if (readOnly) ClearReadOnly(destination);
    return ::CopyFileA(source, destination, FALSE) != FALSE;
}

int CopyOver(const UpdateJob& job, const char* destination)
{
    return PlaceFile(job.szFile, destination, true, job.pJournal) ? UPDATE_RESULT_DONE : UPDATE_RESULT_FAILED;
}

// The component folder of the job's product into destination and the name
// of the job's file; UPDATE_RESULT_DONE when both are there, else the result
// to report.
int LocateJob(const UpdateJob& job, const char* component, char* destination, const char*& name)
{
    if (!FindComponentFolder(job, component, destination)) return UPDATE_RESULT_NOT_APPLIED;
    name = NameAfterLastBackslash(job.szFile);
    return name ? UPDATE_RESULT_DONE : UPDATE_RESULT_FAILED;
}

int PlaceUpdateFile(UpdateJob& job)
{
    char destination[UPDATE_PATH_SIZE] = {};
    const char* name = nullptr;
    const int located = LocateJob(job, UPDATE_FILE_COMPONENT, destination, name);
    if (located != UPDATE_RESULT_DONE) return located;

    const UpdateFileKind kind = ClassifyAndFold(job, name);
    if (kind == UpdateFileKind::DirectoryEntry) return UPDATE_RESULT_DONE;
    if (kind == UpdateFileKind::DesignFile)
        return CopyDesignFile(job.szProductCode, job.szFile, job.pJournal) ? UPDATE_RESULT_DONE
                                                                            : UPDATE_RESULT_FAILED;
    // ".ex_" becomes ".exe" before the underscore rule, which would take the
    // extension's underscore for a trailing one.
    char placedName[UPDATE_PATH_SIZE];
    std::strcpy(placedName, name);
    ReplaceExUnderscore(placedName);
    if (!AppendDestination(kind, placedName, destination)) return UPDATE_RESULT_FAILED;
    const int verdict = CheckVersions(job, destination);
    if (verdict != UPDATE_RESULT_DONE) return verdict;
    return CopyOver(job, destination);
}

int PlaceDesignFile(UpdateJob& job)
{
    char destination[UPDATE_PATH_SIZE] = {};
    const char* name = nullptr;
    const int located = LocateJob(job, DESIGN_FILE_COMPONENT, destination, name);
    if (located != UPDATE_RESULT_DONE) return located;
    if (ClassifyUpdateFile(name, false) == UpdateFileKind::DirectoryEntry) return UPDATE_RESULT_DONE;

    LowerFromLastDot(job.szFile);
    switch (ClassifyUpdateFile(name, false)) {
    case UpdateFileKind::LanguageFile:
        if (!AppendDestination(UpdateFileKind::LanguageFile, name, destination))
            return UPDATE_RESULT_FAILED;
        return CopyOver(job, destination);
    case UpdateFileKind::DesignFile:
        return CopyDesignFile(job.szProductCode, job.szFile, job.pJournal) ? UPDATE_RESULT_DONE
                                                                            : UPDATE_RESULT_FAILED;
    default:
        return UPDATE_RESULT_DONE;  // neither language nor design file: this worker places nothing
    }
}

}  // namespace

DWORD WINAPI InstallUpdateFile(LPVOID param)
{
    UpdateJob& job = *static_cast<UpdateJob*>(param);
    return ReportUpdateResult(job, PlaceUpdateFile(job));
}

DWORD WINAPI InstallDesignFile(LPVOID param)
{
    UpdateJob& job = *static_cast<UpdateJob*>(param);
    return ReportUpdateResult(job, PlaceDesignFile(job));
}

bool CopyDesignFile(const char* productCode, const char* sourcePath, CUndoJournal* journal)
{
    char destination[UPDATE_PATH_SIZE] = {};
    if (!QueryComponentFolder(productCode, DESIGN_FILES_COMPONENT, destination, UPDATE_PATH_SIZE))
        return true;  // a product without design files has nothing to replace
    const char* name = NameAfterLastBackslash(sourcePath);
    if (!AppendText(destination, UPDATE_PATH_SIZE, name ? name : sourcePath)) return false;
    // The read-only attribute of an installed design file is kept: such a
    // file is not replaced, and the copy fails.
    return PlaceFile(sourcePath, destination, false, journal);
}

#include "UpdateWorkers.h"

#include "framework/AnsiText.h"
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

// Where a job's file goes, found without touching the product.
struct Placement {
    int result = UPDATE_RESULT_DONE;          // not DONE: reported as it is, nothing placed
    char destination[UPDATE_PATH_SIZE] = {};  // empty: nothing to place
    bool versioned = false;                   // the version numbers decide first
    bool designFile = false;                  // placed by CopyDesignFile
};

Placement Outcome(int result)
{
    Placement placement;
    placement.result = result;
    return placement;
}

Placement DesignFilePlacement()
{
    Placement placement;
    placement.designFile = true;
    return placement;
}

// A design file's place in the product's design files folder into
// destination; empty when the product has no such folder. False when the
// path does not fit.
bool DesignFileDestination(CProductFolders& product, const char* sourcePath, char* destination)
{
    if (!product.ComponentFolder(DESIGN_FILES_COMPONENT, destination)) return true;
    return AppendText(destination, UPDATE_PATH_SIZE, NameOf(sourcePath));
}

// The component folder of the job's product into destination and the name
// of the job's file; UPDATE_RESULT_DONE when both are there, else the result
// to report.
int LocateJob(const UpdateJob& job, CProductFolders& product, const char* component, char* destination,
              const char*& name)
{
    if (!product.ProductInstalled() || !product.ComponentFolder(component, destination))
        return UPDATE_RESULT_NOT_APPLIED;
    name = NameAfterLastBackslash(job.szFile);
    return name ? UPDATE_RESULT_DONE : UPDATE_RESULT_FAILED;
}

Placement LocateUpdateFile(UpdateJob& job, CProductFolders& product)
{
    Placement placement;
    const char* name = nullptr;
    const int located = LocateJob(job, product, UPDATE_FILE_COMPONENT, placement.destination, name);
    if (located != UPDATE_RESULT_DONE) return Outcome(located);

    const UpdateFileKind kind = ClassifyAndFold(job, name);
    if (kind == UpdateFileKind::DirectoryEntry) return Outcome(UPDATE_RESULT_DONE);
    if (kind == UpdateFileKind::DesignFile) return DesignFilePlacement();
    // ".ex_" becomes ".exe" before the underscore rule, which would take the
    // extension's underscore for a trailing one.
    char placedName[UPDATE_PATH_SIZE];
    std::strcpy(placedName, name);
    ReplaceExUnderscore(placedName);
    if (!AppendDestination(kind, placedName, placement.destination)) return Outcome(UPDATE_RESULT_FAILED);
    placement.versioned = true;
    return placement;
}

Placement LocateDesignFile(UpdateJob& job, CProductFolders& product)
{
    Placement placement;
    const char* name = nullptr;
    const int located = LocateJob(job, product, DESIGN_FILE_COMPONENT, placement.destination, name);
    if (located != UPDATE_RESULT_DONE) return Outcome(located);
    if (ClassifyUpdateFile(name, false) == UpdateFileKind::DirectoryEntry) return Outcome(UPDATE_RESULT_DONE);

    LowerFromLastDot(job.szFile);
    switch (ClassifyUpdateFile(name, false)) {
    case UpdateFileKind::LanguageFile:
        if (!AppendDestination(UpdateFileKind::LanguageFile, name, placement.destination))
            return Outcome(UPDATE_RESULT_FAILED);
        return placement;
    case UpdateFileKind::DesignFile:
        return DesignFilePlacement();
    default:
        return Outcome(UPDATE_RESULT_DONE);  // neither language nor design file: this worker places nothing
    }
}

Placement Locate(UpdateJob& job, bool designFilesOnly, CProductFolders& product)
{
    return designFilesOnly ? LocateDesignFile(job, product) : LocateUpdateFile(job, product);
}

int Place(const UpdateJob& job, const Placement& placement)
{
    if (placement.designFile)
        return CopyDesignFile(job.szProductCode, job.szFile, job.pJournal) ? UPDATE_RESULT_DONE
                                                                            : UPDATE_RESULT_FAILED;
    if (placement.result != UPDATE_RESULT_DONE || !placement.destination[0]) return placement.result;
    if (placement.versioned) {
        const int verdict = CheckVersions(job, placement.destination);
        if (verdict != UPDATE_RESULT_DONE) return verdict;
    }
    return PlaceFile(job.szFile, placement.destination, true, job.pJournal) ? UPDATE_RESULT_DONE
                                                                             : UPDATE_RESULT_FAILED;
}

DWORD PlaceJobFile(LPVOID param, bool designFilesOnly)
{
    UpdateJob& job = *static_cast<UpdateJob*>(param);
    CProductFolders product(job.szProductCode);
    return ReportUpdateResult(job, Place(job, Locate(job, designFilesOnly, product)));
}

}  // namespace

DWORD WINAPI InstallUpdateFile(LPVOID param) { return PlaceJobFile(param, false); }

DWORD WINAPI InstallDesignFile(LPVOID param) { return PlaceJobFile(param, true); }

bool CopyDesignFile(const char* productCode, const char* sourcePath, CUndoJournal* journal)
{
    CProductFolders product(productCode);
    char destination[UPDATE_PATH_SIZE] = {};
    if (!DesignFileDestination(product, sourcePath, destination)) return false;
    // The read-only attribute of an installed design file is kept: such a
    // file is not replaced, and the copy fails.
    return !destination[0] || PlaceFile(sourcePath, destination, false, journal);
}

bool PlannedDestination(const char* file, bool designFilesOnly, CProductFolders& product, char* destination)
{
    UpdateJob job;  // the rules fold the path they are given
    ::lstrcpynA(job.szFile, file, UPDATE_PATH_SIZE);
    const Placement placement = Locate(job, designFilesOnly, product);
    std::strcpy(destination, placement.destination);
    if (placement.designFile && !DesignFileDestination(product, job.szFile, destination)) return false;
    return placement.result == UPDATE_RESULT_DONE && destination[0] && !PathNamesADevice(destination);
}

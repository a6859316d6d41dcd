#include "UpdateWorkers.h"

#include "framework/AnsiText.h"
#include "framework/RunLog.h"
#include "update/ComponentFolder.h"
#include "update/CopyDestination.h"
#include "update/FileChecks.h"
#include "update/FileRules.h"
#include "update/ProductLookup.h"
#include "update/UpdateJob.h"
#include "update/UndoJournal.h"
#include "update/UpdateReport.h"

#include <cstring>

namespace {

// UPDATE_RESULT_DONE when the file may be copied over destination, otherwise
// the result to report. A newer installed file is kept, logged with both
// version numbers. A destination that is not there has no version: unless
// one is required, neither file needs a look.
int CheckVersions(UpdateJob& job, const char* destination, bool installed)
{
    const bool versionRequired = std::strlen(job.szVersion) >= 3;
    if (!versionRequired && !installed) return UPDATE_RESULT_DONE;
    const uint16_t update = GetFileVersionNumber(job.szFile);
    if (update == 0) return UPDATE_RESULT_DONE;
    const uint16_t version = GetFileVersionNumber(destination);
    if (versionRequired) {
        const int32_t required = LeadingNumber(job.szVersion);
        return (required != 0 && required != version) ? UPDATE_RESULT_FAILED : UPDATE_RESULT_DONE;
    }
    if (version <= update) return UPDATE_RESULT_DONE;
    RunLog("kept %s: its version %u is newer than the update's %u", destination, version, update);
    job.bKeptNewer = true;
    return UPDATE_RESULT_NOT_APPLIED;
}

// Copies source over destination; through the journal, which keeps the
// replaced file for an undo, when there is one. A destination with a device
// name among its names would be the device, which takes any copy and keeps
// nothing: it is refused. A read-only destination is replaced only with
// clearReadOnly. A copy that fails (file in use, folder missing, access
// denied) leaves the product's old file. False for any of these: the update
// failed. attributes are destination's, as the caller read them just before.
bool PlaceFile(const char* source, const char* destination, DWORD attributes, bool clearReadOnly,
               CUndoJournal* journal)
{
    RunLog("placing %s as %s", source, destination);
    if (PathNamesADevice(destination)) {
        RunLog("refused %s: it names a device", destination);
        return false;
    }
    const bool installed = attributes != INVALID_FILE_ATTRIBUTES;
    const bool readOnly = installed && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !clearReadOnly) return false;
    if (journal) return journal->Replace(source, destination, installed);  // the old file keeps its attributes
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
    if (!product.ComponentFolder(DESIGN_FILES_FOLDER_COMPONENT, destination)) return true;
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

// Where the worker of mode places the job's file, by the copy pass's name
// rules (update/CopyDestination.h), below its own component's folder or,
// for a design file, CopyDesignFile's.
Placement Locate(UpdateJob& job, CopyPassMode mode, CProductFolders& product)
{
    Placement placement;
    const char* name = nullptr;
    const char* component = mode == CopyPassMode::AllFiles ? UPDATE_FILE_COMPONENT : DESIGN_WORKER_COMPONENT;
    const int located = LocateJob(job, product, component, placement.destination, name);
    if (located != UPDATE_RESULT_DONE) return Outcome(located);

    CopyDestination destination;
    if (!FindCopyDestination(job.szFile, mode, destination)) return Outcome(UPDATE_RESULT_FAILED);
    if (!destination.component) return Outcome(UPDATE_RESULT_DONE);  // nothing to place
    if (destination.component == DESIGN_FILES_FOLDER_COMPONENT) return DesignFilePlacement();
    if (!AppendText(placement.destination, UPDATE_PATH_SIZE, destination.path))
        return Outcome(UPDATE_RESULT_FAILED);
    placement.versioned = mode == CopyPassMode::AllFiles;
    return placement;
}

CopyPassMode ModeOf(bool designFilesOnly)
{
    return designFilesOnly ? CopyPassMode::DesignFilesOnly : CopyPassMode::AllFiles;
}

// Copies sourcePath into the design files folder that product names (see
// CopyDesignFile).
bool CopyIntoDesignFolder(CProductFolders& product, const char* sourcePath, CUndoJournal* journal)
{
    char destination[UPDATE_PATH_SIZE] = {};
    if (!DesignFileDestination(product, sourcePath, destination)) return false;
    // The read-only attribute of an installed design file is kept: such a
    // file is not replaced, and the copy fails.
    return !destination[0] || PlaceFile(sourcePath, destination, ::GetFileAttributesA(destination), false, journal);
}

int Place(UpdateJob& job, const Placement& placement, CProductFolders& product)
{
    if (placement.designFile)
        return CopyIntoDesignFolder(product, job.szFile, job.pJournal) ? UPDATE_RESULT_DONE : UPDATE_RESULT_FAILED;
    if (placement.result != UPDATE_RESULT_DONE || !placement.destination[0]) return placement.result;
    // One look at the destination serves the version test and the placing.
    const DWORD attributes = ::GetFileAttributesA(placement.destination);
    if (placement.versioned) {
        const int verdict = CheckVersions(job, placement.destination, attributes != INVALID_FILE_ATTRIBUTES);
        if (verdict != UPDATE_RESULT_DONE) return verdict;
    }
    return PlaceFile(job.szFile, placement.destination, attributes, true, job.pJournal) ? UPDATE_RESULT_DONE
                                                                                         : UPDATE_RESULT_FAILED;
}

DWORD PlaceJobFile(LPVOID param, bool designFilesOnly)
{
    UpdateJob& job = *static_cast<UpdateJob*>(param);
    CProductFolders own(job.szProductCode);
    CProductFolders& product = job.pProduct ? *job.pProduct : own;
    return ReportUpdateResult(job, Place(job, Locate(job, ModeOf(designFilesOnly), product), product));
}

}  // namespace

DWORD WINAPI InstallUpdateFile(LPVOID param) { return PlaceJobFile(param, false); }

DWORD WINAPI InstallDesignFile(LPVOID param) { return PlaceJobFile(param, true); }

bool CopyDesignFile(const char* productCode, const char* sourcePath, CUndoJournal* journal)
{
    CProductFolders product(productCode);
    return CopyIntoDesignFolder(product, sourcePath, journal);
}

bool PlannedDestination(const char* file, bool designFilesOnly, CProductFolders& product, char* destination)
{
    UpdateJob job;  // the rules fold the path they are given
    ::lstrcpynA(job.szFile, file, UPDATE_PATH_SIZE);
    const Placement placement = Locate(job, ModeOf(designFilesOnly), product);
    std::strcpy(destination, placement.destination);
    if (placement.designFile && !DesignFileDestination(product, job.szFile, destination)) return false;
    return placement.result == UPDATE_RESULT_DONE && destination[0] && !PathNamesADevice(destination);
}

// The update driver: the passes over the unpacked folder in their order, the
// choice of the host product, the copy pass, and the end of the run's
// changes.
#include "UpdateStage.h"

#include "archive/SfxFormat.h"
#include "framework/AnsiText.h"
#include "framework/FileFind.h"
#include "framework/RunLog.h"
#include "framework/Warning.h"
#include "update/FileRules.h"
#include "update/InstallerKey.h"
#include "update/ProductLookup.h"
#include "update/RunFolder.h"
#include "update/UndoJournal.h"
#include "update/UpdateProgram.h"
#include "update/UpdateWorkers.h"

#include <cstring>

void CUpdateStage::Warn(const CString& text, DWORD failure)
{
    m_state.NoteFailure(failure);
    m_view.ShowBox(text, WARNING_CAPTION, WARNING_TYPE);
}

bool CUpdateStage::WarnIfAnUpdateFailed()
{
    if (!m_state.TakePassFailure()) return false;
    Warn("Update was not Installed.", ERROR_INSTALL_FAILURE);
    return true;
}

namespace {

const char FILES_IN_USE_CAPTION[] = "Files in Use";

}  // namespace

// J10 (update/UndoJournal.h): false, and nothing of this run happens, while
// the earlier run's journal cannot be finished.
bool CUpdateStage::RecoverEarlierRun()
{
    if (RecoverInterruptedRun(RunJournalPlace().hive) != Recovery::Incomplete) return true;
    const CString text =
        "An earlier update of VELMORA Fabrimo could not be undone completely, so this update was not "
        "installed. Close the programs that use VELMORA Fabrimo's files, or restart Windows, then run "
        "this update again.";
    RunLog("nothing is installed: the earlier run's journal could not be finished");
    m_view.ShowMessage(text);
    Warn(text, ERROR_INSTALL_FAILURE);
    return false;
}

void CUpdateStage::InstallUpdates(const char* folder)
{
    CandidateSet candidates;
    char version[UPDATE_VERSION_SIZE] = {};
    if (ApplyPatches(folder)) {  // else nothing has changed
        RunProgramUpdates(folder, candidates);
        if (m_state.WorkerGivenUp()) {
            // The program may still be changing the product: nothing else does.
            RunLog("the update stops: an update program may still be running");
        } else if (!m_state.Stopped() && ReleaseFitsCopyPass()) {
            ProcessDeleteLists(folder, version);
            if (!m_state.m_bSkipCopy && !m_state.ChangesRefused()) ChooseHostAndCopy(folder, candidates, version);
        }
        FinishChanges();
    }
    LogReleaseSummary();
}

void CUpdateStage::ChooseHostAndCopy(const char* folder, const CandidateSet& candidates, const char* version)
{
    const CString hostProduct = FindHostProduct(candidates);
    if (hostProduct.empty()) {
        Warn("VELMORA Fabrimo is not Installed.", ERROR_UNKNOWN_PRODUCT);
        return;
    }
    char installed[UPDATE_VERSION_SIZE] = {};
    GetRegisteredProductVersion(hostProduct.c_str(), installed, sizeof installed);
    RunLog("host product %s, version %s", hostProduct.c_str(), installed);
    CopyPass(folder, hostProduct, version);
}

CUndoJournal& CUpdateStage::Journal()
{
    if (!m_pJournal) {
        m_pJournal.reset(new CUndoJournal(RunJournalPlace()));
        m_pJournal->SetInUseHandler(this);
    }
    return *m_pJournal;
}

InUseAnswer CUpdateStage::FileInUse(const char* path)
{
    return static_cast<InUseAnswer>(
        ::SendMessageA(m_view.NotifyWindow(), WM_FILE_IN_USE, 0, reinterpret_cast<LPARAM>(path)));
}

// A program that keeps a file open would run old code next to new files, or
// keep the file from being replaced at all: the user is asked to close it.
// Ignore replaces it now and every later file in use too, so that a running
// product asks once. Unattended, nobody answers: the file is replaced when it
// can be moved aside.
InUseAnswer CUpdateStage::OnFileInUse(const char* path)
{
    if (m_state.WorkerGivenUp()) return InUseAnswer::Cancel;  // the run is being undone
    if (m_view.Unattended() || m_state.ReplacesFilesInUse()) return InUseAnswer::ReplaceNow;
    const CString applications = ApplicationsUsing(path);
    char text[2 * MAX_PATH + 512];
    ::wsprintfA(text,
                "%s:\n%.600s\n\nClose them and click Retry. Ignore replaces the files now; Windows must then be "
                "restarted to finish the update. Abort stops the update and leaves VELMORA Fabrimo as it was.",
                applications.empty() ? "Another program is using this file"
                                     : "These applications are using files that the update must replace",
                applications.empty() ? path : applications.c_str());
    const int answer = m_view.ShowBox(text, FILES_IN_USE_CAPTION, MB_ABORTRETRYIGNORE | MB_ICONWARNING);
    RestartWait();
    switch (answer) {
    case IDRETRY:
        return InUseAnswer::Retry;
    case IDIGNORE:
        m_state.ReplaceFilesInUse();
        return InUseAnswer::ReplaceNow;
    default:
        m_state.NoteFailure(ERROR_INSTALL_USEREXIT);
        return InUseAnswer::Cancel;
    }
}

void CUpdateStage::FinishChanges()
{
    // Whatever ends the run with a failure leaves the product as it was.
    const bool undo = m_state.MustUndo();
    if (m_pJournal) {
        if (undo) {
            RunLog("the update failed: its changes to the product are undone");
            m_pJournal->Undo();
            if (m_pJournal->Kept()) RunLog("the update could not be undone completely: the next run finishes it");
        } else {
            m_pJournal->Commit();
            if (m_pJournal->RestartNeeded()) m_state.RequireRestart();
        }
        // A worker given up may still hold the journal, which refuses every
        // change once closed, and the Installer's answers: they stay.
        if (m_state.WorkerGivenUp()) {
            (void)m_pJournal.release();
            (void)m_pHostAnswers.release();
        } else {
            m_pJournal.reset();
        }
    }
    if (!m_state.WorkerGivenUp()) m_pHostAnswers.reset();
    if (m_state.RestartRequired() && !undo) {
        RunLog("Windows must be restarted to finish the update");
        m_view.AddToMessage(" Windows must be restarted to finish the update.");
    }
}

namespace {

// The entries of folder that the copy pass hands to a worker: all but the
// update programs and their folder, "." and ".." included. False when the
// folder cannot be read.
bool CopyPassEntries(const CString& folder, CArray<CString>& entries)
{
    CFileFind find;
    if (!find.FindFirst(InFolder(folder.c_str(), "*.*").c_str())) return false;
    do {
        const CString path = InFolder(folder.c_str(), find.GetFileName());
        if (IsUpdateProgramPath(path.c_str())) continue;  // run by the first pass
        if (std::strcmp(find.GetFileName(), UPDATE_PROGRAM_FOLDER) == 0) continue;  // theirs
        if (std::strcmp(find.GetFileName(), SFX_PATCH_FOLDER) == 0) continue;        // never placed
        entries.push_back(path);
    } while (find.FindNext());
    return true;
}

// Where the pass's workers will place the entries, by product's answers;
// sources receives the entry of each destination.
CArray<CString> PlannedDestinations(const CArray<CString>& entries, CProductFolders& product, bool designFilesOnly,
                                    CArray<CString>& sources)
{
    CArray<CString> destinations;
    char destination[UPDATE_PATH_SIZE];
    for (const CString& entry : entries) {
        if (entry.size() < UPDATE_PATH_SIZE &&
            PlannedDestination(entry.c_str(), designFilesOnly, product, destination)) {
            destinations.push_back(destination);
            sources.push_back(entry);
        }
    }
    return destinations;
}

}  // namespace

// Hands every entry of folder but the update programs and their folder, "."
// and ".." included, to an update worker, one at a time. The journal records
// the pass's changes ahead, so that the files cost no flush each.
void CUpdateStage::CopyPass(const CString& folder, const CString& hostProduct,
                             const char* version)
{
    CArray<CString> entries;
    m_state.BeginPass();
    if (!CopyPassEntries(folder, entries)) return;

    m_view.ShowUpdatesRunning();
    if (m_pRelease) m_pRelease->copied = true;
    const bool designFilesOnly = m_state.m_bDesignFilesOnly;
    // The Installer is asked once for the whole pass, now that the update
    // programs, which may change the product's registration, have run; the
    // pass and its workers change nothing of it.
    m_pHostAnswers.reset(new CProductFolders(hostProduct.c_str()));
    m_pHostAnswers->AskEverything();
    CArray<CString> sources;
    const CArray<CString> destinations = PlannedDestinations(entries, *m_pHostAnswers, designFilesOnly, sources);
    Journal().Expect(sources, destinations);
    const LPTHREAD_START_ROUTINE worker = designFilesOnly ? InstallDesignFile : InstallUpdateFile;
    for (const CString& path : entries) {
        UpdateJob* const made = CreateJob();
        if (!made) break;
        UpdateJob& job = *made;
        if (!SetJobFile(path)) {
            m_state.m_bUpdateFailed = true;  // a path that does not fit is not placed
        } else {
            std::strcpy(job.szVersion, version);
            std::strcpy(job.szProductCode, hostProduct.c_str());
            job.pJournal = &Journal();
            job.pProduct = m_pHostAnswers.get();
            StartUpdateThread(worker);
            WaitForUpdateThread();
            if (!m_pCurrentJob)
                m_state.m_bUpdateFailed = true;  // given up: not known to be placed
            else if (m_pCurrentJob->bKeptNewer && m_pRelease)
                m_pRelease->NoteKept(NameOf(path.c_str()));
        }
        DestroyJob();
        m_view.ShowUpdateDone();
        // A failure undoes the whole pass: the files after it are not placed.
        if (m_state.m_bUpdateFailed) m_state.ChangeFailed();
        if (m_state.ChangesRefused()) break;
    }

    WarnIfAnUpdateFailed();
    m_view.ShowUpdatesFinished(false);
}

// The stage's first two update passes: the update programs with their
// parameter files, and the delete lists.
#include "UpdateStage.h"

#include "framework/AnsiText.h"
#include "framework/FileFind.h"
#include "framework/RunLog.h"
#include "framework/ShellFileOp.h"
#include "update/FileChecks.h"
#include "update/FileRules.h"
#include "update/ParamFile.h"
#include "update/PayloadSearch.h"
#include "update/ProductLookup.h"
#include "update/UndoJournal.h"
#include "update/UpdateProgram.h"

#include <cstdio>
#include <cstring>

bool CUpdateStage::SetJobFile(const CString& path)
{
    if (path.size() >= UPDATE_PATH_SIZE) return false;
    std::strcpy(m_pCurrentJob->szFile, path.c_str());
    return true;
}

bool CUpdateStage::ReadUpdateParams(UpdateJob& job, const char* path, CandidateSet& candidates,
                                     bool isParamFile)
{
    job.strNote.clear();
    CString paramPath = path;
    if (!isParamFile && !ParamFileOf(path, paramPath)) return false;
    std::FILE* file = std::fopen(paramPath.c_str(), "rt");
    if (!file) {
        job.bSkipCopyOnError = false;
        return false;
    }
    job.bSkipCopyOnError = true;
    ReadParamLines(file, job, {candidates, m_state.m_nProductCount, m_pDeleteList});
    std::fclose(file);
    ShellDeleteSilently(paramPath, m_view.NotifyWindow());
    return true;
}

void CUpdateStage::RunProgramUpdates(const char* folder, CandidateSet& candidates)
{
    CFileFind find;
    const bool found = FindFirstWithExtension(find, WithBackslash(folder).c_str(), ".exe");
    m_state.BeginPass();
    if (!found) return;

    // Made in the run's own folder, it is removed with that folder.
    ::CreateDirectoryA(InFolder(folder, UPDATE_PROGRAM_FOLDER).c_str(), nullptr);
    m_view.ShowUpdatesRunning();
    do {
        UpdateJob* const made = CreateJob();
        if (!made) break;
        UpdateJob& job = *made;
        if (SetJobFile(InFolder(folder, find.GetFileName()))) {
            if (ReadUpdateParams(job, job.szFile, candidates, false)) m_view.ShowUpdateDone();
            // What the parameter file said, for a program that the wait gives up.
            const bool skipCopy = job.bSkipCopy;
            const bool designFilesOnly = job.bDesignFilesOnly;
            StartUpdateThread(RunUpdateProgram);
            WaitForUpdateThread();
            // A job given up in the wait stays with its thread, which may still
            // change it; the parameter file's flags hold for it.
            const UpdateJob* ran = m_pCurrentJob;
            if (ran ? ran->bSkipCopy : skipCopy) m_state.m_bSkipCopy = true;
            if (ran ? ran->bDesignFilesOnly : designFilesOnly) m_state.m_bDesignFilesOnly = true;
            if (ran) JudgeProgramExit(*ran);
        } else {
            m_state.m_bUpdateFailed = true;  // a program whose path does not fit is not run
        }
        DestroyJob();
        m_view.ShowUpdateDone();
    } while (FindNextWithExtension(find, ".exe"));

    if (!WarnIfAnUpdateFailed() && m_state.m_nProductCount == 0) {
        Warn("No supported version of VELMORA Fabrimo is Installed.", ERROR_UNKNOWN_PRODUCT);
        m_state.m_bSkipCopy = true;
    }
    m_view.ShowUpdatesFinished(true);
}

// A failed program whose parameter file stops the copy pass leaves the update
// uninstalled: a failure of the run, though no box says so. A program that
// asks for a restart makes the run ask for one.
void CUpdateStage::JudgeProgramExit(const UpdateJob& job)
{
    if (job.bProgramFailed && job.bSkipCopy) {
        RunLog("update program %s failed with exit code %d; its parameter file stops the copy pass",
               job.szFile, job.nExitCode);
        m_state.NoteFailure(ERROR_INSTALL_FAILURE);
    }
    if (job.bRestartRequired) {
        RunLog("update program %s asks for a restart (exit code %d)", job.szFile, job.nExitCode);
        m_state.RequireRestart();
    }
}

void CUpdateStage::ProcessDeleteLists(const char* folder, char* version)
{
    CFileFind find;
    const bool found = FindFirstWithExtension(find, WithBackslash(folder).c_str(), ".xparams");
    m_state.BeginPass();
    if (!found) return;

    CandidateSet ownCandidates;  // the lists' products choose nothing
    do {
        UpdateJob* const made = CreateJob();
        if (!made) break;
        UpdateJob& job = *made;
        if (SetJobFile(InFolder(folder, find.GetFileName()))) {
            ReadUpdateParams(job, job.szFile, ownCandidates, true);
            ApplyDeleteList(job);
        } else {
            m_state.m_bUpdateFailed = true;  // a list whose path does not fit is not read
        }
        std::strcpy(version, job.szVersion);  // empty for a list that was not read
        FreeDeleteList();
        DestroyJob();
    } while (FindNextWithExtension(find, ".xparams"));
    WarnIfAnUpdateFailed();
}

// Deletes the list's lines from the design files folder of the job's product.
// A line that would reach outside that folder is refused.
void CUpdateStage::ApplyDeleteList(const UpdateJob& job)
{
    if (!job.bHasDeleteList || !job.pDeleteList || job.pDeleteList->empty()) return;
    if (!IsProductInstalled(job.szProductCode)) return;
    char designFolder[UPDATE_PATH_SIZE] = {};
    if (!GetDesignComponentFolder(job.szProductCode, designFolder, sizeof designFolder)) return;

    for (const CString& line : *job.pDeleteList) {
        const CString path = designFolder + line;
        const bool refused = !IsDeleteLineInsideFolder(line.c_str()) ||
                             path.size() > UPDATE_PATH_SIZE - 2;  // with its two NULs
        RunLog("delete-list line %s: %s", line.c_str(), refused ? "refused" : "deleting");
        if (refused) continue;
        if (!RemoveMatches(path)) {
            m_state.ChangeFailed();
            m_state.m_bUpdateFailed = true;
            return;
        }
    }
}

bool CUpdateStage::RemoveMatches(const CString& pattern)
{
    const CString folder = FolderOf(pattern.c_str());
    CArray<CString> names;  // all of them first: what is moved aside must not be found again
    CFileFind find;
    for (bool found = find.FindFirst(pattern.c_str()); found; found = find.FindNext()) {
        if (!find.IsDots()) names.push_back(find.GetFileName());
    }
    find.Close();
    for (const CString& name : names) {
        const CString path = folder + name;
        if (Journal().Remove(path.c_str())) continue;
        // In use, or the rights do not allow it.
        RunLog("%s could not be deleted", path.c_str());
        return false;
    }
    return true;
}

void CUpdateStage::FreeDeleteList() { m_pDeleteList.reset(); }

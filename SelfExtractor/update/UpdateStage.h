// The update stage of a run, without its window: the patches, the update
// programs, the delete lists, the choice of the host product and the copy
// pass; the one job slot with its thread and the wait for its report; the
// journal of the run's changes; and the run's state (update/RunState.h).
// It shows what it does through a view (update/UpdateView.h), which only
// draws; every decision is made here.
#pragma once

#include "update/FilesInUse.h"
#include "update/ProductCodes.h"
#include "update/ProductLookup.h"
#include "update/ReleaseCheck.h"
#include "update/RunState.h"
#include "update/UndoJournal.h"
#include "update/UpdateJob.h"
#include "update/UpdateView.h"

#include <memory>

// What a run that ran out of memory logs and reports, as the runtime names it.
inline constexpr char kOutOfMemoryText[] = "std::bad_alloc";

class CUpdateStage : public CFileInUseHandler {
public:
    explicit CUpdateStage(CUpdateView& view);
    CUpdateStage(const CUpdateStage&) = delete;
    CUpdateStage& operator=(const CUpdateStage&) = delete;

    CRunState& State() { return m_state; }
    const CRunState& State() const { return m_state; }

    DWORD m_dwWorkerThreadId = 0;       // running update thread, 0: none
    UpdateJob* m_pCurrentJob = nullptr;
    HANDLE m_hWorkerThread = nullptr;   // running update thread, null: none
    std::unique_ptr<DeleteList> m_pDeleteList;

    // The longest wait for one update thread, in cycles of 10 ms (350 s).
    static const int kUpdateWaitCycles = 35000;
    int m_nWaitCycles = kUpdateWaitCycles;

    // Update threads. A pass makes a job the current one, starts a thread on
    // it, waits, and destroys the job. CreateJob gives null, with the run
    // stopped and failed (logged), when memory has run out. The job's
    // reports go to the view's window.
    UpdateJob* CreateJob();
    void DestroyJob();
    // Starts routine on the current job and records the thread; a thread that
    // cannot be created leaves the slot empty.
    void StartUpdateThread(LPTHREAD_START_ROUTINE routine);
    // Waits for the recorded thread's report, pumping the view's messages as
    // they arrive, for at most m_nWaitCycles times 10 ms (counted again from
    // each answer to a files-in-use box); it ends as soon as the report has
    // been taken. A thread that does not report in time, or during whose
    // wait an exception escapes the dispatch, is given up: the slot is
    // emptied and its job is handed to it for good (the current job becomes
    // null), so the pass goes on at once.
    void WaitForUpdateThread();
    // True when a WM_UPDATE_RESULT carries a job of this stage in lParam: the
    // current one or one given up. Any other message of that number is the
    // dialog manager's DM_SETDEFID.
    bool IsUpdateReport(LPARAM lParam) const;
    // The thread's report: empties the slot and notes the result in the
    // pass's fields. lParam is the reporting job; a late report of a thread
    // given up is not the current job's and changes nothing. Returns 1.
    LRESULT OnUpdateResult(WPARAM wParam, LPARAM lParam);

    // Finishes the journal that an earlier run left (update/UndoJournal.h).
    // False when it cannot be finished now, so that this run must change
    // nothing: logged, said in a box, and noted as 1603.
    bool RecoverEarlierRun();
    // Installs what folder holds into the host product: applies the patches,
    // runs the update programs, applies the delete lists, chooses the host
    // product and hands every other entry to an update worker; then keeps or
    // undoes the changes. A wait that gives up on an update program stops it
    // before the delete lists.
    void InstallUpdates(const char* folder);
    // Before pass 1, for a patch installer (its patches and release manifest
    // unpacked into SFX_PATCH_FOLDER of folder, see archive/SfxFormat.h):
    // checks every file of the release where the copy pass would place it,
    // with the copy pass's mode that the parameter files tell ahead, and
    // when all fit, applies the patches to the installed files into folder,
    // where the files they make wait for the copy pass like any unpacked
    // file, and removes from folder what the product already holds. Keeps
    // what it found in m_pRelease. False when the run must stop with nothing
    // changed: a file that does not fit (1642, a box that asks for the full
    // update), a damaged patch or manifest (1620), an installed file that
    // cannot be read or a patch whose result differs (1603).
    bool ApplyPatches(const char* folder);
    // After pass 1: false, with the misfit's box (1642), when the update
    // programs left the copy pass placing every file while the release fits
    // the product only in its mode of language and design files.
    bool ReleaseFitsCopyPass();
    // The log's line on the release at the run's end: what each file
    // needed, and whether the product now holds the release.
    void LogReleaseSummary() const;
    // Pass 1: runs every "*.exe" of folder (by its own name, not its short
    // one: update/PayloadSearch.h) with its parameter file; the product codes
    // the parameter files name go into candidates.
    void RunProgramUpdates(const char* folder, CandidateSet& candidates);
    // Pass 2: reads every "*.xparams" of folder (by its own name) and
    // deletes what its delete list names from the design files folder.
    // version (128 characters) receives the required version of the last
    // list read, empty when that list could not be read. A list whose path
    // does not fit 259 characters is a failure: the pass ends with the box
    // "Update was not Installed.".
    void ProcessDeleteLists(const char* folder, char* version);
    // Reads the parameter file of path (path itself when isParamFile, else
    // the program's parameter file, update/ParamFile.h) into job, then
    // deletes the file. False when there is no such file.
    bool ReadUpdateParams(UpdateJob& job, const char* path, CandidateSet& candidates, bool isParamFile);
    void FreeDeleteList();
    // The run's journal of changes, made on first use in the place that the
    // run's rights choose (update/RunFolder.h).
    CUndoJournal& Journal();
    // A file to be replaced is in use (called on the update thread): asks the
    // view's thread, through WM_FILE_IN_USE, which comes to OnFileInUse.
    InUseAnswer FileInUse(const char* path) override;
    // Asks the user in an interactive run (Retry, Ignore, Abort); replaces
    // the file in an unattended one.
    InUseAnswer OnFileInUse(const char* path);
    // Ends the changes of the run: undoes them when the run must (a change
    // failed, or any failure was noted), else keeps them; notes a restart
    // that they need.
    void FinishChanges();

    // A "Warning" box that stands for a failure with the given exit code.
    void Warn(const CString& text, DWORD failure);

private:
    // The box of an update that does not fit the installed product (1642).
    void WarnDoesNotFit();
    // Sets the wait's deadline m_nWaitCycles times 10 ms from now.
    void RestartWait();
    // Gives the current job path; false when it does not fit 259 characters.
    bool SetJobFile(const CString& path);
    // Shows "Update was not Installed." once for the failures of a pass; false
    // when nothing failed.
    bool WarnIfAnUpdateFailed();
    void ApplyDeleteList(const UpdateJob& job);
    // Notes what the exit code of the job's update program means for the run.
    void JudgeProgramExit(const UpdateJob& job);
    void ChooseHostAndCopy(const char* folder, const CandidateSet& candidates, const char* version);
    void CopyPass(const CString& folder, const CString& hostProduct, const char* version);
    // Pass 2's deletion of what pattern (a path, wildcards allowed) matches;
    // false when something could not be deleted.
    bool RemoveMatches(const CString& pattern);

    CUpdateView& m_view;
    CRunState m_state;
    // When the current wait gives up (GetTickCount64). A box that asks the
    // user about a file in use starts the wait anew when it is answered: the
    // time the box stood open is the user's, not the update's.
    ULONGLONG m_waitDeadline = 0;
    // Every change to the product's files from the delete lists on, until the
    // run commits or undoes them.
    std::unique_ptr<CUndoJournal> m_pJournal;
    // The Installer's answers about the host product for the copy pass and
    // its workers, asked once when the pass begins.
    std::unique_ptr<CProductFolders> m_pHostAnswers;
    // The release that a patch installer makes, as ApplyPatches found it in
    // the product; null for a full installer.
    std::unique_ptr<ReleaseCheck> m_pRelease;
};

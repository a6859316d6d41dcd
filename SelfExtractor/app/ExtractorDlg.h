// The installer's main dialog: the message, the two progress bars and the
// Update and Exit buttons. It owns the archive engine for the whole run and
// the state that the update stage keeps between its threads.
#pragma once

#include "app/CommandLine.h"
#include "archive/SelfExtractor.h"
#include "controls/TextProgressCtrl.h"
#include "framework/File.h"
#include "framework/Dialog.h"
#include "res/resource.h"
#include "update/ProductCodes.h"
#include "update/ProductLookup.h"
#include "update/UndoJournal.h"
#include "update/UpdateJob.h"
#include "framework/String.h"

#include <cstdint>
#include <memory>

// Sent by an update thread whose file is in use: lParam the file's path; the
// answer is an InUseAnswer.
const unsigned WM_FILE_IN_USE = 0x8000 + 1;  // WM_APP + 1

// What a run that ran out of memory logs and reports, as the runtime names it.
const char kOutOfMemoryText[] = "std::bad_alloc";

class CExtractorDlg : public CDialog, public CFileInUseHandler {
public:
    explicit CExtractorDlg(CWnd* pParent = nullptr);

    // The engine's progress callback, and the program's message pump while a
    // run is under way: dispatches every pending message of the calling
    // thread, then shows the event. pUser is the dialog for the engine's
    // events, whose messages are dispatched at most every kPumpInterval ms
    // (PumpIsDue), and which a quiet run only logs; with a null pUser it
    // always pumps and does nothing else. Always returns 0.
    static int ExtractCallback(int nEvent, void* pData, void* pUser);

    // Marks the run sequence as under way for as long as it lives. A close
    // request that arrives meanwhile is held and carried out when it ends.
    class CRunScope {
    public:
        explicit CRunScope(CExtractorDlg& dlg);
        ~CRunScope();
        CRunScope(const CRunScope&) = delete;
        CRunScope& operator=(const CRunScope&) = delete;

    private:
        CExtractorDlg& m_dlg;
    };

    CSelfExtractor m_extractor;
    CFile m_payloadFile;                // the archive, open from OnInitDialog to the end
    CButton m_btnUpdate;
    CButton m_btnExit;
    CTextProgressCtrl m_progressFile;   // percent of the file being unpacked
    CTextProgressCtrl m_progressTotal;  // files done, later updates done
    CString m_strTempFolder;
    CString m_strStatus;                // text of the status line
    CString m_strCurrentFile;           // text of the current-file line
    CString m_strMessage;               // text of the message
    DWORD m_dwWorkerThreadId = 0;       // running update thread, 0: none
    UpdateJob* m_pCurrentJob = nullptr;
    HANDLE m_hWorkerThread = nullptr;   // running update thread, null: none
    bool m_bUpdateFailed = false;
    bool m_bSkipCopy = false;
    bool m_bDesignFilesOnly = false;
    int32_t m_nProductCount = -1;
    std::unique_ptr<DeleteList> m_pDeleteList;
    HICON m_hIcon;                      // shared resource icon, never released

    bool m_bRunning = false;            // the run sequence is under way
    bool m_bClosePending = false;       // a close request waits for the run's end
    bool m_bTempFolderMade = false;     // m_strTempFolder is ours and not yet removed
    bool m_bSoleRun = false;            // the run holds the run's mutex: no other run is under way
    bool m_bRestartRequired = false;    // an update asks for Windows to be restarted
    bool m_bWaitGivenUp = false;        // the wait gave an update thread up
    bool m_bOutOfMemory = false;        // no job could be made: the update stopped
    // Every change to the product's files from the delete lists on, until the
    // run commits or undoes them (update/UndoJournal.h).
    std::unique_ptr<CUndoJournal> m_pJournal;
    // The Installer's answers about the host product for the copy pass and
    // its workers, asked once when the pass begins.
    std::unique_ptr<CProductFolders> m_pHostAnswers;
    bool m_bChangeFailed = false;       // a deletion or a placement failed: the changes are undone
    bool m_bReplaceFilesInUse = false;  // the user chose Ignore: files in use are replaced from now on

    // Set before DoModal. An unattended run (passive or quiet) starts at once,
    // logs its boxes instead of showing them and ends the dialog by itself;
    // a quiet one never shows the dialog.
    RunMode m_runMode = RunMode::Interactive;
    // The outcome as the process's exit code, in the Windows Installer's
    // values: 1602 until a run starts, 0 for a run in which nothing failed
    // (3010 when it needs a restart to finish), else the code of the run's
    // first failure.
    DWORD m_dwExitCode = ERROR_INSTALL_USEREXIT;

    // Every box of the dialog comes here: logged, and shown unless the run
    // is unattended.
    void ShowBox(const CString& text, const char* caption, UINT type);
    // A "Warning" box that stands for a failure with the given exit code.
    void Warn(const CString& text, DWORD failure);
    // The run's exit code becomes failure unless an earlier failure set it.
    void NoteFailure(DWORD failure);

    // Makes a folder under folderPath (a directory, with or without its
    // backslash) named "temp_" and 1 to 4 uppercase hexadecimal digits of a
    // random number, one that did not exist before: a name that is taken is
    // drawn again, a bounded number of times. The folder is made in one call
    // with security (the default security when null). On return folderPath
    // holds the folder's path; false when no folder could be made.
    static bool CreateTempFolder(CString& folderPath, SECURITY_ATTRIBUTES* security = nullptr);
    // Deletes everything inside folderPath, silently; the folder stays.
    void ClearFolder(CString folderPath);
    // Deletes folder with everything inside; true when it is gone, else
    // error tells why.
    bool RemoveFolder(const CString& folder, DWORD& error);
    // Removes the run's folder with everything in it, if this run made it and
    // it is still there. What an update program left running may hold it for
    // a while (as its current folder, or a file inside): removal is tried
    // again for up to 5 s, pumping messages meanwhile when pumpMessages, and
    // what still cannot go is left to be deleted at the next restart. Either
    // outcome is logged. The registry lists the folder from its making until
    // it is gone.
    void RemoveTempFolder(bool pumpMessages);
    // Removes the folders that earlier runs made and left (a run ended
    // half-way leaves its unpacked payload), once their changes are settled:
    // those the registry lists, when each lies directly under this run's
    // parent, has the installer's name shape and is a plain folder; any
    // other listed folder is left alone. One that cannot be removed yet stays
    // listed for the next run. Only with the run's mutex held, which keeps
    // every other run's folder out of the way.
    void RemoveEarlierRunFolders();

    // Whether the engine's callback drains the message queue now: on its first
    // call and then once kPumpInterval ms have passed.
    bool PumpIsDue();
    static const ULONGLONG kPumpInterval = 10;
    ULONGLONG m_nextPump = 0;

    // The longest wait for one update thread, in cycles of 10 ms (350 s).
    static const int kUpdateWaitCycles = 35000;
    int m_nWaitCycles = kUpdateWaitCycles;
    // When the current wait gives up (GetTickCount64). A box that asks the
    // user about a file in use starts the wait anew when it is answered: the
    // time the box stood open is the user's, not the update's.
    ULONGLONG m_waitDeadline = 0;

    // Update threads. A pass makes a job the current one, starts a thread on
    // it, waits, and destroys the job. CreateJob gives null, with the run
    // stopped and failed (m_bOutOfMemory, logged), when memory has run out.
    UpdateJob* CreateJob();
    void DestroyJob();
    // Starts routine on the current job and records the thread; a thread that
    // cannot be created leaves the slot empty.
    void StartUpdateThread(LPTHREAD_START_ROUTINE routine);
    // Waits for the recorded thread's report, dispatching messages as they
    // arrive, for at most m_nWaitCycles times 10 ms (counted again from each
    // answer to a files-in-use box); it ends as soon as the
    // report has been taken. A thread that does not report in time, or
    // during whose wait an exception escapes the dispatch, is given up: the
    // slot is emptied and its job is handed to it for good (the current job
    // becomes null), so the pass goes on at once.
    void WaitForUpdateThread();
    // Sets m_waitDeadline m_nWaitCycles times 10 ms from now.
    void RestartWait();
    // True when a WM_UPDATE_RESULT carries a job of this dialog in lParam:
    // the current one or one given up. Any other message of that number is
    // the dialog manager's DM_SETDEFID.
    bool IsUpdateReport(LPARAM lParam) const;
    // The thread's report: empties the slot and notes a failure (0) or, when
    // the job's product is not installed, lowers the tally (-1). lParam is
    // the reporting job; a late report of a thread given up is not the
    // current job's and changes nothing. Returns 1.
    LRESULT OnUpdateResult(WPARAM wParam, LPARAM lParam);

    // Finishes the journal that an earlier run left (update/UndoJournal.h).
    // False when it cannot be finished now, so that this run must change
    // nothing: logged, said in a box, and noted as 1603. Once it is settled,
    // removes what earlier runs left of their folders.
    bool RecoverEarlierRun();
    // Installs what folder holds into the host product: runs the update
    // programs, applies the delete lists, chooses the host product and hands
    // every other entry to an update worker. Shows its progress and warnings.
    // A wait that gives up on an update program stops it before the delete
    // lists.
    void InstallUpdates(const char* folder);
    // Before pass 1: applies each of the payload's patches (unpacked into
    // SFX_PATCH_FOLDER of folder, see archive/SfxFormat.h) to the installed
    // file it was made for, found by the copy pass's rules, into folder, where
    // the files they make wait for the copy pass like any unpacked file; the
    // installed file is checked before anything is written. False when the
    // run must stop with nothing changed: a file that does not fit (1642, a
    // box that asks for the full update), or a patch that cannot be applied
    // (1620 for a damaged one, else 1603).
    bool ApplyPatches(const char* folder);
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
    // path with "txt" after its last dot) into job, then deletes the file.
    // False when there is no such file.
    bool ReadUpdateParams(UpdateJob& job, const char* path, CandidateSet& candidates,
                          bool isParamFile);
    void FreeDeleteList();
    // The run's journal of changes, made on first use in the place that the
    // run's rights choose.
    CUndoJournal& Journal();
    // A file to be replaced is in use (called on the update thread): asks the
    // dialog, which asks the user in an interactive run (Retry, Ignore,
    // Abort) and replaces the file in an unattended one.
    InUseAnswer FileInUse(const char* path) override;
    // The dialog's side of that question.
    InUseAnswer OnFileInUse(const char* path);
    // Ends the changes of the run: undoes them when the run failed (a change
    // failed, or any failure set the exit code), else keeps them; notes a
    // restart that they need.
    void FinishChanges();

private:
    // Opens the archive into m_payloadFile and reads its directory; a file
    // that cannot be opened so, or a directory with two entries that the
    // copy pass would place as one file, is SFX_ERR_BAD_ARCHIVE.
    int ReadPayloadDirectory();
    // Makes and empties the run's temporary folder (app/TempFolder.h says
    // where and with what security); false when none can be made whose paths
    // fit.
    bool PrepareTempFolder();
    // The texts and the total bar while updates run; returns the bar's upper
    // bound as the bar reports it.
    int ShowUpdatesRunning();
    void ShowUpdatesFinished();
    void ShellDelete(const CString& path);
    // Gives the current job path; false when it does not fit 259 characters.
    bool SetJobFile(const CString& path);
    // Shows "Update was not Installed." once for the failures of a pass and
    // clears the flag; false when nothing failed.
    bool WarnIfAnUpdateFailed();
    void ApplyDeleteList(const UpdateJob& job);
    // Notes what the exit code of the job's update program means for the run.
    void JudgeProgramExit(const UpdateJob& job);
    // InstallUpdates; when memory ran out in it, the failed run's changes are
    // undone and the error is reported as a handler's error is.
    void InstallUpdatesOrFail(const char* folder);
    void ChooseHostAndCopy(const char* folder, const CandidateSet& candidates, const char* version);
    void CopyPass(const CString& folder, const CString& hostProduct, const char* version);
    // Pass 2's deletion of what pattern (a path, wildcards allowed) matches;
    // false when something could not be deleted.
    bool RemoveMatches(const CString& pattern);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // The dialog's message table.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnClose();
    void OnDestroy();
    void OnBnClickedUpdate();
    // The run after an earlier run's journal is finished: the payload
    // unpacked, then installed, or the failure reported.
    void UnpackAndInstall();
    // At the end of a run: the foreground back when no window has it, and
    // the focus on Exit.
    void TakeFocusBack();
    // Unpacks the payload into the temporary folder and returns the engine's
    // result. A file error stops it: it is reported at once, as any error
    // that leaves a handler is, errorReported becomes true and the result is
    // that of a file that could not be written.
    int ExtractPayload(bool& errorReported);
    // Shows the outcome of an extraction that did not succeed; its warning
    // box unless a file error was reported already.
    void ReportExtractionFailure(int result, bool errorReported);
    // An error that left a handler, in the class library's error box.
    void ReportHandlerError(const CString& what) override;
};

// The name of the temporary folder for number: "temp_" and number in
// uppercase hexadecimal without leading zeros.
CString TempFolderName(uint16_t number);

// The exit code of an extraction's result: 0 for SFX_OK, 1620 when the
// installer's own file carries no data or a damaged payload, else 1603.
DWORD ExtractionExitCode(int result);

// Where an icon of cxIcon x cyIcon is drawn to stand centred in client.
POINT CenteredIconOrigin(const RECT& client, int cxIcon, int cyIcon);

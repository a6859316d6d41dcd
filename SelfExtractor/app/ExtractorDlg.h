// The installer's main dialog: the message, the two progress bars and the
// Update and Exit buttons. It owns the archive engine for the whole run and
// the update stage (update/UpdateStage.h), whose view it is: the members
// by which the stage's jobs, threads and passes are known are the stage's,
// reached through the dialog.
#pragma once

#include "app/CommandLine.h"
#include "archive/SelfExtractor.h"
#include "controls/TextProgressCtrl.h"
#include "framework/File.h"
#include "framework/Dialog.h"
#include "res/resource.h"
#include "update/UpdateStage.h"
#include "framework/String.h"

#include <cstdint>
#include <memory>

class CExtractorDlg : private CUpdateView, public CDialog {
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
    HICON m_hIcon;                      // shared resource icon, never released

    // The update stage and its state. The members by these names are the
    // stage's own.
    CUpdateStage m_updateStage{*this};
    DWORD& m_dwWorkerThreadId = m_updateStage.m_dwWorkerThreadId;
    UpdateJob*& m_pCurrentJob = m_updateStage.m_pCurrentJob;
    HANDLE& m_hWorkerThread = m_updateStage.m_hWorkerThread;
    bool& m_bUpdateFailed = m_updateStage.State().m_bUpdateFailed;
    bool& m_bSkipCopy = m_updateStage.State().m_bSkipCopy;
    bool& m_bDesignFilesOnly = m_updateStage.State().m_bDesignFilesOnly;
    int32_t& m_nProductCount = m_updateStage.State().m_nProductCount;
    std::unique_ptr<DeleteList>& m_pDeleteList = m_updateStage.m_pDeleteList;
    static const int kUpdateWaitCycles = CUpdateStage::kUpdateWaitCycles;
    int& m_nWaitCycles = m_updateStage.m_nWaitCycles;
    CRunState& State() { return m_updateStage.State(); }
    const CRunState& State() const { return m_updateStage.State(); }

    // The window's own business, not the stage's.
    bool m_bRunning = false;            // the run sequence is under way
    bool m_bClosePending = false;       // a close request waits for the run's end
    bool m_bTempFolderMade = false;     // m_strTempFolder is ours and not yet removed
    bool m_bSoleRun = false;            // the run holds the run's mutex: no other run is under way

    // Set before DoModal. An unattended run (passive or quiet) starts at once,
    // logs its boxes instead of showing them and ends the dialog by itself;
    // a quiet one never shows the dialog.
    RunMode m_runMode = RunMode::Interactive;

    // Every box of the dialog comes here: logged, and shown unless the run
    // is unattended. Returns the button chosen, 0 when none was shown.
    int ShowBox(const CString& text, const char* caption, UINT type) override;

    // Makes a folder under folderPath (a directory, with or without its
    // backslash) named "temp_" and 1 to 4 uppercase hexadecimal digits of a
    // random number, one that did not exist before: a name that is taken is
    // drawn again, a bounded number of times. The folder is made in one call
    // with security (the default security when null). On return folderPath
    // holds the folder's path; false when no folder could be made.
    static bool CreateTempFolder(CString& folderPath, SECURITY_ATTRIBUTES* security = nullptr);
    // Deletes everything inside folderPath, silently; the folder stays.
    void ClearFolder(const CString& folderPath);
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

    // The update stage's members, as the dialog names them (update/UpdateStage.h).
    UpdateJob* CreateJob() { return m_updateStage.CreateJob(); }
    void DestroyJob() { m_updateStage.DestroyJob(); }
    void StartUpdateThread(LPTHREAD_START_ROUTINE routine) { m_updateStage.StartUpdateThread(routine); }
    void WaitForUpdateThread() { m_updateStage.WaitForUpdateThread(); }
    bool IsUpdateReport(LPARAM lParam) const { return m_updateStage.IsUpdateReport(lParam); }
    LRESULT OnUpdateResult(WPARAM wParam, LPARAM lParam) { return m_updateStage.OnUpdateResult(wParam, lParam); }
    // The stage finishes the journal that an earlier run left; once it is
    // settled, what earlier runs left of their folders goes too.
    bool RecoverEarlierRun()
    {
        if (!m_updateStage.RecoverEarlierRun()) return false;
        RemoveEarlierRunFolders();
        return true;
    }
    void InstallUpdates(const char* folder) { m_updateStage.InstallUpdates(folder); }
    void RunProgramUpdates(const char* folder, CandidateSet& candidates)
    {
        m_updateStage.RunProgramUpdates(folder, candidates);
    }
    void ProcessDeleteLists(const char* folder, char* version) { m_updateStage.ProcessDeleteLists(folder, version); }
    bool ReadUpdateParams(UpdateJob& job, const char* path, CandidateSet& candidates, bool isParamFile)
    {
        return m_updateStage.ReadUpdateParams(job, path, candidates, isParamFile);
    }
    void FreeDeleteList() { m_updateStage.FreeDeleteList(); }
    void FinishChanges() { m_updateStage.FinishChanges(); }

    // Whether the window is drawn: not in a quiet run, which never shows it.
    bool Drawn() const;
    int m_nPassUpper = 10;  // the total bar's upper bound when the current pass began

    // Whether the engine's callback drains the message queue now: on its first
    // call and then once kPumpInterval ms have passed.
    bool PumpIsDue();
    static const ULONGLONG kPumpInterval = 10;
    ULONGLONG m_nextPump = 0;

private:
    // Opens the archive into m_payloadFile and reads its directory; a file
    // that cannot be opened so, or a directory with two entries that the
    // copy pass would place as one file, is SFX_ERR_BAD_ARCHIVE.
    int ReadPayloadDirectory();
    // Makes and empties the run's temporary folder (update/RunFolder.h says
    // where and with what security); false when none can be made whose paths
    // fit.
    bool PrepareTempFolder();
    // InstallUpdates; when memory ran out in it, the failed run's changes are
    // undone and the error is reported as a handler's error is.
    void InstallUpdatesOrFail(const char* folder);

    // The update stage's view: the texts, the bars, the boxes and the pump.
    HWND NotifyWindow() override { return m_hWnd; }
    bool Unattended() override { return m_runMode != RunMode::Interactive; }
    void ShowMessage(const CString& text) override;
    void AddToMessage(const char* text) override;
    void ShowUpdatesRunning() override;
    void ShowUpdateDone() override;
    void ShowUpdatesFinished(bool rescale) override;
    void ShowFileWork(const char* line) override;
    void ShowFileProgress(unsigned percent) override;
    void PumpMessages() override;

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

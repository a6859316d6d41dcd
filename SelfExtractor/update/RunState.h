// The state of one run of the installer's update stage, in one place: the
// phase the run is in, the two facts it carries to its end, its exit code,
// and the fields of the current pass that the dialog names. Portable: the
// passes, the dialog and the table test all read it the same way.
//
// The phases, in order. A run only moves forward: a transition towards an
// earlier phase than the current one leaves the phase as it is.
//
//   READY     Nothing has run yet; leaving now is the user's choice.
//             Exit code 1602. The record starts here.
//
//   REFUSED   The dialog has nothing it can run: its file carries no data,
//             or no temporary folder could be made. Exit code: the reason.
//             Refuse(code), from CExtractorDlg::OnInitDialog.
//
//   RUNNING   The Update button's run is under way and nothing has failed.
//             Exit code 0. Start(), from CExtractorDlg::OnBnClickedUpdate.
//
//   FAILING   A failure was noted: the passes go on, and what the run
//             changed is undone at its end. Exit code: the first failure's.
//             NoteFailure(code), from every "Warning" box of the stage
//             (CUpdateStage::Warn), CUpdateStage::JudgeProgramExit, an Abort
//             in CUpdateStage::OnFileInUse, and the dialog's report of an
//             extraction that failed.
//
//   UNDOING   A deletion or a placement failed: no later pass changes the
//             product (the copy pass stops, or does not start), and the
//             run's changes are undone at its end. ChangeFailed(), from
//             CUpdateStage::ApplyDeleteList and CUpdateStage::CopyPass; the
//             pass's box then notes the failure's code.
//
//   STOPPED   Nothing more runs. RanOutOfMemory(), from
//             CUpdateStage::CreateJob (no job could be made), or
//             GaveUpWorker(), from CUpdateStage::WaitForUpdateThread (a
//             worker did not report in time and may still change the
//             product: the journal stays open for it and every question
//             about a file in use is answered Cancel). Exit code 1603 unless
//             an earlier failure set it. Both causes are kept.
//
// The facts, each only ever set: a restart is required (RequireRestart(),
// from an update program's exit code or a journal that replaced a file in
// use), and files in use are replaced without asking (ReplaceFilesInUse(),
// when the user chose Ignore). The exit code's rule: the first failure wins;
// Finish(), at the run's end, turns the 0 of a run that needs a restart into
// 3010, and that of a run whose changes are undone into 1603.
#pragma once

#include <cstdint>

class CRunState {
public:
    enum class Phase { Ready, Refused, Running, Failing, Undoing, Stopped };

    // The exit codes the record gives of itself, in the Windows Installer's
    // values.
    static const uint32_t kSucceeded = 0;
    static const uint32_t kUserLeft = 1602;         // ERROR_INSTALL_USEREXIT
    static const uint32_t kInstallFailed = 1603;    // ERROR_INSTALL_FAILURE
    static const uint32_t kRestartNeeded = 3010;    // ERROR_SUCCESS_REBOOT_REQUIRED

    // Transitions (see above).
    void Refuse(uint32_t code);
    void Start();
    void NoteFailure(uint32_t code);
    void ChangeFailed();
    void RanOutOfMemory();
    void GaveUpWorker();
    void RequireRestart() { m_bRestartRequired = true; }
    void ReplaceFilesInUse() { m_bReplaceFilesInUse = true; }
    // The run's end: a run in which nothing failed and that needs a restart
    // ends with 3010; one whose changes are undone never ends with 0 or 3010.
    void Finish();

    // Questions.
    Phase CurrentPhase() const { return m_phase; }
    uint32_t ExitCode() const { return m_exitCode; }
    // The run's changes are undone at its end: it did not start, or
    // something failed.
    bool MustUndo() const { return m_phase != Phase::Running; }
    // No later pass changes the product.
    bool ChangesRefused() const { return m_phase >= Phase::Undoing; }
    // No later pass runs.
    bool Stopped() const { return m_phase == Phase::Stopped; }
    bool OutOfMemory() const { return m_bOutOfMemory; }
    bool WorkerGivenUp() const { return m_bWorkerGivenUp; }
    bool RestartRequired() const { return m_bRestartRequired; }
    bool ReplacesFilesInUse() const { return m_bReplaceFilesInUse; }

    // The current pass. Each of the three passes begins, just after its
    // directory search, with BeginPass(): no update has failed in it and no
    // product code is counted. TakeReport() notes what an update thread
    // reported (an UpdateResult): FAILED marks the pass failed, NOT_APPLIED
    // for a product that is not installed lowers the tally. TakePassFailure()
    // answers whether an update of the pass failed, and clears it: the pass
    // says so once.
    void BeginPass();
    void TakeReport(int result, bool productMissing);
    bool TakePassFailure();

    // The fields of the pass and of the program pass's outcome, as the
    // dialog names them.
    bool m_bUpdateFailed = false;      // an update reported failure during the current pass
    bool m_bSkipCopy = false;          // no copy pass; only ever set, by the program pass
    bool m_bDesignFilesOnly = false;   // the copy pass places language and design files only; the same
    int32_t m_nProductCount = -1;      // the program pass's tally of product codes; -1: none named

private:
    void Advance(Phase phase);

    Phase m_phase = Phase::Ready;
    uint32_t m_exitCode = kUserLeft;
    bool m_bRestartRequired = false;
    bool m_bReplaceFilesInUse = false;
    bool m_bOutOfMemory = false;
    bool m_bWorkerGivenUp = false;
};

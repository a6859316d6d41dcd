// The dialog's update-thread protocol: one report per thread, what each result
// does, the time limit, and late reports of threads given up.
#include "app/ExtractorDlg.h"
#include "ModalRun.h"

#include <gtest/gtest.h>

using namespace sfxtest;

namespace {

// Thread routines that report as a worker does; the result is the job's
// nDeleteCount, a field the protocol does not use.
DWORD WINAPI ReportResult(LPVOID param)
{
    auto* job = static_cast<UpdateJob*>(param);
    ::SendMessageA(job->hWndNotify, WM_UPDATE_RESULT, static_cast<WPARAM>(job->nDeleteCount),
                   reinterpret_cast<LPARAM>(job));
    return 0;
}

HANDLE g_releaseLate;       // lets the late thread report
HANDLE g_releaseNext;       // set by the late thread once its report was taken
LRESULT g_lateAnswer = -7;  // what the dialog answered the late report

// Reports only once released, long after the wait gave it up; then writes to
// its job, which must still be valid, and lets the next thread report.
DWORD WINAPI ReportLate(LPVOID param)
{
    auto* job = static_cast<UpdateJob*>(param);
    ::WaitForSingleObject(g_releaseLate, 10000);
    g_lateAnswer = ::SendMessageA(job->hWndNotify, WM_UPDATE_RESULT, UPDATE_RESULT_FAILED,
                                  reinterpret_cast<LPARAM>(job));
    job->bSkipCopy = true;
    ::SetEvent(g_releaseNext);
    return 0;
}

DWORD WINAPI ReportWhenReleased(LPVOID param)
{
    ::WaitForSingleObject(g_releaseNext, 10000);
    return ReportResult(param);
}

}  // namespace

TEST(UpdateThreadTest, EachResultClearsTheSlotAndCountsAsTheProtocolSays)
{
    struct Case {
        int result;
        bool productMissing;  // the job's product is not installed
        bool failed;
        int productCount;
    };
    const Case cases[] = {{UPDATE_RESULT_DONE, false, false, 5},
                          {UPDATE_RESULT_FAILED, false, true, 5},
                          {UPDATE_RESULT_NOT_APPLIED, true, false, 4},
                          {UPDATE_RESULT_NOT_APPLIED, false, false, 5},
                          {2, false, false, 5}};
    CExtractorDlg dlg;
    RunDialog(dlg, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.result) + (c.productMissing ? ", product missing" : ""));
            dlg.m_bUpdateFailed = false;
            dlg.m_nProductCount = 5;
            UpdateJob& job = *dlg.CreateJob();
            EXPECT_EQ(dlg.m_hWnd, job.hWndNotify);
            job.nDeleteCount = c.result;
            job.bProductMissing = c.productMissing;
            dlg.StartUpdateThread(ReportResult);
            EXPECT_NE(0u, dlg.m_dwWorkerThreadId);
            EXPECT_NE(nullptr, dlg.m_hWorkerThread);
            dlg.WaitForUpdateThread();
            EXPECT_EQ(0u, dlg.m_dwWorkerThreadId);
            EXPECT_EQ(nullptr, dlg.m_hWorkerThread);
            EXPECT_EQ(&job, dlg.m_pCurrentJob);
            EXPECT_EQ(c.failed, dlg.m_bUpdateFailed);
            EXPECT_EQ(c.productCount, dlg.m_nProductCount);
            dlg.DestroyJob();
        }
    });
}

TEST(UpdateThreadTest, AReportWithNoThreadRecordedChangesNothing)
{
    CExtractorDlg dlg;
    RunDialog(dlg, [&] {
        dlg.m_nProductCount = 3;
        UpdateJob& job = *dlg.CreateJob();
        job.bProductMissing = true;
        const LPARAM report = reinterpret_cast<LPARAM>(&job);
        EXPECT_EQ(1, ::SendMessageA(dlg.m_hWnd, WM_UPDATE_RESULT, UPDATE_RESULT_FAILED, report));
        EXPECT_EQ(1, ::SendMessageA(dlg.m_hWnd, WM_UPDATE_RESULT,
                                    static_cast<WPARAM>(UPDATE_RESULT_NOT_APPLIED), report));
        EXPECT_FALSE(dlg.m_bUpdateFailed);
        EXPECT_EQ(3, dlg.m_nProductCount);
        dlg.DestroyJob();
    });
}

namespace {

LRESULT g_defIdSet = -7;  // the dialog's answer to DM_SETDEFID
LRESULT g_defId = -7;     // and to DM_GETDEFID after it
HANDLE g_reported;        // set once the worker's report was taken

// Sets the dialog's default button while it runs, as a DM_SETDEFID of the
// dialog manager (the report's message number, lParam 0), then reports.
DWORD WINAPI SetDefaultButtonThenReport(LPVOID param)
{
    auto* job = static_cast<UpdateJob*>(param);
    const HWND dialog = job->hWndNotify;
    g_defIdSet = ::SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
    g_defId = ::SendMessageA(dialog, DM_GETDEFID, 0, 0);
    ::SendMessageA(dialog, WM_UPDATE_RESULT, UPDATE_RESULT_FAILED, reinterpret_cast<LPARAM>(job));
    ::SetEvent(g_reported);
    return 0;
}

}  // namespace

// DM_SETDEFID has the report's number: the dialog manager takes it, and the
// wait goes on to the worker's own report.
TEST(UpdateThreadTest, ADefaultButtonMessageIsNoReport)
{
    g_reported = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CExtractorDlg dlg;
    RunDialog(dlg, [&] {
        UpdateJob& job = *dlg.CreateJob();
        dlg.StartUpdateThread(SetDefaultButtonThenReport);
        dlg.WaitForUpdateThread();
        // Let a worker that the wait left too early finish before its job goes.
        while (::MsgWaitForMultipleObjects(1, &g_reported, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
            CExtractorDlg::ExtractCallback(0, &dlg, nullptr);
        EXPECT_EQ(&job, dlg.m_pCurrentJob);
        EXPECT_TRUE(dlg.m_bUpdateFailed) << "the worker's report was not taken";
        EXPECT_EQ(TRUE, g_defIdSet);
        EXPECT_EQ(MAKELRESULT(IDCANCEL, DC_HASDEFID), g_defId);
        dlg.DestroyJob();
    });
    ::CloseHandle(g_reported);
}

TEST(UpdateThreadTest, AThreadGivenUpDoesNotTakeTheNextOnesSlot)
{
    g_releaseLate = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_releaseNext = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CExtractorDlg dlg;
    RunDialog(dlg, [&] {
        dlg.m_nWaitCycles = 5;
        UpdateJob& lateJob = *dlg.CreateJob();
        dlg.StartUpdateThread(ReportLate);
        const DWORD start = ::GetTickCount();
        dlg.WaitForUpdateThread();
        EXPECT_LT(::GetTickCount() - start, 5000u);
        EXPECT_EQ(0u, dlg.m_dwWorkerThreadId);
        EXPECT_EQ(nullptr, dlg.m_hWorkerThread);
        EXPECT_EQ(nullptr, dlg.m_pCurrentJob);  // the job stays with its thread
        dlg.DestroyJob();

        // The next thread starts at once; the late report arrives while it is
        // recorded and must not be taken for its report.
        dlg.m_nWaitCycles = CExtractorDlg::kUpdateWaitCycles;
        UpdateJob& next = *dlg.CreateJob();
        next.nDeleteCount = UPDATE_RESULT_DONE;
        dlg.StartUpdateThread(ReportWhenReleased);
        ::SetEvent(g_releaseLate);
        dlg.WaitForUpdateThread();
        EXPECT_EQ(1, g_lateAnswer);
        EXPECT_FALSE(dlg.m_bUpdateFailed);  // the late FAILED was not counted
        EXPECT_EQ(&next, dlg.m_pCurrentJob);
        EXPECT_EQ(nullptr, dlg.m_hWorkerThread);
        dlg.DestroyJob();
        (void)lateJob;
    });
    ::CloseHandle(g_releaseLate);
    ::CloseHandle(g_releaseNext);
}

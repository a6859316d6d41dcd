// The dialog's side of the update threads: starting one on a job, waiting for
// its one report while the window stays alive, and taking the report.
#include "app/ExtractorDlg.h"

namespace {

// Jobs of threads that were given up. Such a thread may still read and write
// its job, so the job is never freed; holding it here also keeps its address
// from being reused for a later job.
CArray<UpdateJob*> g_abandonedJobs;

}  // namespace

UpdateJob& CExtractorDlg::CreateJob()
{
    DestroyJob();
    m_pCurrentJob = new UpdateJob();
    m_pCurrentJob->hWndNotify = m_hWnd;
    return *m_pCurrentJob;
}

void CExtractorDlg::DestroyJob()
{
    delete m_pCurrentJob;
    m_pCurrentJob = nullptr;
}

void CExtractorDlg::StartUpdateThread(LPTHREAD_START_ROUTINE routine)
{
    m_hWorkerThread = ::CreateThread(nullptr, 0, routine, m_pCurrentJob, 0, &m_dwWorkerThreadId);
    if (!m_hWorkerThread) m_dwWorkerThreadId = 0;
}

void CExtractorDlg::WaitForUpdateThread()
{
    try {
        for (int cycle = 0; cycle <= m_nWaitCycles; ++cycle) {
            if (m_dwWorkerThreadId == 0 || m_hWorkerThread == nullptr) {
                if (m_hWorkerThread) ::CloseHandle(m_hWorkerThread);
                m_dwWorkerThreadId = 0;
                m_hWorkerThread = nullptr;
                return;
            }
            if (cycle == m_nWaitCycles) break;
            ::Sleep(10);
            ExtractCallback(0, this, nullptr);
        }
    } catch (...) {
        // An error raised while dispatching ends the wait like the time limit.
    }
    // Given up: the thread keeps running and keeps its job and handle.
    m_dwWorkerThreadId = 0;
    m_hWorkerThread = nullptr;
    if (m_pCurrentJob) g_abandonedJobs.push_back(m_pCurrentJob);
    m_pCurrentJob = nullptr;
}

LRESULT CExtractorDlg::OnUpdateResult(WPARAM wParam, LPARAM lParam)
{
    if (m_hWorkerThread == nullptr) return 1;
    if (lParam != 0 && lParam != reinterpret_cast<LPARAM>(m_pCurrentJob)) return 1;

    ::CloseHandle(m_hWorkerThread);
    m_dwWorkerThreadId = 0;
    m_hWorkerThread = nullptr;
    const int result = static_cast<int>(wParam);
    if (result == UPDATE_RESULT_FAILED)
        m_bUpdateFailed = true;
    else if (result == UPDATE_RESULT_NOT_APPLIED)
        --m_nProductCount;
    return 1;
}

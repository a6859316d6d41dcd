// The stage's side of the update threads: starting one on a job, waiting for
// its one report while the window stays alive, and taking the report.
#include "UpdateStage.h"

#include "framework/AnsiText.h"
#include "framework/RunLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Jobs of threads that were given up, by any run of the process. Such a
// thread may still read and write its job, so the job is never freed;
// holding it here also keeps its address from being reused for a later job.
CArray<UpdateJob*> g_abandonedJobs;

}  // namespace

CUpdateStage::CUpdateStage(CUpdateView& view) : m_view(view) {}

UpdateJob* CUpdateStage::CreateJob()
{
    DestroyJob();
    m_pCurrentJob = new (std::nothrow) UpdateJob();
    if (!m_pCurrentJob) {
        RunLog("the update stopped: %s", kOutOfMemoryText);
        m_state.RanOutOfMemory();
        return nullptr;
    }
    m_pCurrentJob->hWndNotify = m_view.NotifyWindow();
    return m_pCurrentJob;
}

void CUpdateStage::DestroyJob()
{
    delete m_pCurrentJob;
    m_pCurrentJob = nullptr;
}

void CUpdateStage::StartUpdateThread(LPTHREAD_START_ROUTINE routine)
{
    m_hWorkerThread = ::CreateThread(nullptr, 0, routine, m_pCurrentJob, 0, &m_dwWorkerThreadId);
    if (!m_hWorkerThread) m_dwWorkerThreadId = 0;
}

void CUpdateStage::RestartWait()
{
    m_waitDeadline = ::GetTickCount64() + 10ULL * static_cast<ULONGLONG>(m_nWaitCycles);
}

// Sleeps until the thread ends, a message arrives (the thread's report is a
// message sent from its thread, which QS_ALLINPUT includes) or the time limit
// of m_nWaitCycles cycles of 10 ms passes, and pumps after each wake-up. A
// thread that ended without reporting cannot report any more; the wait then
// sleeps on the message queue alone, up to the same limit.
void CUpdateStage::WaitForUpdateThread()
{
    RestartWait();
    bool threadEnded = false;
    for (;;) {
        if (m_dwWorkerThreadId == 0 || m_hWorkerThread == nullptr) {
            if (m_hWorkerThread) ::CloseHandle(m_hWorkerThread);
            m_dwWorkerThreadId = 0;
            m_hWorkerThread = nullptr;
            return;
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= m_waitDeadline) break;
        const DWORD woke = ::MsgWaitForMultipleObjects(threadEnded ? 0 : 1, &m_hWorkerThread, FALSE,
                                                       static_cast<DWORD>(m_waitDeadline - now), QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 && !threadEnded) threadEnded = true;
        if (woke == WAIT_FAILED) ::Sleep(10);  // never spin
        m_view.PumpMessages();
    }
    // Given up: the thread keeps running and keeps its job and handle. What it
    // was to do is not known to be done: the run has failed.
    RunLog("gave up waiting for the update of %s; it may still be running",
           m_pCurrentJob ? m_pCurrentJob->szFile : "(no job)");
    m_state.GaveUpWorker();
    m_dwWorkerThreadId = 0;
    m_hWorkerThread = nullptr;
    if (m_pCurrentJob) g_abandonedJobs.push_back(m_pCurrentJob);
    m_pCurrentJob = nullptr;
}

bool CUpdateStage::IsUpdateReport(LPARAM lParam) const
{
    if (lParam == 0) return false;
    const auto* job = reinterpret_cast<const UpdateJob*>(lParam);
    return job == m_pCurrentJob ||
           std::find(g_abandonedJobs.begin(), g_abandonedJobs.end(), job) != g_abandonedJobs.end();
}

LRESULT CUpdateStage::OnUpdateResult(WPARAM wParam, LPARAM lParam)
{
    if (m_hWorkerThread == nullptr) return 1;
    if (!m_pCurrentJob || lParam != reinterpret_cast<LPARAM>(m_pCurrentJob)) return 1;  // late: a thread given up

    ::CloseHandle(m_hWorkerThread);
    m_dwWorkerThreadId = 0;
    m_hWorkerThread = nullptr;
    const int result = static_cast<int>(wParam);
    // The copy pass's jobs for the folder's own "." and ".." tell nothing.
    const char* name = NameOf(m_pCurrentJob->szFile);
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        RunLog("%s: update result %d", m_pCurrentJob->szFile, result);
    m_state.TakeReport(result, m_pCurrentJob->bProductMissing);
    return 1;
}

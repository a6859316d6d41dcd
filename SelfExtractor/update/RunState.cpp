/*
 * Moves a run's phase forward through one gate, Advance, and keeps its exit code beside it. Start
 * and Refuse overwrite that code even when the phase stays, so they must precede any NoteFailure.
 */
#include "RunState.h"

#include "update/UpdateJob.h"

void CRunState::Advance(Phase phase)
{
    // Compares by the enum's declaration order: a NoteFailure during Undoing leaves Undoing.
    if (phase > m_phase) m_phase = phase;
}

void CRunState::Refuse(uint32_t code)
{
    Advance(Phase::Refused);
    m_exitCode = code;
}

void CRunState::Start()
{
    Advance(Phase::Running);
    m_exitCode = kSucceeded;
}

void CRunState::NoteFailure(uint32_t code)
{
    Advance(Phase::Failing);
    if (m_exitCode == kSucceeded) m_exitCode = code;
}

void CRunState::ChangeFailed()
{
    Advance(Phase::Undoing);
}

void CRunState::RanOutOfMemory()
{
    NoteFailure(kInstallFailed);
    Advance(Phase::Stopped);
    m_bOutOfMemory = true;
}

void CRunState::GaveUpWorker()
{
    NoteFailure(kInstallFailed);
    Advance(Phase::Stopped);
    m_bWorkerGivenUp = true;
}

void CRunState::Finish()
{
    // A failure's code stays, and so does the 1602 of a run that never started.
    if (m_exitCode != kSucceeded) return;
    if (m_phase != Phase::Running)
        m_exitCode = kInstallFailed;  // a change failed, and nothing said so: never a success
    else if (m_bRestartRequired)
        m_exitCode = kRestartNeeded;
}

void CRunState::BeginPass()
{
    m_bUpdateFailed = false;
    m_nProductCount = -1;
}

void CRunState::TakeReport(int result, bool productMissing)
{
    // From a tally of 3, two NOT_APPLIED reports for missing products leave 1.
    if (result == UPDATE_RESULT_FAILED)
        m_bUpdateFailed = true;
    else if (result == UPDATE_RESULT_NOT_APPLIED && productMissing)
        --m_nProductCount;  // only a product that is not installed leaves the tally
}

bool CRunState::TakePassFailure()
{
    const bool failed = m_bUpdateFailed;
    m_bUpdateFailed = false;
    return failed;
}

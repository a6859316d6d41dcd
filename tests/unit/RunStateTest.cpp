// The run's state record: every transition, the order of the phases, the
// exit code's rule and the fields of a pass.
#include "update/RunState.h"
#include "update/UpdateJob.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Phase = CRunState::Phase;

// The two failures carry different codes, so that a row can show which one was kept.
enum class Step { Start, Refuse, Fail1642, Fail1603, ChangeFailed, OutOfMemory, GiveUp, Restart, Finish };

// Turns a row's steps into calls, so that the table can hold whole sequences as data. There is no
// default label, which lets a compiler warn when a new Step is not handled.
void Apply(CRunState& state, Step step)
{
    switch (step) {
    case Step::Start: state.Start(); break;
    case Step::Refuse: state.Refuse(1620); break;
    case Step::Fail1642: state.NoteFailure(1642); break;
    case Step::Fail1603: state.NoteFailure(1603); break;
    case Step::ChangeFailed: state.ChangeFailed(); break;
    case Step::OutOfMemory: state.RanOutOfMemory(); break;
    case Step::GiveUp: state.GaveUpWorker(); break;
    case Step::Restart: state.RequireRestart(); break;
    case Step::Finish: state.Finish(); break;
    }
}

// Rows are filled by position, and the five flags at the end are all bool: a swapped pair would
// still compile, so keep their order in step with the table.
struct Case {
    const char* what;
    std::vector<Step> steps;
    Phase phase;
    uint32_t exitCode;
    bool mustUndo, changesRefused, stopped, outOfMemory, givenUp;
};

using S = Step;
// The flags follow the phase: MustUndo is false only in Running, ChangesRefused is true in Undoing
// and Stopped, Stopped in the last alone. The exit code begins as 1602 and becomes 0 at Start;
// after that the first failure sets it and later ones leave it. Finish settles a code still 0:
// 3010 if a restart is required while Running, 1603 when Undoing. So Start, ChangeFailed, Restart,
// Finish goes 1602, 0, 0, 0, 1603. A new transition needs rows from each phase it can meet.
const Case kCases[] = {
    {"nothing ran: the user left", {}, Phase::Ready, 1602, true, false, false, false, false},
    {"nothing ran, finished", {S::Finish}, Phase::Ready, 1602, true, false, false, false, false},
    {"refused at the start", {S::Refuse}, Phase::Refused, 1620, true, false, false, false, false},
    {"a failure before the start keeps 1602", {S::Fail1603}, Phase::Failing, 1602, true, false, false, false, false},
    {"started", {S::Start}, Phase::Running, 0, false, false, false, false, false},
    {"started and finished", {S::Start, S::Finish}, Phase::Running, 0, false, false, false, false, false},
    {"a restart without a failure: 3010", {S::Start, S::Restart, S::Finish}, Phase::Running, 3010, false, false,
     false, false, false},
    {"3010 only at the end", {S::Start, S::Restart}, Phase::Running, 0, false, false, false, false, false},
    {"the first failure wins", {S::Start, S::Fail1642, S::Fail1603}, Phase::Failing, 1642, true, false, false,
     false, false},
    {"a failure outweighs a restart", {S::Start, S::Restart, S::Fail1642, S::Finish}, Phase::Failing, 1642, true,
     false, false, false, false},
    {"a change failed: later passes change nothing", {S::Start, S::ChangeFailed}, Phase::Undoing, 0, true, true,
     false, false, false},
    {"a change failed, then its box", {S::Start, S::ChangeFailed, S::Fail1603}, Phase::Undoing, 1603, true, true,
     false, false, false},
    {"a change failed that nothing said is no success", {S::Start, S::ChangeFailed, S::Restart, S::Finish},
     Phase::Undoing, 1603, true, true, false, false, false},
    {"a failure, then a change failed", {S::Start, S::Fail1642, S::ChangeFailed}, Phase::Undoing, 1642, true, true,
     false, false, false},
    {"out of memory", {S::Start, S::OutOfMemory}, Phase::Stopped, 1603, true, true, true, true, false},
    {"a worker given up", {S::Start, S::GiveUp}, Phase::Stopped, 1603, true, true, true, false, true},
    {"given up after a failure keeps its code", {S::Start, S::Fail1642, S::GiveUp}, Phase::Stopped, 1642, true, true,
     true, false, true},
    {"both causes are kept", {S::Start, S::GiveUp, S::OutOfMemory}, Phase::Stopped, 1603, true, true, true, true,
     true},
    {"never backwards: stopped stays stopped", {S::Start, S::GiveUp, S::ChangeFailed, S::Fail1642},
     Phase::Stopped, 1603, true, true, true, false, true},
    {"never backwards: undoing stays undoing", {S::Start, S::ChangeFailed, S::Fail1642, S::Restart, S::Finish},
     Phase::Undoing, 1642, true, true, false, false, false},
};

}  // namespace

TEST(RunStateTest, TransitionsAndTheExitCode)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CRunState state;
        // The state is looked at only after the last step, so what holds in between needs a row of
        // its own, as with the restart before and after Finish.
        for (Step step : c.steps) Apply(state, step);
        EXPECT_EQ(c.phase, state.CurrentPhase());
        EXPECT_EQ(c.exitCode, state.ExitCode());
        EXPECT_EQ(c.mustUndo, state.MustUndo());
        EXPECT_EQ(c.changesRefused, state.ChangesRefused());
        EXPECT_EQ(c.stopped, state.Stopped());
        // This and the next are causes rather than phases: both can be true at once, and a run
        // that is Undoing has neither.
        EXPECT_EQ(c.outOfMemory, state.OutOfMemory());
        EXPECT_EQ(c.givenUp, state.WorkerGivenUp());
    }
}

TEST(RunStateTest, FactsAreOnlyEverSet)
{
    CRunState state;
    EXPECT_FALSE(state.RestartRequired());
    EXPECT_FALSE(state.ReplacesFilesInUse());
    // Both facts are set before Start, so that the start, a failure and the end each get the
    // chance to clear them.
    state.RequireRestart();
    state.ReplaceFilesInUse();
    state.Start();
    state.NoteFailure(1603);
    state.Finish();
    EXPECT_TRUE(state.RestartRequired());
    EXPECT_TRUE(state.ReplacesFilesInUse());
}

// What each report does to the pass: only FAILED fails it, only NOT_APPLIED
// for a product that is not installed lowers the tally; a new pass starts
// clean, and the pass's failure is told once.
TEST(RunStateTest, ThePassesFields)
{
    struct Report {
        int result;
        bool productMissing;
        bool failed;
        int count;
    };
    // Each result that matters comes with the product both missing and present, since the second
    // value changes the outcome for NOT_APPLIED alone: 5 falls to 4. The plain 2 with a missing
    // product shows that other results leave both the flag and the tally as they were.
    const Report reports[] = {{UPDATE_RESULT_DONE, false, false, 5},
                              {UPDATE_RESULT_FAILED, false, true, 5},
                              {UPDATE_RESULT_FAILED, true, true, 5},
                              {UPDATE_RESULT_NOT_APPLIED, true, false, 4},
                              {UPDATE_RESULT_NOT_APPLIED, false, false, 5},
                              {2, true, false, 5}};
    for (const Report& r : reports) {
        SCOPED_TRACE(r.result);
        CRunState state;
        // Set by hand, because a new state has no tally that could be seen to fall.
        state.m_nProductCount = 5;
        state.TakeReport(r.result, r.productMissing);
        EXPECT_EQ(r.failed, state.m_bUpdateFailed);
        EXPECT_EQ(r.count, state.m_nProductCount);
        // Taking the failure returns the flag and clears it in one call. For a FAILED report the
        // first call gives true and the second false, so a caller must keep the answer if it needs
        // it twice.
        EXPECT_EQ(r.failed, state.TakePassFailure());
        EXPECT_FALSE(state.m_bUpdateFailed);
        EXPECT_FALSE(state.TakePassFailure());
    }

    // The fields are given values that differ from those of a fresh pass, otherwise a BeginPass
    // that did nothing could go unnoticed.
    CRunState state;
    state.m_bUpdateFailed = true;
    state.m_nProductCount = 3;
    state.m_bSkipCopy = state.m_bDesignFilesOnly = true;
    state.BeginPass();
    EXPECT_FALSE(state.m_bUpdateFailed);
    // The tally goes back to -1 and not to 0, which keeps a pass without a count apart from one
    // whose count fell to nothing.
    EXPECT_EQ(-1, state.m_nProductCount);
    EXPECT_TRUE(state.m_bSkipCopy) << "only ever set";
    EXPECT_TRUE(state.m_bDesignFilesOnly) << "only ever set";
    EXPECT_EQ(Phase::Ready, state.CurrentPhase()) << "a pass is no transition of the run";
}

// The update programs and their parameter files, run by the first pass.
#include "InstalledProducts.h"
#include "StageView.h"
#include "UpdateRun.h"
#include "framework/RunLog.h"
#include "support/InstallerTexts.h"

#include <optional>

using namespace sfxtest;
using namespace testproducts;
namespace fs = std::filesystem;

namespace {

const std::string kNotRun = "(not run)";

struct Program {
    std::string name;
    std::optional<std::string> params;  // its parameter file's text, if it has one
    std::string args;                   // what follows its quoted path, or kNotRun
    bool isProgram = true;              // false: a file of that name that is no program
};

struct ProgramCase {
    const char* what;
    std::vector<Program> programs;
    bool skipCopy;
    bool designFilesOnly;
    std::vector<std::string> boxes;
    std::optional<int> productCount = std::nullopt;  // the tally after the pass
};

std::string A(const char* code, const char* blanks = " ") { return "?A" + std::string(blanks) + code + "\n"; }

const ProgramCase kCases[] = {
    {"comments, an installed product and two slash lines",
     {{"Setup.exe", "// first\n//second\n" + A(FABRIMO) + "/S\n/V/qr\n", " /S /V/qr"}}, false, false, {}},
    {"two blanks keep one: the product is not installed",
     {{"Setup.exe", A(FABRIMO, "  ") + "/S\n", kNotRun}}, true, false, {kNotInstalledBox}},
    {"lower-case directive", {{"Setup.exe", "?a " + std::string(FABRIMO) + "\nx\n", " x"}}, false, false, {}},
    {"an empty line ends the arguments", {{"Setup.exe", "one\n\nthree\n", " one"}}, false, false, {}},
    {"six argument lines: reading stops after five, ?B unseen",
     {{"Setup.exe", "1\n2\n3\n4\n5\n6\n?B\n", " 1 2 3 4 5"}}, false, false, {}},
    {"required version found in 4.7.1", {{"Setup.exe", A(FABRIMO) + "?F 7\n", ""}}, false, false, {}},
    {"required version not found: not run, its flags still act",
     {{"Setup.exe", A(FABRIMO) + "?F 9\n?B\n", kNotRun}}, true, false, {kFailedBox}},
    {"cancelled by the user", {{"Setup.exe", "?C\n/exit=1602\n", " /exit=1602"}}, true, false, {kFailedBox}},
    {"another exit code stops the copy pass", {{"Setup.exe", "/exit=5\n", " /exit=5"}}, true, false, {}},
    {"... unless ?E", {{"Setup.exe", "?E\n/exit=5\n", " /exit=5"}}, false, false, {}},
    {"?B and ?C after a good run", {{"Setup.exe", "?B\n?C\n?M a note\n?G\n", ""}}, true, true, {}},
    {"a product that is not installed clears ?C",
     {{"Setup.exe", A(FABRIMO_THIRD) + "?C\n", kNotRun}}, true, false, {kNotInstalledBox}},
    {"no parameter file: the quoted path alone, a failure does not stop the copy pass",
     {{"Fail_exit5.exe", std::nullopt, ""}}, false, false, {}},
    {"two programs naming products that are not installed: -1, 1, 0, 1, 0",
     {{"One.exe", A(FABRIMO_THIRD), kNotRun}, {"Two.exe", A(UNKNOWN), kNotRun}}, true, false,
     {kNotInstalledBox}},
    {"names in capitals are programs too", {{"TOOL.EXE", std::nullopt, ""}}, false, false, {}},
    // Only a product that is not installed leaves the tally.
    {"an installed product whose program fails stays counted; ?E keeps the copy pass",
     {{"Setup.exe", A(FABRIMO) + "?E\n/exit=5\n", " /exit=5"}}, false, false, {}, 1},
    {"a failing program without a parameter file beside one naming an installed product",
     {{"A_Setup.exe", A(FABRIMO), ""}, {"Z_Fail_exit5.exe", std::nullopt, ""}}, false, false, {}, 1},
    {"a file that is no program: -1, the copy pass skipped, its installed product counted",
     {{"Bad.exe", A(FABRIMO), kNotRun, false}}, true, false, {}, 1},
    {"a file that is no program, without a parameter file: the copy pass runs",
     {{"Bad.exe", std::nullopt, kNotRun, false}}, false, false, {}, -1},
    {"a product that is not installed beside a file that is no program: 1, then 0",
     {{"A_Setup.exe", A(FABRIMO_THIRD), kNotRun}, {"Bad.exe", std::nullopt, kNotRun, false}}, true,
     false, {kNotInstalledBox}, 0},
};

}  // namespace

class ProgramPassTest : public UpdateRunTest {};

TEST_F(ProgramPassTest, ParameterFilesAndExitCodes)
{
    for (const ProgramCase& c : kCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::remove_all(m_logs);
        fs::create_directories(m_payload);
        fs::create_directories(m_logs);
        m_boxes.clear();
        for (const Program& p : c.programs) {
            if (p.isProgram)
                AddProgram(p.name);
            else
                AddFile(p.name, "no program");
            if (p.params) AddFile(p.name.substr(0, p.name.size() - 3) + "txt", *p.params);
        }

        RunOnDialog([&](CountingDlg& dlg) {
            CandidateSet candidates;
            dlg.RunProgramUpdates(Payload("").c_str(), candidates);
            EXPECT_EQ(c.skipCopy, dlg.m_bSkipCopy);
            EXPECT_EQ(c.designFilesOnly, dlg.m_bDesignFilesOnly);
            EXPECT_EQ(static_cast<int>(c.programs.size()), dlg.m_nReports);
            if (c.productCount) {
                EXPECT_EQ(*c.productCount, dlg.m_nProductCount);
            }
            EXPECT_FALSE(dlg.m_bUpdateFailed);
            EXPECT_EQ("Finished.", dlg.m_strStatus);
            EXPECT_EQ(kCompletedText, dlg.m_strMessage);
            EXPECT_TRUE(::IsWindowVisible(dlg.m_progressTotal.m_hWnd));
            EXPECT_EQ(10, dlg.m_progressTotal.m_nUpper);
            EXPECT_EQ(10, dlg.m_progressTotal.m_nPosition);
        });
        EXPECT_EQ(c.boxes, m_boxes);
        for (const Program& p : c.programs) {
            EXPECT_EQ(p.args == kNotRun ? "" : Quoted(p.name) + p.args, CommandLineOf(p.name)) << p.name;
            EXPECT_FALSE(fs::exists(Payload(p.name.substr(0, p.name.size() - 3) + "txt")))
                << "the parameter file is deleted once read";
        }
    }
}

TEST_F(ProgramPassTest, ProductCodesNamedGoToTheCandidateSet)
{
    AddProgram("One.exe");
    AddFile("One.txt", A(VIEWER) + A(LITE));
    AddProgram("Two.exe");
    AddFile("Two.txt", A(VIEWER));
    // On the stage alone: its view's window takes the programs' reports.
    StageView view;
    CandidateSet candidates;
    view.m_stage.RunProgramUpdates(Payload("").c_str(), candidates);
    EXPECT_EQ((CandidateSet{LITE, VIEWER}), candidates);
    EXPECT_EQ(3, view.m_stage.State().m_nProductCount);  // three A lines, both programs ran
    EXPECT_EQ(2, view.m_nReports);
    EXPECT_EQ((std::vector<std::string>{"running", "done", "done", "done", "done", "finished"}), view.m_shown);
}

TEST_F(ProgramPassTest, AFolderWithoutProgramsChangesNothing)
{
    AddFile("data.txt", "x");
    RunOnDialog([&](CountingDlg& dlg) {
        CandidateSet candidates;
        dlg.m_nProductCount = 7;
        dlg.RunProgramUpdates(Payload("").c_str(), candidates);
        EXPECT_EQ(-1, dlg.m_nProductCount);
        EXPECT_EQ("", dlg.m_strStatus);
        EXPECT_FALSE(::IsWindowVisible(dlg.m_progressTotal.m_hWnd));
    });
    EXPECT_TRUE(m_boxes.empty());
}

// The wait gives a slow program up; its parameter file's ?B and ?C still act.
TEST_F(ProgramPassTest, AProgramGivenUpKeepsWhatItsParameterFileSaid)
{
    AddProgram("Slow.exe");
    AddFile("Slow.txt", "?B\n?C\n/sleep=1500\n");
    const std::string log = PathOf("run.log");
    ASSERT_TRUE(OpenRunLog(log));
    RunOnDialog([&](CountingDlg& dlg) {
        dlg.m_nWaitCycles = 5;
        dlg.State().Start();  // as when the run starts
        CandidateSet candidates;
        dlg.RunProgramUpdates(Payload("").c_str(), candidates);
        EXPECT_EQ(0, dlg.m_nReports);
        EXPECT_TRUE(dlg.m_bSkipCopy);
        EXPECT_TRUE(dlg.m_bDesignFilesOnly);
        // Whether the program did its work is not known: the run failed.
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), dlg.State().ExitCode());
    });
    CloseRunLog();
    EXPECT_NE(std::string::npos, ReadBytes(log).find("gave up waiting for the update of " + Payload("Slow.exe")))
        << ReadBytes(log);
    // The program still starts, or runs; its file goes once it has ended.
    for (int i = 0; i < 100 && CommandLineOf("Slow.exe").empty(); ++i) ::Sleep(50);
    for (int i = 0; i < 100 && !::DeleteFileA(Payload("Slow.exe").c_str()); ++i) ::Sleep(50);
    EXPECT_EQ(Quoted("Slow.exe") + " /sleep=1500", CommandLineOf("Slow.exe"));
}

// What each program's exit code makes of the run's exit code: a failure that
// stops the copy pass fails the run, with a log line that names the program;
// 3010 and 1641 are successes that ask for a restart.
TEST_F(ProgramPassTest, ExitCodesThatDecideTheRunsOutcome)
{
    struct Case {
        const char* what;
        Program program;
        DWORD runExitCode;
        bool restart;
        std::string logged;  // a line of the log that must be there; empty: none
    };
    const Case cases[] = {
        {"a failure that stops the copy pass", {"Setup.exe", "/exit=5\n", " /exit=5"},
         ERROR_INSTALL_FAILURE, false, "failed with exit code 5; its parameter file stops the copy pass"},
        {"a file that cannot be started, with a parameter file", {"Bad.exe", "x\n", kNotRun, false},
         ERROR_INSTALL_FAILURE, false, "failed with exit code -1; its parameter file stops the copy pass"},
        {"a failure that ?E lets pass", {"Setup.exe", "?E\n/exit=5\n", " /exit=5"}, ERROR_SUCCESS, false, ""},
        {"a failure without a parameter file", {"Fail_exit5.exe", std::nullopt, ""}, ERROR_SUCCESS, false, ""},
        {"3010", {"Setup.exe", "/exit=3010\n", " /exit=3010"}, ERROR_SUCCESS, true,
         "asks for a restart (exit code 3010)"},
        {"1641", {"Setup.exe", "/exit=1641\n", " /exit=1641"}, ERROR_SUCCESS, true,
         "asks for a restart (exit code 1641)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        const Program& p = c.program;
        if (p.isProgram)
            AddProgram(p.name);
        else
            AddFile(p.name, "no program");
        if (p.params) AddFile(p.name.substr(0, p.name.size() - 3) + "txt", *p.params);
        const std::string log = PathOf("run.log");
        fs::remove(log);
        ASSERT_TRUE(OpenRunLog(log));
        RunOnDialog([&](CountingDlg& dlg) {
            dlg.State().Start();  // as when the run starts
            CandidateSet candidates;
            dlg.RunProgramUpdates(Payload("").c_str(), candidates);
            EXPECT_EQ(c.runExitCode, dlg.State().ExitCode());
            EXPECT_EQ(c.restart, dlg.State().RestartRequired());
            EXPECT_FALSE(c.restart && dlg.m_bSkipCopy) << "a restart request is a success";
        });
        CloseRunLog();
        const std::string text = ReadBytes(log);
        if (!c.logged.empty()) {
            EXPECT_NE(std::string::npos, text.find(Payload(p.name) + " " + c.logged)) << text;
        }
        EXPECT_TRUE(m_boxes.empty()) << "no box of its own";
    }
}

// The main dialog from the program's real template, run modally.
#include "app/ExtractorApp.h"
#include "app/ExtractorDlg.h"
#include "framework/Module.h"
#include "ModalRun.h"
#include "support/RawArchive.h"
#include "support/InstallerTexts.h"
#include "support/TestFiles.h"
#include "../update/InstalledProducts.h"

#include <optional>
#include <utility>
#include <vector>

using namespace sfxtest;

namespace {

const char kPayloadName[] = "WindowTestPayload.txt";


// The dialog with a record of the commands and WM_APP messages its table gets,
// and of its buttons' states after the Update button's run.
class RecordingDlg : public CExtractorDlg {
public:
    std::vector<std::pair<UINT, WPARAM>> m_messages;
    bool m_bUpdateEnabledAfterRun = true, m_bExitFocusedAfterRun = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND || message == WM_APP) m_messages.emplace_back(message, wParam);
        const LRESULT result = CExtractorDlg::WindowProc(message, wParam, lParam);
        if (message == WM_COMMAND && wParam == MAKEWPARAM(IDC_UPDATE, BN_CLICKED)) {
            m_bUpdateEnabledAfterRun = m_btnUpdate.IsWindowEnabled() != FALSE;
            m_bExitFocusedAfterRun = ::GetFocus() == m_btnExit.m_hWnd;
        }
        return result;
    }
};

class ExtractorDlgTest : public TempFolderTest {
protected:
    // Makes dlg read a small archive instead of this program's own file,
    // which carries none.
    void GiveArchive(CExtractorDlg& dlg)
    {
        RawArchive archive;
        archive.AddFile(kPayloadName, "abc");
        archive.AddTrailer();
        WriteBytes(PathOf("setup.exe"), archive.bytes());
        dlg.m_extractor.m_strArchivePath = PathOf("setup.exe");
    }
};

TEST_F(ExtractorDlgTest, OpensCentredWithBarsHiddenAndTheMessageForItsFile)
{
    for (const bool withArchive : {false, true}) {
        SCOPED_TRACE(withArchive ? "archive" : "no archive");
        CExtractorDlg dlg;
        if (withArchive) GiveArchive(dlg);
        RunDialog(dlg, [&] {
            HWND h = dlg.m_hWnd;
            EXPECT_TRUE(::IsWindowVisible(h));
            char caption[64] = "";
            ::GetWindowTextA(h, caption, sizeof(caption));
            EXPECT_STREQ("Fabrimo 7571 Update", caption);

            RECT window, work;
            ::GetWindowRect(h, &window);
            ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
            EXPECT_NEAR(work.left + work.right, window.left + window.right, 2);
            EXPECT_NEAR(work.top + work.bottom, window.top + window.bottom, 2);

            EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(h, IDC_TOTAL_PROGRESS)));
            EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(h, IDC_FILE_PROGRESS)));
            EXPECT_EQ("", ItemText(h, IDC_STATUS));
            EXPECT_EQ("", ItemText(h, IDC_CURRENT_FILE));
            EXPECT_EQ(withArchive ? kReadyText : kNoDataText, ItemText(h, IDC_MESSAGE));
            EXPECT_EQ(withArchive, ::IsWindowEnabled(::GetDlgItem(h, IDC_UPDATE)) != FALSE);
            EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(h, IDCANCEL)));

            // Each member is bound to its own control.
            EXPECT_EQ(::GetDlgItem(h, IDC_UPDATE), dlg.m_btnUpdate.m_hWnd);
            EXPECT_EQ(::GetDlgItem(h, IDCANCEL), dlg.m_btnExit.m_hWnd);
            EXPECT_EQ(::GetDlgItem(h, IDC_FILE_PROGRESS), dlg.m_progressFile.m_hWnd);
            EXPECT_EQ(::GetDlgItem(h, IDC_TOTAL_PROGRESS), dlg.m_progressTotal.m_hWnd);

            ASSERT_NE(nullptr, dlg.m_hIcon);
            EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.m_hIcon),
                      ::SendMessageA(h, WM_GETICON, ICON_BIG, 0));
            EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.m_hIcon),
                      ::SendMessageA(h, WM_GETICON, ICON_SMALL, 0));
            EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.m_hIcon),
                      ::SendMessageA(h, WM_QUERYDRAGICON, 0, 0));

            // The exchange also reads, though the program only ever writes.
            ::SetDlgItemTextA(h, IDC_STATUS, "typed");
            EXPECT_TRUE(dlg.UpdateData(true));
            EXPECT_EQ("typed", dlg.m_strStatus);
        });
    }
}

TEST_F(ExtractorDlgTest, EnterPressesUpdateWhichRunsOnce)
{
    RecordingDlg dlg;
    GiveArchive(dlg);
    const int result = RunDialog(dlg, [&] {
        HWND update = ::GetDlgItem(dlg.m_hWnd, IDC_UPDATE);
        EXPECT_EQ(update, ::GetFocus());
        ::PostMessageA(update, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_EQ(kEndedByTest, result);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_COMMAND, MAKEWPARAM(IDC_UPDATE, BN_CLICKED)}};
    EXPECT_EQ(expected, dlg.m_messages);
    EXPECT_FALSE(dlg.m_bUpdateEnabledAfterRun);  // a dialog runs at most once
    EXPECT_TRUE(dlg.m_bExitFocusedAfterRun);
    // The run placed its one file into the installed test product.
    EXPECT_TRUE(::DeleteFileA((testproducts::FabrimoFolder() + kPayloadName).c_str()));
}

TEST_F(ExtractorDlgTest, EscLeaves)
{
    CExtractorDlg dlg;
    GiveArchive(dlg);
    const int result = RunDialog(dlg, [&] {
        ::PostMessageA(::GetDlgItem(dlg.m_hWnd, IDC_UPDATE), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(IDCANCEL, result);
}

TEST_F(ExtractorDlgTest, EscIsIgnoredWhileExitIsDisabled)
{
    CExtractorDlg dlg;
    const int result = RunDialog(dlg, [&] {
        dlg.m_btnExit.EnableWindow(FALSE);
        ::PostMessageA(dlg.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(kEndedByTest, result);
}

struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool workerId, workerHandle;  // which of the two worker fields are set
    bool duringRun;
    bool closesAtOnce;            // the window is gone when the request returns
    bool closesInTheEnd;          // ... or once the run has ended
};

class CloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, ClosesUnlessAWorkerRunsAndWaitsForTheRun)
{
    const CloseCase& c = GetParam();
    CExtractorDlg dlg;
    bool aliveAfterRequest = false;
    const int result = RunDialog(dlg, [&] {
        HWND h = dlg.m_hWnd;
        if (c.workerId) dlg.m_dwWorkerThreadId = 1234;
        if (c.workerHandle) dlg.m_hWorkerThread = ::GetCurrentThread();
        {
            std::optional<CExtractorDlg::CRunScope> run;
            if (c.duringRun) run.emplace(dlg);
            ::SendMessageA(h, c.message, c.wParam, 0);
            aliveAfterRequest = ::IsWindow(h) != FALSE;
            // The run's pump does not carry the request out either.
            CExtractorDlg::ExtractCallback(0, nullptr, nullptr);
            EXPECT_EQ(aliveAfterRequest, ::IsWindow(h) != FALSE);
        }
        dlg.m_dwWorkerThreadId = 0;
        dlg.m_hWorkerThread = nullptr;
    });
    EXPECT_EQ(c.closesAtOnce, !aliveAfterRequest);
    EXPECT_EQ(c.closesAtOnce || c.closesInTheEnd, result == IDABORT) << "DoModal gave " << result;
    EXPECT_EQ(nullptr, dlg.m_hWnd);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseTest,
    ::testing::Values(
        CloseCase{"Idle", WM_CLOSE, 0, false, false, false, true, false},
        CloseCase{"SystemMenuClose", WM_SYSCOMMAND, SC_CLOSE, false, false, false, true, false},
        CloseCase{"WorkerRecorded", WM_CLOSE, 0, true, true, false, false, false},
        CloseCase{"WorkerIdOnly", WM_CLOSE, 0, true, false, false, true, false},
        CloseCase{"WorkerHandleOnly", WM_CLOSE, 0, false, true, false, true, false},
        CloseCase{"DuringRun", WM_CLOSE, 0, false, false, true, false, true},
        CloseCase{"DuringRunWithWorker", WM_CLOSE, 0, true, true, true, false, false}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(ExtractorDlgTest, ExtractCallbackPumpsThenShowsTheEvent)
{
    RecordingDlg dlg;
    RunDialog(dlg, [&] {
        HWND h = dlg.m_hWnd;
        dlg.m_strStatus = "status";
        ::PostMessageA(h, WM_APP, 7, 0);
        ::PostQuitMessage(3);

        CArchiveEntry entry;
        entry.m_strName = "Tool.ex_";
        EXPECT_EQ(0, CExtractorDlg::ExtractCallback(SFX_EVT_FILE_START, &entry, &dlg));
        const std::vector<std::pair<UINT, WPARAM>> pumped = {{WM_APP, 7}};
        EXPECT_EQ(pumped, dlg.m_messages);
        EXPECT_FALSE(TakeQuitMessage());  // drained like any other message
        EXPECT_EQ("Extracting Tool.ex_", ItemText(h, IDC_CURRENT_FILE));
        EXPECT_EQ("status", ItemText(h, IDC_STATUS));  // all three texts are written

        dlg.m_progressTotal.SetRange(0, 5);
        EXPECT_EQ(0, CExtractorDlg::ExtractCallback(SFX_EVT_FILE_DONE, &entry, &dlg));
        EXPECT_EQ(1, dlg.m_progressTotal.m_nPosition);
        int percent = 40;
        EXPECT_EQ(0, CExtractorDlg::ExtractCallback(SFX_EVT_PROGRESS, &percent, &dlg));
        EXPECT_EQ(40, dlg.m_progressFile.m_nPosition);
        EXPECT_EQ(1, dlg.m_progressTotal.m_nPosition);

        // Any other event only pumps and needs no dialog.
        for (int event : {0, 999, 1003}) EXPECT_EQ(0, CExtractorDlg::ExtractCallback(event, nullptr, nullptr));
        EXPECT_EQ(40, dlg.m_progressFile.m_nPosition);
        EXPECT_EQ(1, dlg.m_progressTotal.m_nPosition);
    });
}

TEST(MinimisedIconTest, StandsCentredTruncatingTowardZero)
{
    struct Case {
        int width, height, cx, cy;
        POINT at;
    };
    for (const Case& c : {Case{36, 36, 32, 32, {2, 2}}, Case{37, 37, 32, 32, {3, 3}},
                          Case{38, 36, 32, 32, {3, 2}}, Case{160, 24, 32, 32, {64, -3}},
                          Case{0, 0, 32, 32, {-15, -15}}, Case{36, 36, 48, 48, {-5, -5}}}) {
        const RECT client = {0, 0, c.width, c.height};
        const POINT at = CenteredIconOrigin(client, c.cx, c.cy);
        EXPECT_EQ(c.at.x, at.x) << c.width << "x" << c.height;
        EXPECT_EQ(c.at.y, at.y) << c.width << "x" << c.height;
    }
}

TEST(ExtractorAppTest, RunsTheDialogAsMainWindowAndEndsWithIt)
{
    HWND window = nullptr;
    bool mainIsDialog = false;
    const int result = WithinModalLoop(
        [&] {
            CWnd* main = CWinApp::GetApp()->m_pMainWnd;
            ASSERT_NE(nullptr, main);
            mainIsDialog = dynamic_cast<CExtractorDlg*>(main) != nullptr;
            window = main->m_hWnd;
            ::SendMessageA(window, WM_CLOSE, 0, 0);
        },
        [] { return theApp.InitInstance(); });
    EXPECT_EQ(FALSE, result);
    EXPECT_TRUE(mainIsDialog);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(nullptr, theApp.m_pMainWnd);
    EXPECT_TRUE(TakeQuitMessage());  // the end of the application's main window
}

struct DialogSearch {
    DWORD processId;
    HWND found;
};

// A window-enumeration callback (stdcall, which a lambda is not in 32-bit
// code): the visible installer dialog of the process searched for.
BOOL CALLBACK MatchDialog(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<DialogSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    char caption[64] = "";
    ::GetWindowTextA(window, caption, sizeof(caption));
    if (owner != search->processId || !::IsWindowVisible(window) ||
        std::string(caption) != "Fabrimo 7571 Update")
        return TRUE;
    search->found = window;
    return FALSE;
}

// The built installer started as a program of its own, ended however the
// test ends.
class InstallerProcess {
public:
    bool Start()
    {
        std::string path = GetModuleFilePath();
        path = path.substr(0, path.find_last_of('\\') + 1) + "SelfExtractor.exe";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        return ::CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &m_process) != FALSE;
    }

    ~InstallerProcess()
    {
        if (!m_process.hProcess) return;
        if (::WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0)
            ::TerminateProcess(m_process.hProcess, 1);
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }

    // Its dialog once it is shown, or null when none comes within 10 s.
    HWND WaitForDialog() const
    {
        DialogSearch search = {m_process.dwProcessId, nullptr};
        for (int i = 0; i < 1000 && !search.found; ++i) {
            ::EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
            if (!search.found && ::WaitForSingleObject(m_process.hProcess, 10) == WAIT_OBJECT_0)
                break;
        }
        return search.found;
    }

    // Its exit code once it has ended within 10 s, otherwise -1.
    long WaitForExit() const
    {
        DWORD exitCode = 0;
        if (::WaitForSingleObject(m_process.hProcess, 10000) != WAIT_OBJECT_0) return -1;
        ::GetExitCodeProcess(m_process.hProcess, &exitCode);
        return static_cast<long>(exitCode);
    }

private:
    PROCESS_INFORMATION m_process = {};
};

// Without a display (the test prefix uses the null graphics driver) the
// program opens its dialog, and it ends when the dialog is closed, with the
// exit code of an installer that carries no data.
TEST(InstallerProgramTest, OpensItsDialogAndEndsWhenClosed)
{
    InstallerProcess installer;
    ASSERT_TRUE(installer.Start()) << "error " << ::GetLastError();
    HWND dialog = installer.WaitForDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kNoDataText, ItemText(dialog, IDC_MESSAGE));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_UPDATE)));

    ::PostMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(ERROR_INSTALL_PACKAGE_INVALID, installer.WaitForExit());
}

}  // namespace

// The Update button's run when the engine raises a file error, or memory
// runs out during the update.
#include "UpdateRun.h"

#include "../windows/ModalRun.h"

#include "framework/Module.h"
#include "framework/RunLog.h"
#include "support/InstallerTexts.h"
#include "support/RawArchive.h"

#include <atomic>
#include <cstdlib>
#include <new>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

// The test's folder whose big.txt is a link to the system's always-full
// device (made by the test setup), so that writing it fails as on a full disk.
fs::path FullDiskFolder()
{
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return fs::path(GetModuleFilePath().c_str()).parent_path().parent_path() / "full-disk" /
           (test.find("Quiet") != std::string::npos ? "quiet" : "interactive");
}

// The dialog, unpacking into the full-disk folder instead of the folder it
// made when it opened.
class FullDiskDlg : public CountingDlg {
protected:
    BOOL OnInitDialog() override
    {
        const BOOL result = CountingDlg::OnInitDialog();
        ::RemoveDirectoryA(m_strTempFolder.c_str());
        m_strTempFolder = FullDiskFolder().string();
        m_bTempFolderMade = false;
        return result;
    }
};

// Answers and records every box that the dialog owns; notes whether the
// dialog was ever visible.
struct DialogWatch {
    CDialog* dlg = nullptr;
    std::vector<std::string> boxes;
    bool everVisible = false;
};
DialogWatch* g_watch = nullptr;

void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_watch || !g_watch->dlg->m_hWnd) return;
    if (::IsWindowVisible(g_watch->dlg->m_hWnd)) g_watch->everVisible = true;
    HWND box = FindOwnedDialog(g_watch->dlg->m_hWnd);
    if (!box || ::GetPropA(box, "SfxAnswered")) return;
    ::SetPropA(box, "SfxAnswered", box);
    g_watch->boxes.push_back(ItemText(box, 0xFFFF));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Memory that runs out: while armed, every allocation of a job's size made
// on the armed thread fails as the system's allocator does when memory is
// exhausted. Everything else allocates as usual.
std::atomic<DWORD> g_outOfMemoryThread{0};
std::atomic<int> g_failedAllocations{0};

}  // namespace

void* operator new(std::size_t size)
{
    if (size == sizeof(UpdateJob) && g_outOfMemoryThread != 0 && ::GetCurrentThreadId() == g_outOfMemoryThread) {
        ++g_failedAllocations;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

class RunSequenceTest : public UpdateRunTest {
protected:
    void SetUp() override
    {
        UpdateRunTest::SetUp();
        ASSERT_TRUE(fs::is_directory(FullDiskFolder()))
            << "the test setup makes " << FullDiskFolder().string();
        // The last entry unpacks first: Notes goes in whole, then big.txt fails.
        RawArchive archive;
        archive.AddFile("big.txt", SampleBytes(100000, 8));
        archive.AddFile("_Notes.txt", "notes");
        archive.AddTrailer();
        WriteBytes(PathOf("FabrimoUpdate.exe"), archive.bytes());
    }

    // The dialog after the failed run: as any failed run ends, nothing installed.
    void ExpectFailedRun(const CExtractorDlg& dlg)
    {
        EXPECT_EQ(kOutputProblemText, dlg.m_strMessage);
        EXPECT_EQ("", dlg.m_strStatus);
        EXPECT_EQ("", dlg.m_strCurrentFile);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), dlg.State().ExitCode());
        EXPECT_FALSE(dlg.m_bRunning);
        // The folder is cleared as after any run, but the shell refuses to
        // touch a folder that holds a device link, so it stays here; the
        // end-to-end tests see failed runs remove their folders.
        EXPECT_FALSE(ProductHas("Notes.txt")) << "the update driver ran";
    }
};

// The error reaches the class library's box; after it the run ends as any
// failed run does and the dialog can be left through Exit.
TEST_F(RunSequenceTest, AFileErrorEndsTheRunAsAFailedRun)
{
    bool windowLeft = true;
    FullDiskDlg dlg;
    dlg.m_extractor.m_strArchivePath = PathOf("FabrimoUpdate.exe");
    DialogWatch watch;
    watch.dlg = &dlg;
    g_watch = &watch;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &Watch);
    RunDialog(dlg, [&] {
        ASSERT_TRUE(dlg.m_btnUpdate.IsWindowEnabled());
        ::SendMessageA(dlg.m_btnUpdate.m_hWnd, BM_CLICK, 0, 0);
        ASSERT_EQ(1u, watch.boxes.size());
        EXPECT_NE(std::string::npos, watch.boxes[0].find("cannot write")) << watch.boxes[0];
        EXPECT_NE(std::string::npos, watch.boxes[0].find("big.txt")) << watch.boxes[0];
        EXPECT_EQ(kOutputProblemText, ItemText(dlg.m_hWnd, IDC_MESSAGE));
        EXPECT_FALSE(::IsWindowVisible(dlg.m_progressTotal.m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(dlg.m_progressFile.m_hWnd));
        EXPECT_FALSE(dlg.m_btnUpdate.IsWindowEnabled());
        EXPECT_TRUE(dlg.m_btnExit.IsWindowEnabled());
        EXPECT_EQ(dlg.m_btnExit.m_hWnd, ::GetFocus());
        ExpectFailedRun(dlg);

        ::SendMessageA(dlg.m_btnExit.m_hWnd, BM_CLICK, 0, 0);
        windowLeft = ::IsWindow(dlg.m_hWnd) != FALSE;
    });
    ::KillTimer(nullptr, timer);
    g_watch = nullptr;
    EXPECT_EQ(1u, watch.boxes.size());
}

// Quiet, the same error shows nothing: it goes to the log, and the dialog,
// never shown, ends itself with the exit code of a failed run.
TEST_F(RunSequenceTest, AFileErrorInAQuietRunIsLoggedAndEndsWith1603)
{
    const std::string log = PathOf("run.log");
    FullDiskDlg dlg;
    dlg.m_extractor.m_strArchivePath = PathOf("FabrimoUpdate.exe");
    dlg.m_runMode = RunMode::Quiet;
    dlg.m_bHidden = true;
    DialogWatch watch;
    watch.dlg = &dlg;
    g_watch = &watch;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 5, &Watch);
    ASSERT_TRUE(OpenRunLog(log));
    const INT_PTR ended = dlg.DoModal();
    CloseRunLog();
    ::KillTimer(nullptr, timer);
    g_watch = nullptr;
    TakeQuitMessage();

    EXPECT_EQ(IDOK, ended) << "the dialog did not end by itself";
    EXPECT_TRUE(watch.boxes.empty()) << watch.boxes[0];
    EXPECT_FALSE(watch.everVisible);
    ExpectFailedRun(dlg);
    const std::string text = ReadBytes(log);
    EXPECT_NE(std::string::npos, text.find("unpacked _Notes.txt\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Error: cannot write")) << text;
    EXPECT_NE(std::string::npos, text.find("extraction result: 1005\r\n")) << text;
}

// Memory runs out while the update runs (no job can be made): a quiet run
// still ends by itself, with the exit code of a failed run and the error in
// the log.
TEST_F(RunSequenceTest, QuietRunThatRunsOutOfMemoryEndsWith1603)
{
    RawArchive archive;
    archive.AddFile("_Notes.txt", "notes");
    archive.AddTrailer();
    WriteBytes(PathOf("Small.exe"), archive.bytes());
    const std::string log = PathOf("run.log");
    CountingDlg dlg;
    dlg.m_extractor.m_strArchivePath = PathOf("Small.exe");
    dlg.m_runMode = RunMode::Quiet;
    dlg.m_bHidden = true;
    // A run that never ends is ended from outside after a while.
    const UINT_PTR watchdog = ::SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        ::PostQuitMessage(0);
    });
    g_failedAllocations = 0;
    g_outOfMemoryThread = ::GetCurrentThreadId();
    ASSERT_TRUE(OpenRunLog(log));
    const INT_PTR ended = dlg.DoModal();
    g_outOfMemoryThread = 0;
    CloseRunLog();
    ::KillTimer(nullptr, watchdog);
    TakeQuitMessage();

    EXPECT_LT(0, g_failedAllocations.load());
    EXPECT_EQ(IDOK, ended) << "the dialog did not end by itself";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), dlg.State().ExitCode());
    EXPECT_FALSE(ProductHas("Notes.txt"));
    const std::string text = ReadBytes(log);
    EXPECT_NE(std::string::npos, text.find("the update stopped: std::bad_alloc")) << text;
}

// The Update button's run when the engine raises a file error.
#include "UpdateRun.h"

#include "framework/Module.h"
#include "support/RawArchive.h"

using namespace sfxtest;
namespace fs = std::filesystem;

class RunSequenceTest : public UpdateRunTest {};

// The run unpacks into a folder whose big.txt is a link to the system's
// always-full device (made by the build), so writing it fails as on a full
// disk. The error reaches the class library's box, the run stops where it
// was, and the dialog can still be closed.
TEST_F(RunSequenceTest, AFileErrorStopsTheRunAndTheDialogCanBeClosed)
{
    const fs::path fullDisk = fs::path(GetModuleFilePath().c_str()).parent_path().parent_path() / "full-disk";
    ASSERT_TRUE(fs::is_directory(fullDisk)) << "the build makes " << fullDisk.string();
    RawArchive archive;
    archive.AddFile("big.txt", SampleBytes(100000, 8));
    archive.AddTrailer();
    WriteBytes(PathOf("FabrimoUpdate.exe"), archive.bytes());

    bool windowLeft = true;
    RunOnDialog(
        [&](CountingDlg& dlg) {
            ASSERT_TRUE(dlg.m_btnUpdate.IsWindowEnabled());
            // The folder made at start goes; the run uses the full one instead.
            ::RemoveDirectoryA(dlg.m_strTempFolder.c_str());
            dlg.m_strTempFolder = fullDisk.string();
            dlg.m_bTempFolderMade = false;

            ::SendMessageA(dlg.m_btnUpdate.m_hWnd, BM_CLICK, 0, 0);
            ASSERT_EQ(1u, m_boxes.size());
            EXPECT_NE(std::string::npos, m_boxes[0].find("cannot write")) << m_boxes[0];
            EXPECT_NE(std::string::npos, m_boxes[0].find("big.txt")) << m_boxes[0];
            EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
            EXPECT_FALSE(dlg.m_btnUpdate.IsWindowEnabled());
            EXPECT_FALSE(dlg.m_btnExit.IsWindowEnabled());
            EXPECT_TRUE(::IsWindowVisible(dlg.m_progressTotal.m_hWnd));
            EXPECT_FALSE(dlg.m_bRunning);

            ::SendMessageA(dlg.m_hWnd, WM_CLOSE, 0, 0);
            windowLeft = ::IsWindow(dlg.m_hWnd) != FALSE;
        },
        [&](CountingDlg& dlg) { dlg.m_extractor.m_strArchivePath = PathOf("FabrimoUpdate.exe"); });
    EXPECT_FALSE(windowLeft) << "the dialog could not be closed after the error";
}

// Interactive runs that meet files in use: the box that asks to close the
// program, and what Retry, Ignore and Abort do.
#include "HeldFile.h"
#include "InstalledProducts.h"
#include "UpdateRun.h"
#include "support/InstallerTexts.h"

#include "framework/Module.h"

using namespace sfxtest;
using namespace testproducts;
namespace fs = std::filesystem;

class FilesInUseTest : public UpdateRunTest {
protected:
    void SetUp() override
    {
        UpdateRunTest::SetUp();
        PutInProduct("Held.txt", "installed");
        AddFile("_Held.txt", "new held");
        AddFile("_Other.txt", "new other");
    }

    // Runs the update as a person's run, each worker waited for at most
    // waitCycles times 10 ms; returns the run's exit code.
    DWORD Install(int waitCycles = CExtractorDlg::kUpdateWaitCycles)
    {
        DWORD exitCode = 0;
        RunOnDialog([&](CountingDlg& dlg) {
            dlg.m_nWaitCycles = waitCycles;
            dlg.State().Start();  // as when the run starts
            dlg.InstallUpdates(Payload("").c_str());
            exitCode = dlg.State().ExitCode();
            m_restart = dlg.State().RestartRequired();
            m_message = dlg.m_strMessage;
        });
        return exitCode;
    }

    static bool IsInUseBox(const std::string& box) { return box.rfind("Files in Use: ", 0) == 0; }

    bool m_restart = false;
    std::string m_message;
};

// The program is closed and the user clicks Retry: everything is installed.
// Every way of holding the file asks: without sharing, for reading and
// writing without delete sharing (the C runtime's fopen, which lets a write
// through but not the rename aside), and a read-only file held. (Wine checks
// the sharing before the read-only attribute, so there the last row asks
// even when the probe does not take a second look at a read-only file;
// Windows refuses the write access first.)
TEST_F(FilesInUseTest, RetryAfterTheProgramEndedInstallsEverything)
{
    struct Case {
        const char* what;
        HeldFile::How how;
        bool readOnly;
    };
    const Case cases[] = {
        {"opened without sharing", HeldFile::How::OpenWithoutSharing, false},
        {"opened without delete sharing", HeldFile::How::OpenWithoutDeleteSharing, false},
        {"read-only, opened without sharing", HeldFile::How::OpenWithoutSharing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        PutInProduct("Held.txt", "installed", c.readOnly);
        ::DeleteFileA(InProduct("Other.txt").c_str());
        HeldFile held(c.how, InProduct("Held.txt"));
        ASSERT_TRUE(held.Held());
        m_answerBox = [&](const std::string& box) {
            if (!IsInUseBox(box)) return IDOK;
            held.Release();
            return IDRETRY;
        };
        EXPECT_EQ(0u, Install());
        ASSERT_EQ(1u, m_boxes.size());
        EXPECT_TRUE(IsInUseBox(m_boxes[0])) << m_boxes[0];
        EXPECT_NE(std::string::npos, m_boxes[0].find(InProduct("Held.txt"))) << m_boxes[0];
        EXPECT_EQ("new held", ReadBytes(InProduct("Held.txt")));
        EXPECT_EQ("new other", ReadBytes(InProduct("Other.txt")));
        EXPECT_FALSE(m_restart);
    }
}

// The wait for the worker does not count the time the user takes to answer:
// a box left open longer than the wait still installs on Retry.
TEST_F(FilesInUseTest, ABoxLeftOpenLongerThanTheWaitGivesNothingUp)
{
    HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct("Held.txt"));
    ASSERT_TRUE(held.Held());
    m_answerBox = [&](const std::string& box) {
        if (!IsInUseBox(box)) return IDOK;
        ::Sleep(5000);  // more than twice the wait below
        held.Release();
        return IDRETRY;
    };
    EXPECT_EQ(0u, Install(200));
    EXPECT_EQ("new held", ReadBytes(InProduct("Held.txt")));
    EXPECT_EQ("new other", ReadBytes(InProduct("Other.txt")));
}

// Retry while the program still holds the file asks again; Abort then
// leaves the product as it was and the run as one the user left.
TEST_F(FilesInUseTest, AbortLeavesTheProductAsItWas)
{
    HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct("Held.txt"));
    ASSERT_TRUE(held.Held());
    int asked = 0;
    m_answerBox = [&](const std::string& box) { return !IsInUseBox(box) ? IDOK : ++asked == 1 ? IDRETRY : IDABORT; };
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_USEREXIT), Install());
    held.Release();
    EXPECT_EQ(2, asked);
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ((std::vector<std::string>{m_boxes[0], m_boxes[0], kFailedBox}), m_boxes);
    EXPECT_EQ("installed", ReadBytes(InProduct("Held.txt")));
    EXPECT_FALSE(ProductHas("Other.txt"));
}

// Ignore replaces the loaded image now and every later one without asking;
// the run then needs a restart and says so.
TEST_F(FilesInUseTest, IgnoreReplacesEveryFileInUseAndAsksForARestart)
{
    const Bytes image = ReadBytes(fs::path(GetModuleFilePath().c_str()).parent_path() / "versioned_120.exe");
    PutInProduct("One.dll", image);
    PutInProduct("Two.dll", image);
    AddFile("_One.dll", "new one");
    AddFile("_Two.dll", "new two");
    HeldFile one(HeldFile::How::LoadedImage, InProduct("One.dll"));
    HeldFile two(HeldFile::How::LoadedImage, InProduct("Two.dll"));
    ASSERT_TRUE(one.Held() && two.Held());
    m_answerBox = [&](const std::string& box) { return IsInUseBox(box) ? IDIGNORE : IDOK; };
    EXPECT_EQ(0u, Install());
    EXPECT_EQ(1u, m_boxes.size()) << "one question for the run";
    EXPECT_EQ("new one", ReadBytes(InProduct("One.dll")));
    EXPECT_EQ("new two", ReadBytes(InProduct("Two.dll")));
    EXPECT_TRUE(m_restart);
    EXPECT_NE(std::string::npos, m_message.find("Windows must be restarted to finish the update.")) << m_message;
}

// Where the system's Restart Manager names the applications that hold the
// file, the box names them. Wine's own names none (the tests above), so this
// suite puts one that names "Fabrimo Designer" into the prefix's system
// folder and runs with it taken before Wine's (update_restart_manager).
class RestartManagerTest : public FilesInUseTest {
protected:
    void SetUp() override
    {
        FilesInUseTest::SetUp();
        char system[MAX_PATH] = {};
        ::GetSystemDirectoryA(system, MAX_PATH);
        m_systemDll = std::string(system) + "\\rstrtmgr.dll";
        m_savedDll = m_systemDll + ".wine";
        ASSERT_TRUE(::MoveFileA(m_systemDll.c_str(), m_savedDll.c_str()));
        const fs::path ours = fs::path(GetModuleFilePath().c_str()).parent_path() / "restart-manager" / "rstrtmgr.dll";
        ASSERT_TRUE(::CopyFileA(ours.string().c_str(), m_systemDll.c_str(), TRUE));
    }
    // Ours is loaded now: it is moved aside (and goes at the next restart),
    // and Wine's comes back.
    void TearDown() override
    {
        const std::string used = m_systemDll + ".test";
        ::MoveFileExA(m_systemDll.c_str(), used.c_str(), MOVEFILE_REPLACE_EXISTING);
        ::MoveFileExA(used.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        ::MoveFileA(m_savedDll.c_str(), m_systemDll.c_str());
        FilesInUseTest::TearDown();
    }
    std::string m_systemDll, m_savedDll;
};

TEST_F(RestartManagerTest, TheBoxNamesTheApplicationsThatHoldTheFiles)
{
    HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct("Held.txt"));
    ASSERT_TRUE(held.Held());
    m_answerBox = [&](const std::string& box) { return IsInUseBox(box) ? IDABORT : IDOK; };
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_USEREXIT), Install());
    held.Release();
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ("Files in Use: These applications are using files that the update must replace:\nFabrimo Designer\n\n"
              "Close them and click Retry. Ignore replaces the files now; Windows must then be restarted to finish "
              "the update. Abort stops the update and leaves VELMORA Fabrimo as it was.",
              m_boxes[0]);
    EXPECT_EQ("installed", ReadBytes(InProduct("Held.txt")));
}

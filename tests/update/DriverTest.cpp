// The whole update driver over a folder of unpacked files: the three passes,
// the host product, the texts, the bar and the boxes.
#include "InstalledProducts.h"
#include "HeldFile.h"
#include "UpdateRun.h"
#include "support/InstallerTexts.h"

#include "framework/Module.h"
#include "update/UpdateProgram.h"

using namespace sfxtest;
using namespace testproducts;
namespace fs = std::filesystem;

namespace {

Bytes VersionedProgram(int build)
{
    const fs::path bin = fs::path(GetModuleFilePath().c_str()).parent_path();
    return ReadBytes(bin / ("versioned_" + std::to_string(build) + ".exe"));
}
}  // namespace

class DriverTest : public UpdateRunTest {
protected:
    void Install(const std::string& folder = "")
    {
        RunOnDialog([&](CountingDlg& dlg) {
            dlg.State().Start();  // as when the run starts
            dlg.InstallUpdates((folder.empty() ? Payload("") : folder).c_str());
            m_reports = dlg.m_nReports;
            m_status = dlg.m_strStatus;
            m_message = dlg.m_strMessage;
            m_updateFailed = dlg.m_bUpdateFailed;
            m_shownAtReports = dlg.m_shownAtReports;
        });
    }
    int m_reports = 0;
    std::vector<std::string> m_shownAtReports;
    std::string m_status, m_message;
    bool m_updateFailed = true;
};

TEST_F(DriverTest, ProgramsRunAndEveryOtherEntryGoesToAWorker)
{
    AddProgram("Setup.exe");
    AddFile("Setup.txt", "?A " + std::string(FABRIMO) + "\n/S\n");
    AddProgram("TOOL.EXE");
    AddFile("notes.exe.txt", "notes");

    Install();
    EXPECT_EQ(Quoted("Setup.exe") + " /S", CommandLineOf("Setup.exe"));
    EXPECT_EQ(Quoted("TOOL.EXE"), CommandLineOf("TOOL.EXE"));
    // Two programs, then ".", ".." and the one other file: the bar steps three times.
    EXPECT_EQ(2 + 3, m_reports);
    EXPECT_EQ("notes", ReadBytes(InProduct("notes.exe.txt")));
    EXPECT_FALSE(ProductHas("Setup.exe"));
    EXPECT_FALSE(ProductHas("TOOL.EXE"));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ("Finished.", m_status);
    EXPECT_EQ(kCompletedText, m_message);
    // While the programs and the workers ran, both passes showed their texts.
    const std::string running = "Installing updates... | Please wait until all updates finish.";
    EXPECT_EQ(std::vector<std::string>(2 + 3, running), m_shownAtReports);
}

TEST_F(DriverTest, AFileWithoutDotInADottedFolderIsNoProgram)
{
    const std::string folder = Payload("my.exe");  // a folder whose path ends like a program
    AddFile("my.exe\\NOEXT", "placed");
    Install(folder);
    EXPECT_EQ(3, m_reports);
    EXPECT_EQ("placed", ReadBytes(InProduct("NOEXT")));
}

TEST_F(DriverTest, ASkippedCopyPassStillAppliesTheDeleteLists)
{
    AddProgram("Setup.exe");
    AddFile("Setup.txt", "?B\n");
    PutInProduct("Designs\\old.pdsn", "design");
    AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?D\nold.pdsn\n");
    AddFile("data.txt", "not placed");

    Install();
    EXPECT_FALSE(ProductHas("Designs\\old.pdsn"));
    EXPECT_FALSE(ProductHas("data.txt"));
    EXPECT_EQ(1, m_reports);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DriverTest, TwoFailuresGiveOneBox)
{
    PutInProduct("Tool.exe", VersionedProgram(120));
    PutInProduct("System\\Tool.exe", VersionedProgram(120));
    AddFile("Tool.ex_", VersionedProgram(130));
    AddFile("3Tool.ex_", VersionedProgram(130));
    AddFile("require.xparams", "?F 125\n");

    Install();
    EXPECT_EQ((std::vector<std::string>{kFailedBox}), m_boxes);
    EXPECT_FALSE(m_updateFailed);
    EXPECT_EQ(VersionedProgram(120), ReadBytes(InProduct("Tool.exe")));
    EXPECT_EQ(VersionedProgram(120), ReadBytes(InProduct("System\\Tool.exe")));
}

TEST_F(DriverTest, DesignFilesOnlyPlacesLanguageAndDesignFiles)
{
    AddProgram("Setup.exe");
    AddFile("Setup.txt", "?C\n");
    AddFile("Names.language", "names");
    AddFile("Data_Table.bin", "data");

    Install();
    EXPECT_EQ("names", ReadBytes(InProduct("Designer\\languages\\Names.language")));
    EXPECT_FALSE(ProductHas("languages\\Names.language"));
    EXPECT_FALSE(ProductHas("Data\\Table.bin"));
}

// A delete list deletes two files, then a copy fails (its destination is
// held open without sharing by another program): the whole update is
// undone, the deleted files and every file placed before the failure are
// back as they were, with their attributes, and the quiet run ends as a
// failed run.
TEST_F(DriverTest, AFailedCopyUndoesTheDeletionsAndThePlacementsBeforeIt)
{
    PutInProduct("Designs\\old1.pdsn", "first design");
    PutInProduct("Designs\\old2.pdsn", "second design", true);
    PutInProduct("Held.txt", "held");
    PutInProduct("Kept.txt", "kept", true);
    AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?D\nold1.pdsn\nold2.pdsn\n");
    for (const char* name : {"_Kept.txt", "_Held.txt", "_Other.txt", "_Fresh.txt"}) AddFile(name, "new");
    const std::map<std::string, Bytes> before = m_before;  // with the files put in above
    HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct("Held.txt"));
    ASSERT_TRUE(held.Held());

    bool changeFailed = false;
    DWORD exitCode = 0;
    RunOnDialog([&](CountingDlg& dlg) {
        dlg.m_runMode = RunMode::Quiet;    // nobody is asked to close the program
        dlg.State().Start();  // as when the run starts
        dlg.InstallUpdates(Payload("").c_str());
        changeFailed = dlg.State().ChangesRefused();
        exitCode = dlg.State().ExitCode();
    });
    held.Release();
    EXPECT_TRUE(changeFailed);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), exitCode);
    EXPECT_EQ("first design", ReadBytes(InProduct("Designs\\old1.pdsn")));
    EXPECT_EQ("second design", ReadBytes(InProduct("Designs\\old2.pdsn")));
    EXPECT_EQ("kept", ReadBytes(InProduct("Kept.txt")));
    for (const char* readOnly : {"Designs\\old2.pdsn", "Kept.txt"})
        EXPECT_TRUE(::GetFileAttributesA(InProduct(readOnly).c_str()) & FILE_ATTRIBUTE_READONLY) << readOnly;
    EXPECT_FALSE(ProductHas("Other.txt"));
    EXPECT_FALSE(ProductHas("Fresh.txt"));
    std::map<std::string, Bytes> after;
    for (const auto& entry : fs::recursive_directory_iterator(m_product))
        if (entry.is_regular_file()) after[entry.path().string()] = ReadBytes(entry.path());
    std::map<std::string, Bytes> others = before;
    for (const char* checked : {"Designs\\old1.pdsn", "Designs\\old2.pdsn", "Held.txt", "Kept.txt"}) {
        after.erase(InProduct(checked));
        others.erase(InProduct(checked));
    }
    EXPECT_EQ(others, after) << "nothing else changed, nothing left aside";
}

// Whatever ends a quiet run with a failure leaves the product as it was,
// though its delete list ran before: no supported product version, and an
// update program whose failure stops the copy pass. A wait that gives up on
// an update program stops the run before the delete lists and the copy pass.
TEST_F(DriverTest, EveryFailedRunLeavesTheProductAsItWas)
{
    struct Case {
        const char* what;
        std::string params;  // of the update program Setup.exe
        int waitCycles;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"the wait gave up", "/sleep=2000\n", 20, ERROR_INSTALL_FAILURE},
        {"no supported version", "?A " + std::string(UNKNOWN) + "\n", CExtractorDlg::kUpdateWaitCycles,
         ERROR_UNKNOWN_PRODUCT},
        {"a failed program stops the copy pass", "/exit=5\n", CExtractorDlg::kUpdateWaitCycles,
         ERROR_INSTALL_FAILURE},
    };
    PutInProduct("Designs\\old.pdsn", "old design");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        AddProgram("Setup.exe");
        AddFile("Setup.txt", c.params);
        AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?D\nold.pdsn\n");
        AddFile("_Readme.txt", "read me");
        DWORD exitCode = 0;
        RunOnDialog([&](CountingDlg& dlg) {
            dlg.m_runMode = RunMode::Quiet;
            dlg.m_nWaitCycles = c.waitCycles;
            dlg.State().Start();  // as when the run starts
            dlg.InstallUpdates(Payload("").c_str());
            exitCode = dlg.State().ExitCode();
        });
        EXPECT_EQ(c.exitCode, exitCode);
        EXPECT_EQ("old design", ReadBytes(InProduct("Designs\\old.pdsn")));
        EXPECT_FALSE(ProductHas("Readme.txt"));
        // A program given up still runs: its file goes once it has ended.
        for (int i = 0; i < 100 && !::DeleteFileA(Payload("Setup.exe").c_str()); ++i) ::Sleep(50);
    }
}

// Run in the prefix where the host product is not installed.
class NoHostProductTest : public DriverTest {};

TEST_F(NoHostProductTest, WarnsAndPlacesNothing)
{
    AddFile("data.txt", "x");
    Install();
    EXPECT_EQ((std::vector<std::string>{kNoHostBox}), m_boxes);
    EXPECT_EQ(0, m_reports);
    EXPECT_EQ("", m_status);
}

namespace {

// Runs the Windows Installer's msiexec with arguments to its end.
void RunMsiexec(const std::string& arguments)
{
    char system[MAX_PATH] = {};
    ::GetSystemDirectoryA(system, MAX_PATH);
    const std::string msiexec = std::string(system) + "\\msiexec.exe";
    RunProgramAndWait(msiexec.c_str(), "msiexec.exe " + arguments);
}

// The package of the test host product that the test setup built.
std::string FabrimoPackage()
{
    const fs::path bin = fs::path(GetModuleFilePath().c_str()).parent_path();
    return (bin.parent_path().parent_path() / "fixtures" / "fabrimo.msi").string();
}

}  // namespace

// The copy pass asks the Installer its questions once, after the update
// programs have run: an update program that moves the product (it removes it
// and installs it again into another folder, as the Installer lets a vendor's
// program do) has the files placed where the product is after it.
TEST_F(DriverTest, FilesGoWhereTheUpdateProgramsLeftTheProduct)
{
    const std::string moved = "C:\\FabrimoMoved\\";
    const std::string package = FabrimoPackage();
    ASSERT_TRUE(fs::exists(package)) << package;
    // The product goes back where the other tests find it, whatever happens.
    struct Restore {
        std::string package;
        ~Restore()
        {
            RunMsiexec("/x " + std::string(FABRIMO) + " /qn");
            RunMsiexec("/i \"" + package + "\" /qn");
        }
    } restore{package};
    const std::string uninstall = "msiexec.exe /x " + std::string(FABRIMO) + " /qn";
    const std::string reinstall = "msiexec.exe /i \"" + package + "\" INSTALLDIR=" + moved + " /qn";
    ::SetEnvironmentVariableA("UPDATE_PROGRAM_RUN", (uninstall + "|" + reinstall).c_str());
    AddProgram("Setup.exe");
    AddFile("Setup.txt", "/run\n");
    AddFile("_Moved.txt", "placed after the move");

    Install();
    ::SetEnvironmentVariableA("UPDATE_PROGRAM_RUN", nullptr);
    EXPECT_EQ(Quoted("Setup.exe") + " /run", CommandLineOf("Setup.exe"));
    EXPECT_EQ("placed after the move", ReadBytes(moved + "Moved.txt"));
    EXPECT_FALSE(ProductHas("Moved.txt"));
    EXPECT_TRUE(m_boxes.empty());
    ::DeleteFileA((moved + "Moved.txt").c_str());
}

// The whole update driver over a folder of unpacked files: the three passes,
// the host product, the texts, the bar and the boxes.
#include "InstalledProducts.h"
#include "UpdateRun.h"
#include "support/InstallerTexts.h"

#include "framework/Module.h"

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

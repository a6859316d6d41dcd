// The installer as a user gets it: built by the packer from the program and a
// payload, started as a program of its own, and driven through its dialog.
#include "InstallerSession.h"

#include "../update/InstalledProducts.h"
#include "../update/UpdateRun.h"
#include "framework/Module.h"
#include "res/resource.h"
#include "support/InstallerTexts.h"
#include "support/RawArchive.h"
#include "update/UpdateProgram.h"

#include <algorithm>
#include <cstring>

using namespace sfxtest;
using namespace testproducts;
namespace fs = std::filesystem;

namespace {


const int IDC_EXIT = IDCANCEL;

fs::path Bin() { return fs::path(GetModuleFilePath().c_str()).parent_path(); }

std::vector<std::string> NewFolders(const std::vector<std::string>& before)
{
    std::vector<std::string> added;
    for (const std::string& folder : TempRunFolders())
        if (std::find(before.begin(), before.end(), folder) == before.end()) added.push_back(folder);
    return added;
}

}  // namespace

class InstallerTest : public UpdateRunTest {
protected:
    // Packs every file of the payload folder behind the installer program.
    std::string BuildInstaller()
    {
        std::string command = "\"" + (Bin() / "sfxpack.exe").string() + "\" create --stub \"" +
                              (Bin() / "SelfExtractor.exe").string() + "\" -o \"" +
                              PathOf("FabrimoUpdate.exe") + "\"";
        for (const auto& entry : fs::directory_iterator(m_payload))
            command += " \"" + entry.path().string() + "\"";
        EXPECT_EQ(0, RunProgramAndWait((Bin() / "sfxpack.exe").string().c_str(), command));
        return PathOf("FabrimoUpdate.exe");
    }

    // The Ready state: the invitation, both bars hidden, exactly one new and
    // empty run folder.
    void ExpectReady(const InstallerSession& session, const std::vector<std::string>& before)
    {
        EXPECT_EQ(kReadyText, session.Text(IDC_MESSAGE));
        EXPECT_EQ("", session.Text(IDC_STATUS));
        EXPECT_EQ("", session.Text(IDC_CURRENT_FILE));
        EXPECT_TRUE(session.Enabled(IDC_UPDATE));
        EXPECT_TRUE(session.Enabled(IDC_EXIT));
        EXPECT_FALSE(session.Visible(IDC_TOTAL_PROGRESS));
        EXPECT_FALSE(session.Visible(IDC_FILE_PROGRESS));
        const std::vector<std::string> added = NewFolders(before);
        ASSERT_EQ(1u, added.size());
        const std::string name = fs::path(added[0]).filename().string();
        EXPECT_TRUE(name.size() >= 6 && name.size() <= 9 &&
                    name.find_first_not_of("0123456789ABCDEF", 5) == std::string::npos)
            << name;
        EXPECT_TRUE(fs::is_empty(added[0]));
        m_runFolder = added[0];
    }

    // The Done state: Exit enabled with the focus, Update disabled, the run
    // folder gone.
    void ExpectDone(const InstallerSession& session, const std::vector<std::string>& before)
    {
        EXPECT_TRUE(session.Enabled(IDC_EXIT));
        EXPECT_TRUE(session.Focused(IDC_EXIT));
        EXPECT_FALSE(session.Enabled(IDC_UPDATE));
        EXPECT_TRUE(NewFolders(before).empty()) << "the run folder is left behind";
    }

    std::string m_runFolder;
};

TEST_F(InstallerTest, UpdatesTheInstalledProduct)
{
    AddProgram("Setup.exe");
    AddFile("Setup.txt", "// installs the 4.7 patch\n?A " + std::string(FABRIMO) + "\n/S\n/V/qr\n");
    AddFile("3Help.chm", "help");
    AddFile("Data_Table.BIN", "table");
    AddFile("Names.language", "names");
    AddFile("Sample.pdsn", "design");
    AddFile("_Readme.txt", "read me");
    PutInProduct("Designs\\old.pdsn", "old design");
    AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?D\nold.pdsn\n");
    const std::string installer = BuildInstaller();

    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session(installer);
    ExpectReady(session, before);

    session.Click(IDC_UPDATE);
    ASSERT_TRUE(session.WaitForDone());
    ExpectDone(session, before);
    EXPECT_TRUE(session.Boxes().empty()) << session.Boxes()[0];
    EXPECT_EQ("Finished.", session.Text(IDC_STATUS));
    EXPECT_EQ(kCompletedText, session.Text(IDC_MESSAGE));
    EXPECT_EQ("", session.Text(IDC_CURRENT_FILE));

    EXPECT_EQ("\"" + m_runFolder + "\\Setup.exe\" /S /V/qr", CommandLineOf("Setup.exe"));
    EXPECT_EQ("help", ReadBytes(InProduct("System\\Help.chm")));
    EXPECT_EQ("table", ReadBytes(InProduct("Data\\Table.bin")));
    EXPECT_EQ("names", ReadBytes(InProduct("languages\\Names.language")));
    EXPECT_EQ("design", ReadBytes(InProduct("Designs\\Sample.pdsn")));
    EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
    EXPECT_FALSE(ProductHas("Designs\\old.pdsn"));
    EXPECT_FALSE(ProductHas("Setup.exe"));
    EXPECT_FALSE(ProductHas("Setup.txt"));
    EXPECT_FALSE(ProductHas("clean.xparams"));
    EXPECT_EQ(0, session.Exit());
}

TEST_F(InstallerTest, WithoutPayloadOnlyExitWorks)
{
    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session((Bin() / "SelfExtractor.exe").string());
    EXPECT_EQ(kNoDataText, session.Text(IDC_MESSAGE));
    EXPECT_FALSE(session.Enabled(IDC_UPDATE));
    EXPECT_TRUE(session.Enabled(IDC_EXIT));
    EXPECT_TRUE(NewFolders(before).empty());
    EXPECT_EQ(0, session.Exit());
}

TEST_F(InstallerTest, LeavingWithoutARunRemovesTheFolder)
{
    AddFile("a.txt", "a");
    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session(BuildInstaller());
    ExpectReady(session, before);
    EXPECT_EQ(0, session.Exit());
    EXPECT_TRUE(NewFolders(before).empty());
}

// A payload that does not unpack whole is not installed: the outcome is shown
// and the folder still goes.
TEST_F(InstallerTest, FailedExtractionInstallsNothing)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& installer)> damage;
        const char* outcome;
    };
    const Case cases[] = {
        {"a damaged stream",
         [](const std::string& installer) {
             Bytes bytes = ReadBytes(installer);
             const std::size_t directory = bytes.size() - 18 - 16 - std::strlen("big.txt");
             bytes[directory - 100] ^= 0x5A;  // inside the last stream
             WriteBytes(installer, bytes);
         },
         kOutputProblemText},
        {"a directory that declares no files",
         [](const std::string& installer) {
             RawArchive empty(ReadBytes(Bin() / "SelfExtractor.exe"));
             empty.AddTrailer(0);
             WriteBytes(installer, empty.bytes());
         },
         kArchiveEmptyText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        AddFile("big.txt", SampleBytes(200000, 3));
        const std::string installer = BuildInstaller();
        c.damage(installer);

        const std::vector<std::string> before = TempRunFolders();
        InstallerSession session(installer);
        ExpectReady(session, before);
        session.Click(IDC_UPDATE);
        ASSERT_TRUE(session.WaitForDone());
        ExpectDone(session, before);
        EXPECT_EQ(std::vector<std::string>{std::string("Warning: ") + c.outcome}, session.Boxes());
        EXPECT_EQ(c.outcome, session.Text(IDC_MESSAGE));
        EXPECT_FALSE(ProductHas("big.txt"));
        EXPECT_EQ(0, session.Exit());
    }
}

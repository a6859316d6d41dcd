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
#include <functional>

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

// Whether condition holds within five seconds.
bool Eventually(const std::function<bool()>& condition)
{
    for (int tries = 0; tries < 100; ++tries) {
        if (condition()) return true;
        ::Sleep(50);
    }
    return condition();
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
    // empty run folder: under the Windows temporary folder when the installer
    // is elevated, else under the user's temporary directory.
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
        EXPECT_EQ(session.Elevated() ? WindowsTempFolder() : UserTempFolder(),
                  fs::path(added[0]).parent_path().string());
        m_runFolder = added[0];
    }

    // A payload with an update program and a file of every kind.
    void AddFullPayload()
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
    }

    void ExpectFullPayloadInstalled()
    {
        EXPECT_EQ("help", ReadBytes(InProduct("System\\Help.chm")));
        EXPECT_EQ("table", ReadBytes(InProduct("Data\\Table.bin")));
        EXPECT_EQ("names", ReadBytes(InProduct("languages\\Names.language")));
        EXPECT_EQ("design", ReadBytes(InProduct("Designs\\Sample.pdsn")));
        EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
        EXPECT_FALSE(ProductHas("Designs\\old.pdsn"));
        EXPECT_FALSE(ProductHas("Setup.exe"));
        EXPECT_FALSE(ProductHas("Setup.txt"));
        EXPECT_FALSE(ProductHas("clean.xparams"));
    }

    // The update program's command line as a run of the elevated installer
    // from a fresh run folder gives it.
    void ExpectSetupRanFromARunFolder()
    {
        const std::string line = CommandLineOf("Setup.exe");
        const std::string head = "\"" + WindowsTempFolder() + "\\temp_";
        const std::string tail = "\\Setup.exe\" /S /V/qr";
        EXPECT_TRUE(line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << line;
    }

    // Runs the installer of AddFullPayload through Update and checks the
    // product and the dialog afterwards.
    void RunFullUpdate(const std::string& installer)
    {
        const std::vector<std::string> before = TempRunFolders();
        InstallerSession session(installer);
        UpdateThroughDialog(session, before, "full-update");
        if (HasFatalFailure()) return;
        EXPECT_TRUE(session.Boxes().empty()) << session.Boxes()[0];
        EXPECT_EQ("Finished.", session.Text(IDC_STATUS));
        EXPECT_EQ(kCompletedText, session.Text(IDC_MESSAGE));
        EXPECT_EQ("", session.Text(IDC_CURRENT_FILE));

        EXPECT_EQ("\"" + m_runFolder + "\\Setup.exe\" /S /V/qr", CommandLineOf("Setup.exe"));
        ExpectFullPayloadInstalled();
        EXPECT_EQ(0, session.Exit());
    }

    // The Done state: Exit enabled with the focus, Update disabled, the run
    // folder gone. The run gives Exit the focus and removes the folder just
    // after enabling Exit, which ends WaitForDone: both are given a moment.
    void ExpectDone(const InstallerSession& session, const std::vector<std::string>& before)
    {
        EXPECT_TRUE(session.Enabled(IDC_EXIT));
        EXPECT_TRUE(Eventually([&] { return session.Focused(IDC_EXIT); }));
        EXPECT_FALSE(session.Enabled(IDC_UPDATE));
        EXPECT_TRUE(Eventually([&] { return NewFolders(before).empty(); }))
            << "the run folder is left behind";
    }

    // Ready, a click on Update, the run to its end, and Done: the walk of
    // every installer that is run through its dialog. With a picture name,
    // the screen at Ready and at Done is saved as NAME-ready and NAME-done.
    void UpdateThroughDialog(InstallerSession& session, const std::vector<std::string>& before,
                             const std::string& pictures = "")
    {
        ExpectReady(session, before);
        if (!pictures.empty()) SaveScreen(pictures + "-ready");
        session.Click(IDC_UPDATE);
        ASSERT_TRUE(session.WaitForDone());
        ExpectDone(session, before);
        if (!pictures.empty()) SaveScreen(pictures + "-done");
    }

    std::string m_runFolder;
};

TEST_F(InstallerTest, UpdatesTheInstalledProduct)
{
    AddFullPayload();
    RunFullUpdate(BuildInstaller());
}

// Elevated, the installer unpacks where only administrators can change what
// it is about to start; not elevated (a user for whom elevation is turned
// off), into the user's temporary directory. Either way the update programs
// run in the unpacked folder, the update is placed and the folder goes.
TEST_F(InstallerTest, UnpacksWhereItsRightsSayAndRunsProgramsThere)
{
    struct Case {
        InstallerSession::Rights rights;
        bool elevated;
    };
    const Case cases[] = {{InstallerSession::Rights::Own, true},
                          {InstallerSession::Rights::Limited, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevated ? "elevated" : "not elevated");
        fs::remove_all(m_payload);
        fs::remove_all(m_logs);
        fs::create_directories(m_payload);
        fs::create_directories(m_logs);
        ::DeleteFileA(InProduct("Readme.txt").c_str());
        AddProgram("Setup.exe");
        AddFile("_Readme.txt", "read me");
        const std::string installer = BuildInstaller();

        const std::vector<std::string> before = TempRunFolders();
        InstallerSession session(installer, c.rights);
        ASSERT_EQ(c.elevated, session.Elevated());
        UpdateThroughDialog(session, before);
        if (HasFatalFailure()) return;
        EXPECT_EQ(m_runFolder, CurrentFolderOf("Setup.exe"));
        EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
        EXPECT_EQ(0, session.Exit());
    }
}

TEST_F(InstallerTest, WithoutPayloadOnlyExitWorks)
{
    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session((Bin() / "SelfExtractor.exe").string());
    EXPECT_EQ(kNoDataText, session.Text(IDC_MESSAGE));
    EXPECT_FALSE(session.Enabled(IDC_UPDATE));
    EXPECT_TRUE(session.Enabled(IDC_EXIT));
    EXPECT_TRUE(NewFolders(before).empty());
    EXPECT_EQ(ERROR_INSTALL_PACKAGE_INVALID, session.Exit());
}

TEST_F(InstallerTest, LeavingWithoutARunRemovesTheFolder)
{
    AddFile("a.txt", "a");
    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session(BuildInstaller());
    ExpectReady(session, before);
    EXPECT_EQ(ERROR_INSTALL_USEREXIT, session.Exit());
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
        UpdateThroughDialog(session, before);
        if (HasFatalFailure()) return;
        EXPECT_EQ(std::vector<std::string>{std::string("Warning: ") + c.outcome}, session.Boxes());
        EXPECT_EQ(c.outcome, session.Text(IDC_MESSAGE));
        EXPECT_FALSE(ProductHas("big.txt"));
        EXPECT_EQ(ERROR_INSTALL_PACKAGE_INVALID, session.Exit());
    }
}

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A log line: "YYYY-MM-DD hh:mm:ss.mmm " and the event.
bool HasTimestamp(const std::string& line)
{
    const char pattern[] = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < sizeof pattern) return false;
    for (std::size_t i = 0; i + 1 < sizeof pattern; ++i)
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i])
            return false;
    return true;
}

// How many lines hold event, the timestamp aside.
int CountEvents(const std::vector<std::string>& lines, const std::string& event)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(event, 24) != std::string::npos;
    }));
}

std::string InQuotes(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// A deployment tool's run: nothing shown at any moment, the product updated
// as by a person's run, the outcome in the exit code and the log.
TEST_F(InstallerTest, QuietRunUpdatesWithoutAnyWindowAndLogs)
{
    AddFullPayload();
    const std::string installer = BuildInstaller();
    const std::string log = PathOf("deploy.log");
    const std::vector<std::string> before = TempRunFolders();

    const UnattendedRun run = RunUnattended(installer, "/QUIET -log " + InQuotes(log));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(run.windowSeen) << "a window of the installer was visible";
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(NewFolders(before).empty()) << "the run folder is left behind";
    ExpectSetupRanFromARunFolder();
    ExpectFullPayloadInstalled();

    const std::vector<std::string> lines = Lines(ReadBytes(log));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_TRUE(HasTimestamp(line)) << line;
    const std::string setup = CommandLineOf("Setup.exe");
    const std::string events[] = {
        "start " + installer + ", switches \"/QUIET -log " + log + "\", version 1.01",
        "archive: 8 entries (result 1002)",
        "unpacked Setup.exe",
        "unpacked _Readme.txt",
        "extraction result: 1002",
        "program " + setup + " ended with exit code 0",
        "delete-list line old.pdsn: deleting",
        "host product " + std::string(FABRIMO) + ", version 4.7.1",
        "as " + InProduct("System\\Help.chm"),
        "as " + InProduct("Readme.txt"),
        "Readme.txt: update result 1",
    };
    for (const std::string& event : events) EXPECT_EQ(1, CountEvents(lines, event)) << event;
    EXPECT_EQ(8, CountEvents(lines, "unpacked "));
    EXPECT_EQ("exit code 0", lines.back().substr(24));
}

// Quiet runs that cannot install: the exit code tells why, nothing is
// shown or installed, and every run appends to the same log.
TEST_F(InstallerTest, QuietRunsThatCannotInstallTellWhyInTheExitCode)
{
    struct Case {
        const char* what;
        std::function<std::string()> installer;
        DWORD exitCode;
        const char* warning;  // logged instead of shown; empty: none
    };
    const Case cases[] = {
        {"no supported product version",
         [this] {
             AddProgram("Setup.exe");
             AddFile("Setup.txt", "?A " + std::string(UNKNOWN) + "\n");
             AddFile("_Readme.txt", "read me");
             return BuildInstaller();
         },
         ERROR_UNKNOWN_PRODUCT, "Warning: No supported version of VELMORA Fabrimo is Installed."},
        {"a damaged payload",
         [this] {
             AddFile("_Readme.txt", SampleBytes(200000, 3));
             const std::string installer = BuildInstaller();
             Bytes bytes = ReadBytes(installer);
             bytes[bytes.size() - 18 - 16 - std::strlen("_Readme.txt") - 100] ^= 0x5A;
             WriteBytes(installer, bytes);
             return installer;
         },
         ERROR_INSTALL_PACKAGE_INVALID, "Warning: Extractor Experienced Problems Creating Output File."},
        {"no data", [] { return (Bin() / "SelfExtractor.exe").string(); },
         ERROR_INSTALL_PACKAGE_INVALID, ""},
    };
    const std::string log = PathOf("deploy.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        const std::string installer = c.installer();
        const std::vector<std::string> before = TempRunFolders();

        const UnattendedRun run = RunUnattended(installer, "/q /l " + InQuotes(log));
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_FALSE(run.windowSeen);
        EXPECT_FALSE(ProductHas("Readme.txt"));
        EXPECT_TRUE(NewFolders(before).empty());
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ("exit code " + std::to_string(c.exitCode), lines.back().substr(24));
        if (*c.warning) {
            EXPECT_EQ(1, CountEvents(lines, c.warning));
        }
    }
    EXPECT_EQ(3, CountEvents(Lines(ReadBytes(log)), "start "));
}

// Passive: the progress shows, nobody clicks, the dialog closes itself. A
// log that cannot be opened changes nothing.
TEST_F(InstallerTest, PassiveRunShowsProgressAndClosesItself)
{
    AddFullPayload();
    const std::string installer = BuildInstaller();
    const std::string log = PathOf("no such folder\\deploy.log");
    const UnattendedRun run = RunUnattended(installer, "/passive /log " + InQuotes(log));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(run.dialogSeen);
    for (const std::string& box : run.boxes) ADD_FAILURE() << box;
    EXPECT_FALSE(fs::exists(log));
    ExpectSetupRanFromARunFolder();
    ExpectFullPayloadInstalled();
}

// While one run waits at Ready, another start of the installer ends at once
// with 1618, showing nothing; the first run still works.
TEST_F(InstallerTest, OneRunAtATime)
{
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    InstallerSession first(installer);
    for (const char* args : {"", "/quiet"}) {
        SCOPED_TRACE(args);
        const UnattendedRun second = RunUnattended(installer, args, 15000);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING), second.exitCode);
        EXPECT_FALSE(second.windowSeen);
    }
    EXPECT_EQ(kReadyText, first.Text(IDC_MESSAGE));
    first.Click(IDC_UPDATE);
    ASSERT_TRUE(first.WaitForDone());
    EXPECT_TRUE(first.Boxes().empty());
    EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
    EXPECT_EQ(0, first.Exit());
}

// The usage: asked for, or for a command line that is not understood, in a
// box unless the run is quiet; nothing is installed either way.
TEST_F(InstallerTest, SwitchesNotUnderstoodGiveTheUsageAnd1639)
{
    struct Case {
        const char* args;
        DWORD exitCode;
        bool box;
    };
    const Case cases[] = {
        {"/bogus", ERROR_INVALID_COMMAND_LINE, true},
        {"/passive /log", ERROR_INVALID_COMMAND_LINE, true},
        {"/quiet /bogus", ERROR_INVALID_COMMAND_LINE, false},
        {"/?", ERROR_SUCCESS, true},
        {"-HELP /q", ERROR_SUCCESS, false},
    };
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    const std::vector<std::string> before = TempRunFolders();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const UnattendedRun run = RunUnattended(installer, c.args, 15000);
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_FALSE(run.dialogSeen);
        ASSERT_EQ(c.box ? 1u : 0u, run.boxes.size());
        if (c.box) {
            EXPECT_EQ(0u, run.boxes[0].find("Fabrimo 7571 Update: Usage: FabrimoUpdate.exe [/quiet | "
                                             "/passive] [/log FILE]"))
                << run.boxes[0];
            EXPECT_NE(std::string::npos, run.boxes[0].find("1639\t")) << run.boxes[0];
        }
    }
    EXPECT_TRUE(NewFolders(before).empty());
    EXPECT_FALSE(ProductHas("Readme.txt"));
}

// The host product is not installed (a prefix with other products only).
class NoHostInstallerTest : public InstallerTest {};

TEST_F(NoHostInstallerTest, QuietRunEndsWith1605)
{
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    const std::string log = PathOf("deploy.log");
    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(static_cast<DWORD>(ERROR_UNKNOWN_PRODUCT), run.exitCode);
    EXPECT_FALSE(run.windowSeen);
    EXPECT_EQ(1, CountEvents(Lines(ReadBytes(log)), "Warning: VELMORA Fabrimo is not Installed."));
}

// A web page has dropped msi.dll and version.dll, the names of system DLLs
// that the installer uses, into the downloads folder that holds it. These
// tests run with WINEDLLOVERRIDES="version,msi=n,b", so that Wine, like
// Windows for any DLL that is not a known one, takes such DLLs from beside
// a program before its own. Each planted DLL writes a marker when loaded.
class PlantedDllTest : public InstallerTest {
protected:
    // Copies the planted DLLs named dlls into folder; returns the markers
    // they write.
    std::vector<fs::path> PlantDlls(const fs::path& folder, std::vector<std::string> dlls)
    {
        std::vector<fs::path> markers;
        for (const std::string& dll : dlls) {
            fs::copy_file(Bin() / "planted" / dll, folder / dll);
            markers.push_back(folder / (dll + ".loaded"));
        }
        return markers;
    }

    // Copies the program name from the build into a downloads folder with
    // both DLLs planted beside it, and starts it there with arguments.
    int RunFromDownloads(const std::string& name, const std::string& arguments,
                         std::vector<fs::path>& markers)
    {
        const fs::path downloads = m_folder / "downloads";
        fs::create_directories(downloads);
        const fs::path program = downloads / name;
        fs::copy_file(Bin() / name, program);
        markers = PlantDlls(downloads, {"msi.dll", "version.dll"});
        return RunProgramAndWait(program.string().c_str(),
                                 "\"" + program.string() + "\" " + arguments,
                                 downloads.string().c_str());
    }
};

// The attack works here: a program that imports both DLLs in its import
// table loads the planted ones.
TEST_F(PlantedDllTest, AProgramImportingThemLoadsThem)
{
    std::vector<fs::path> markers;
    RunFromDownloads("ImportsSystemDlls.exe", "", markers);
    for (const fs::path& marker : markers) EXPECT_TRUE(fs::exists(marker)) << marker;
}

// The installer's own way to the Windows Installer and to version
// information, after it has restricted the search: the system's DLLs answer
// (a planted one would say the product is unknown and the file unversioned).
TEST_F(PlantedDllTest, TheProgramsSystemDllsComeFromTheSystemFolder)
{
    std::vector<fs::path> markers;
    const std::string versioned = (Bin() / "versioned_130.exe").string();
    EXPECT_EQ(0, RunFromDownloads("SystemDllProbe.exe", std::string(FABRIMO) + " \"" + versioned + "\"",
                                  markers));
    for (const fs::path& marker : markers) EXPECT_FALSE(fs::exists(marker)) << marker;
}

// The installer started from the folder loads no planted msi.dll and updates
// the product as it does without it. (Wine's own user32.dll imports
// version.dll, so under Wine every windowed program loads a planted
// version.dll while it starts; Windows's user32 is a known DLL that does not.
// The test above covers version.dll.)
TEST_F(PlantedDllTest, TheInstallerLoadsNoPlantedMsiAndUpdates)
{
    AddFullPayload();
    const std::string installer = BuildInstaller();
    const std::vector<fs::path> markers = PlantDlls(fs::path(installer).parent_path(), {"msi.dll"});

    RunFullUpdate(installer);
    for (const fs::path& marker : markers) EXPECT_FALSE(fs::exists(marker)) << marker;
}

// The installer as a user gets it: built by the packer from the program and a
// payload, started as a program of its own, and driven through its dialog.
#include "InstallerSession.h"

#include "../update/HeldFile.h"
#include "../update/InstalledProducts.h"
#include "../update/UpdateRun.h"
#include "app/SingleRun.h"
#include "framework/FileFind.h"
#include "framework/Security.h"
#include "framework/Module.h"
#include "res/resource.h"
#include "support/InstallerTexts.h"
#include "support/RawArchive.h"
#include "patch/ReleaseManifest.h"
#include "patch/Sha256.h"
#include "update/UpdateProgram.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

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
    std::string BuildInstaller(const std::string& name = "FabrimoUpdate.exe",
                               const fs::path& stub = Bin() / "SelfExtractor.exe")
    {
        EXPECT_EQ(0, Pack(m_payload, name, "--stub \"" + stub.string() + "\""));
        return PathOf(name);
    }

    // Packs every file of folder as the installer name with the packer's
    // options; returns the packer's exit status.
    int Pack(const fs::path& folder, const std::string& name, const std::string& options)
    {
        std::string command = "\"" + (Bin() / "sfxpack.exe").string() + "\" create -q " + options + " -o \"" +
                              PathOf(name) + "\"";
        for (const auto& entry : fs::directory_iterator(folder)) command += " \"" + entry.path().string() + "\"";
        return RunProgramAndWait((Bin() / "sfxpack.exe").string().c_str(), command);
    }

    // The installer of a payload whose update program Setup.exe and file
    // Readme.txt belong to the vendor, and another one, built apart, whose
    // program Planted.exe does not: it shows itself by its log.
    std::string BuildVendorAndPlantedInstallers(std::string& planted)
    {
        AddProgram("Setup.exe");
        AddFile("_Readme.txt", "read me");
        const std::string vendor = BuildInstaller();
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        AddProgram("Planted.exe");
        AddFile("_Readme.txt", "planted");
        planted = BuildInstaller("Planted installer.exe");
        return vendor;
    }

    // Renames installer as any program of the user may while it runs, and
    // puts planted under its name; false when the rename is refused.
    static bool SwapUnder(const std::string& installer, const std::string& planted)
    {
        if (!::MoveFileA(installer.c_str(), (installer + ".renamed").c_str())) return false;
        return ::CopyFileA(planted.c_str(), installer.c_str(), TRUE) != FALSE;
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
    // folder gone, as soon as the run's handler has returned.
    void ExpectDone(const InstallerSession& session, const std::vector<std::string>& before)
    {
        EXPECT_TRUE(session.Enabled(IDC_EXIT));
        EXPECT_TRUE(session.Focused(IDC_EXIT)) << "Exit does not have the focus";
        EXPECT_FALSE(session.Enabled(IDC_UPDATE));
        EXPECT_TRUE(NewFolders(before).empty()) << "the run folder is left behind";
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

    // A run through the dialog that shows no box and ends with 0.
    void RunWithoutBoxes(const std::string& installer, const std::vector<std::string>& before)
    {
        InstallerSession session(installer);
        UpdateThroughDialog(session, before);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(session.Boxes().empty()) << session.Boxes()[0];
        EXPECT_EQ(0, session.Exit());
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
// run in their own folder inside it, the update is placed and the folder goes.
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
        EXPECT_EQ(m_runFolder + "\\" + UPDATE_PROGRAM_FOLDER, CurrentFolderOf("Setup.exe"));
        EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
        EXPECT_EQ(0, session.Exit());
    }
}

// The user saw the vendor's installer, and elevation was granted to it. A
// program of the user then renames it in its folder and puts its own
// installer under the old name, waiting at Ready for the click: the run
// unpacks what it started with, and the other installer's program never runs.
TEST_F(InstallerTest, AnInstallerSwappedWhileReadyIsNotUnpacked)
{
    std::string planted;
    const std::string installer = BuildVendorAndPlantedInstallers(planted);
    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session(installer);
    ExpectReady(session, before);
    EXPECT_FALSE(SwapUnder(installer, planted)) << "the running installer could be renamed";

    session.Click(IDC_UPDATE);
    ASSERT_TRUE(session.WaitForDone());
    ExpectDone(session, before);
    EXPECT_TRUE(session.Boxes().empty()) << session.Boxes()[0];
    EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
    EXPECT_NE("", CommandLineOf("Setup.exe"));
    EXPECT_EQ("", CommandLineOf("Planted.exe"));
    EXPECT_EQ(0, session.Exit());
}

// The swap before the installer's first instruction, so that the file under
// its name is another one from the start. Wine reports a renamed program's
// old name for its image, so the original cannot be found again: the run
// installs nothing and ends as one with a damaged payload.
TEST_F(InstallerTest, AnInstallerSwappedBeforeItStartsInstallsNothing)
{
    std::string planted;
    const std::string installer = BuildVendorAndPlantedInstallers(planted);
    const std::string log = PathOf("deploy.log");
    const std::vector<std::string> before = TempRunFolders();
    bool swapped = false;
    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + ("\"" + log + "\""), 60000,
                                            [&] { swapped = SwapUnder(installer, planted); });
    ASSERT_TRUE(swapped);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_PACKAGE_INVALID), run.exitCode);
    EXPECT_FALSE(ProductHas("Readme.txt"));
    EXPECT_EQ("", CommandLineOf("Setup.exe"));
    EXPECT_EQ("", CommandLineOf("Planted.exe"));
    EXPECT_TRUE(NewFolders(before).empty());
    EXPECT_NE(std::string::npos, ReadBytes(log).find("is not the running program"));
}

// Vendors' update programs write logs, unpacked cabinets or parameter lists
// into their current folder by relative paths. None of it is part of the
// payload: nothing of it is placed into the product, and a delete list
// written so is not applied.
TEST_F(InstallerTest, WhatProgramsWriteWhereTheyRunStaysOutOfThePayload)
{
    PutInProduct("Designs\\kept.pdsn", "kept");
    const std::string deleteList = "?A " + std::string(FABRIMO) + "\n?D\nkept.pdsn\n";
    ::SetEnvironmentVariableA("UPDATE_PROGRAM_XPARAMS", deleteList.c_str());
    AddProgram("Setup.exe");
    AddFile("Setup.txt", "/drop\n");
    AddFile("_Readme.txt", "read me");
    RunWithoutBoxes(BuildInstaller(), TempRunFolders());
    ::SetEnvironmentVariableA("UPDATE_PROGRAM_XPARAMS", nullptr);
    EXPECT_EQ(m_runFolder + "\\" + UPDATE_PROGRAM_FOLDER, CurrentFolderOf("Setup.exe"));
    EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
    EXPECT_TRUE(ProductHas("Designs\\kept.pdsn"));
    for (const auto& entry : fs::recursive_directory_iterator(m_product)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "note.txt" && name != "x.xparams") << entry.path();
    }
}

// Update programs of both kinds, and one that leaves a helper running in
// its folder for a while: Done has Exit focused and the run's folder gone,
// and once the installer has ended no run folder is left anywhere.
TEST_F(InstallerTest, UpdateProgramsLeaveNoRunFolderBehind)
{
    struct Case {
        const char* what;
        const char* program;
        const char* arguments;
    };
    const Case cases[] = {
        {"a console program alone", "ConsoleUpdateProgram.exe", nullptr},
        {"a windowed program alone", "UpdateProgram.exe", nullptr},
        {"a program that leaves a helper for 2 s", "ConsoleUpdateProgram.exe", "/linger=2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        fs::remove_all(m_logs);
        fs::create_directories(m_logs);
        AddProgram("Setup.exe", c.program);
        if (c.arguments) AddFile("Setup.txt", std::string(c.arguments) + "\n");
        const std::string installer = BuildInstaller();
        const std::vector<std::string> before = TempRunFolders();
        RunWithoutBoxes(installer, before);
        EXPECT_NE("", CommandLineOf("Setup.exe"));
        EXPECT_TRUE(NewFolders(before).empty()) << "a run folder is left behind";
    }
}

namespace {

// The pending deletions at the next restart (PendingFileRenameOperations),
// one "\\??\\path" or empty string each.
std::vector<std::string> PendingRenames()
{
    HKEY key = nullptr;
    std::vector<std::string> names;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                        KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    char data[65536];
    DWORD size = sizeof data;
    if (::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                           reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
        for (const char* name = data; name < data + size && *name; name += std::strlen(name) + 2)
            names.push_back(name);  // each source is followed by its (empty) destination
    ::RegCloseKey(key);
    return names;
}

}  // namespace

// A helper that outlives the removal's retries keeps the run folder in use:
// it is left for deletion at the next restart, contents first, and the log
// says so. (Wine carries such deletions out at its next boot.)
TEST_F(InstallerTest, ARunFolderStillInUseGoesAtTheNextRestart)
{
    AddProgram("Setup.exe", "ConsoleUpdateProgram.exe");
    AddFile("Setup.txt", "/linger=9000\n");
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    const std::string log = PathOf("deploy.log");
    const std::vector<std::string> before = TempRunFolders();

    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + ("\"" + log + "\""));
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> left = NewFolders(before);
    ASSERT_EQ(1u, left.size());
    const std::string folder = left[0];
    const std::vector<std::string> pending = PendingRenames();
    const auto inside = std::find(pending.begin(), pending.end(),
                                  "\\??\\" + folder + "\\" + UPDATE_PROGRAM_FOLDER);
    const auto itself = std::find(pending.begin(), pending.end(), "\\??\\" + folder);
    EXPECT_TRUE(inside < itself && itself != pending.end()) << "not scheduled, or not contents first";
    EXPECT_NE(std::string::npos,
              ReadBytes(log).find("the run's folder " + folder + " is still in use (error "));

    // What the restart would do, once the helper has ended.
    for (int tries = 0; tries < 150 && fs::exists(folder); ++tries) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        ::Sleep(100);
    }
    EXPECT_FALSE(fs::exists(folder));
    ::RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                         "PendingFileRenameOperations");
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

// Started from a path that the ANSI code page cannot spell, the installer
// cannot open its own file: it says so from the start instead of offering an
// update that must fail. (A path longer than 259 characters would do the
// same, but Wine 8 itself crashes starting a program from such a path.)
TEST_F(InstallerTest, AnInstallerItCannotOpenShowsNoDataFromTheStart)
{
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    const std::wstring path = m_folder.wstring() + L"\\\x03a9\x0436 update.exe";  // Greek, Cyrillic
    fs::copy_file(installer, path);
    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session(path);
    EXPECT_EQ(kNoDataText, session.Text(IDC_MESSAGE));
    EXPECT_FALSE(session.Enabled(IDC_UPDATE));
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
        "start " + installer + ", switches \"/QUIET -log " + log + "\", version 1.02",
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

// Update programs that ask for a restart succeeded: the run ends with 3010
// unless something failed, whose code wins.
TEST_F(InstallerTest, QuietRunsThatNeedARestartEndWith3010)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> programs;  // name, parameter file
        DWORD exitCode;
    };
    const Case cases[] = {
        {"3010", {{"Setup.exe", "/exit=3010\n"}}, ERROR_SUCCESS_REBOOT_REQUIRED},
        {"1641", {{"Setup.exe", "/exit=1641\n"}}, ERROR_SUCCESS_REBOOT_REQUIRED},
        {"a failure wins", {{"A_Setup.exe", "/exit=3010\n"}, {"Z_Setup.exe", "/exit=1602\n"}},
         ERROR_INSTALL_FAILURE},
    };
    const std::string log = PathOf("deploy.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        ::DeleteFileA(InProduct("Readme.txt").c_str());
        for (const auto& [name, params] : c.programs) {
            AddProgram(name);
            AddFile(name.substr(0, name.size() - 3) + "txt", params);
        }
        AddFile("_Readme.txt", "read me");
        const std::string installer = BuildInstaller();
        const UnattendedRun run = RunUnattended(installer, "/q /l " + InQuotes(log));
        EXPECT_EQ(c.exitCode, run.exitCode);
        EXPECT_EQ(c.exitCode == ERROR_SUCCESS_REBOOT_REQUIRED, ProductHas("Readme.txt"));
        EXPECT_EQ("exit code " + std::to_string(c.exitCode), Lines(ReadBytes(log)).back().substr(24));
    }
}

// A quiet run whose hidden window cannot be made (here: the installer's
// dialog template in a copy of the program is cut to four bytes; Wine keeps a
// resource that an update asks to delete) asked nobody anything: it fails
// with 1603 and says why in the log, instead of ending as if a user had left.
TEST_F(InstallerTest, ARunWhoseWindowCannotBeMadeEndsWith1603)
{
    const fs::path stub = m_folder / "NoDialog.exe";
    fs::copy_file(Bin() / "SelfExtractor.exe", stub);
    HANDLE update = ::BeginUpdateResourceA(stub.string().c_str(), FALSE);
    ASSERT_NE(nullptr, update);
    ASSERT_TRUE(::UpdateResourceA(update, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_EXTRACTOR_DIALOG),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK), const_cast<char*>("cut"), 4));
    ASSERT_TRUE(::EndUpdateResourceA(update, FALSE));
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller("FabrimoUpdate.exe", stub);
    const std::string log = PathOf("deploy.log");

    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), run.exitCode);
    EXPECT_FALSE(run.windowSeen);
    EXPECT_FALSE(ProductHas("Readme.txt"));
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(1, CountEvents(lines, "the installer's window could not be created"));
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

// Any program of any user can make the run's global mutex before the
// installer starts. Made and not held, or made so that nobody may open it,
// it stops no run: only a run that holds it does. (Wine 8 has no private
// namespaces, so elevated runs here use the global mutex too, and a program
// that holds it still stops them; on Windows an elevated run's mutex is
// inside a namespace that only administrators can make.)
TEST_F(InstallerTest, AMutexMadeFirstByAnotherProgramStopsNoRun)
{
    struct Case {
        const char* what;
        const char* sddl;  // the squatter's mutex security; null: the default
    };
    const Case cases[] = {
        {"made, not held", nullptr},
        {"made so that nobody may open it", "D:P(D;;GA;;;WD)"},
    };
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    const std::string log = PathOf("deploy.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileA(InProduct("Readme.txt").c_str());
        const CSecurityDescriptor security(c.sddl ? c.sddl : "D:(A;;GA;;;WD)");
        SECURITY_ATTRIBUTES attributes = security.Attributes();
        const HANDLE squatter = ::CreateMutexA(c.sddl ? &attributes : nullptr, FALSE,
                                               CSingleRun::kGlobalName);
        ASSERT_NE(nullptr, squatter);
        const UnattendedRun run = RunUnattended(installer, "/quiet /log " + ("\"" + log + "\""));
        ::CloseHandle(squatter);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
    }
    const std::string text = ReadBytes(log);
    EXPECT_NE(std::string::npos, text.find("the run's mutex " + std::string(CSingleRun::kGlobalName) +
                                           " cannot be opened (error 5)"))
        << text;
    EXPECT_NE(std::string::npos, text.find("the system has no private namespaces")) << text;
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
        {"/log /quiet", ERROR_INVALID_COMMAND_LINE, false},  // no FILE, and a quiet run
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

namespace {

// The product's files with their contents and attributes.
std::map<std::string, std::string> ProductState(const std::string& product)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(product)) {
        const std::string path = entry.path().string();
        state[path] = (entry.is_regular_file() ? ReadBytes(entry.path()) : std::string("(folder)")) +
                      "|attributes " + std::to_string(::GetFileAttributesA(path.c_str()));
    }
    return state;
}

// Files the undo journal moved aside ("~fbu....old") below folder.
std::vector<std::string> MovedAside(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("~fbu", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
}

std::string WindowsFolder()
{
    char folder[MAX_PATH] = {};
    ::GetWindowsDirectoryA(folder, MAX_PATH);
    return folder;
}

PROCESS_INFORMATION StartProgram(const std::string& program, const std::string& args)
{
    std::string line = "\"" + program + "\" " + args;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process);
    return process;
}

}  // namespace

class UndoInstallerTest : public InstallerTest {
protected:
    // Payload files "_U1.txt" ... that each replace a file of the product;
    // returns the product files in the order the copy pass meets them.
    std::vector<std::string> AddReplacingFiles(int count, std::size_t size = 20000)
    {
        for (int i = 1; i <= count; ++i) {
            const std::string name = "U" + std::to_string(i) + ".txt";
            AddFile("_" + name, SampleBytes(size + i, unsigned(i)));
            PutInProduct(name, "old " + name);
        }
        std::vector<std::string> order;
        CFileFind find;
        for (bool found = find.FindFirst(Payload("*.*").c_str()); found; found = find.FindNext()) {
            const std::string name = find.GetFileName();
            if (name.rfind("_U", 0) == 0) order.push_back(name.substr(1));
        }
        return order;
    }

    // Runs installer quietly and ends its process by force once its log
    // shows that many placements begun (the ones before the last have been
    // made); removes the run folder it leaves, unless left is given: then
    // that folder stays and left receives it.
    void EndAfterPlacements(const std::string& installer, int placed, const std::string& log,
                            std::vector<std::string>* left = nullptr)
    {
        const std::vector<std::string> folders = TempRunFolders();
        const PROCESS_INFORMATION process = StartProgram(installer, "/quiet /log " + InQuotes(log));
        ASSERT_NE(nullptr, process.hProcess);
        for (int tries = 0; tries < 20000; ++tries) {
            const std::string text = fs::exists(log) ? ReadBytes(log) : std::string();
            int count = 0;
            for (std::size_t at = 0; (at = text.find("placing ", at)) != std::string::npos; ++at) ++count;
            if (count >= placed || ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
            ::Sleep(1);
        }
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 10000);
        DWORD ended = 0;
        ::GetExitCodeProcess(process.hProcess, &ended);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
        EXPECT_EQ(99u, ended) << "the run ended before it was ended";
        if (left)
            *left = NewFolders(folders);
        else
            for (const std::string& folder : NewFolders(folders)) fs::remove_all(folder);
    }

    // An installer that places eight new files of 4 MB, "N01.txt" to
    // "N08.txt" (returned, to be ended half-way), and, into next, the
    // installer that a later run brings: one update program.
    std::string BuildEndedAndNextInstallers(std::string& next)
    {
        for (int i = 1; i <= 8; ++i) AddFile("_N0" + std::to_string(i) + ".txt", SampleBytes(4000000, unsigned(i)));
        const std::string installer = PathOf("Ended.exe");
        fs::rename(BuildInstaller(), installer);
        fs::remove_all(m_payload);
        fs::create_directories(m_payload);
        AddProgram("Setup.exe");
        next = BuildInstaller();
        return installer;
    }

    // The journal that the registry names (the machine's for an elevated run,
    // else the user's); empty: none. hive, when given, receives the hive
    // that names it.
    static std::string NamedJournalFile(HKEY* hive = nullptr)
    {
        for (HKEY named : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const std::string folder = InstallerValue(named, "Journal").c_str();
            if (folder.empty()) continue;
            if (hive) *hive = named;
            return folder + "\\changes.journal";
        }
        return "";
    }

    // The installer's value name in hive, as it is stored; empty: none.
    static std::string InstallerValue(HKEY hive, const char* name)
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(hive, kInstallerKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return "";
        DWORD size = 0;
        std::string value;
        if (::RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            value.resize(size);
            if (::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) !=
                ERROR_SUCCESS)
                value.clear();
        }
        ::RegCloseKey(key);
        return value;
    }

    // The run folders that the installer lists in hive ("RunFolders", a
    // multi-string); written back by RecordRunFolders.
    static std::vector<std::string> RecordedRunFolders(HKEY hive)
    {
        std::vector<std::string> folders;
        const std::string list = InstallerValue(hive, "RunFolders");
        for (std::size_t at = 0, end; at < list.size(); at = end + 1) {
            end = std::min(list.find('\0', at), list.size());
            if (end > at) folders.push_back(list.substr(at, end - at));
        }
        return folders;
    }
    static void RecordRunFolders(HKEY hive, const std::vector<std::string>& folders)
    {
        std::string list;
        for (const std::string& folder : folders) list += folder + '\0';
        list += '\0';
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(hive, kInstallerKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                                   nullptr, &key, nullptr));
        ::RegSetValueExA(key, "RunFolders", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                         static_cast<DWORD>(list.size()));
        ::RegCloseKey(key);
    }

    static constexpr const char* kInstallerKey = "Software\\VELMORA\\Fabrimo Update";
};

// A file that another program holds open without sharing can be neither
// replaced nor moved aside: the quiet run fails and puts back everything it
// had placed before it; the product is as it was, file for file.
TEST_F(UndoInstallerTest, AQuietRunThatMeetsAFileItCannotMoveUndoesEverything)
{
    const std::vector<std::string> order = AddReplacingFiles(5);
    AddFile("Names.language", "new names");
    const std::string installer = BuildInstaller();
    const auto before = ProductState(m_product);
    HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct(order[2]));
    ASSERT_TRUE(held.Held());
    const std::string log = PathOf("deploy.log");

    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
    held.Release();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), run.exitCode);
    EXPECT_EQ(before, ProductState(m_product));
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(1, CountEvents(lines, InProduct(order[2]) + " cannot be moved aside"));
    EXPECT_LE(1, CountEvents(lines, "undo: restored " + InProduct(order[0])));
    EXPECT_EQ(1, CountEvents(lines, "the update failed: its changes to the product are undone"));
    EXPECT_TRUE(MovedAside(m_product).empty());
}

// A product DLL that a running program has loaded: moved aside and replaced,
// the run ends with 3010 and the old image goes at the next restart.
TEST_F(UndoInstallerTest, AQuietRunReplacesALoadedImageAndAsksForARestart)
{
    PutInProduct("Tool.dll", ReadBytes(Bin() / "versioned_120.exe"));
    AddFile("_Tool.dll", ReadBytes(Bin() / "versioned_130.exe"));
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildInstaller();
    HeldFile held(HeldFile::How::LoadedImage, InProduct("Tool.dll"));
    ASSERT_TRUE(held.Held());
    const std::string log = PathOf("deploy.log");

    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS_REBOOT_REQUIRED), run.exitCode);
    EXPECT_EQ(ReadBytes(Bin() / "versioned_130.exe"), ReadBytes(InProduct("Tool.dll")));
    EXPECT_EQ("read me", ReadBytes(InProduct("Readme.txt")));
    const std::vector<std::string> aside = MovedAside(m_product);
    ASSERT_EQ(1u, aside.size());
    const std::vector<std::string> pending = PendingRenames();
    EXPECT_TRUE(std::any_of(pending.begin(), pending.end(),
                            [&](const std::string& name) { return name.find(aside[0]) != std::string::npos; }))
        << aside[0] << " is not scheduled for deletion";
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(1, CountEvents(lines, InProduct("Tool.dll") + " is in use"));
    EXPECT_EQ(1, CountEvents(lines, "Windows must be restarted to finish the update"));

    held.Release();
    const std::string wineboot = WindowsFolder() + "\\system32\\wineboot.exe";
    RunProgramAndWait(wineboot.c_str(), "wineboot.exe -r");
    EXPECT_TRUE(MovedAside(m_product).empty());
}

// The installer ended by force at several moments of its copy pass: the next
// installer for the product, whatever it carries (here one update program),
// first puts the product back as it was before the ended run. The pass
// replaces files and places new ones.
TEST_F(UndoInstallerTest, TheNextRunUndoesARunThatWasEndedHalfWay)
{
    AddReplacingFiles(12, 4000000);  // big enough that the pass outlasts the test's look at the log
    AddFile("_New1.txt", SampleBytes(4000000, 41));
    AddFile("_New2.txt", SampleBytes(4000000, 42));
    AddFile("_New3.txt", SampleBytes(4000000, 43));
    const std::string installer = PathOf("Ended.exe");
    fs::rename(BuildInstaller(), installer);
    fs::remove_all(m_payload);
    fs::create_directories(m_payload);
    AddProgram("Setup.exe");
    const std::string next = PathOf("Next.exe");
    fs::rename(BuildInstaller(), next);
    const auto before = ProductState(m_product);

    for (int placed : {2, 6, 11, 14}) {
        SCOPED_TRACE(placed);
        EndAfterPlacements(installer, placed, PathOf("ended" + std::to_string(placed) + ".log"));
        EXPECT_NE(before, ProductState(m_product)) << "the ended run had changed the product";

        const std::string nextLog = PathOf("next" + std::to_string(placed) + ".log");
        const UnattendedRun run = RunUnattended(next, "/quiet /log " + InQuotes(nextLog));
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(before, ProductState(m_product));
        EXPECT_TRUE(MovedAside(m_product).empty());
        const std::vector<std::string> lines = Lines(ReadBytes(nextLog));
        EXPECT_EQ(1, CountEvents(lines, "a run that was ended half-way left its journal"));
        EXPECT_EQ(1, CountEvents(lines, "its changes are undone"));
    }
}

// A run ended half-way whose journal the next run cannot finish: a file
// that the ended run placed is held without sharing, or the journal itself
// is held by another program (a scanner, a backup; not a run of this
// installer, which the run's mutex keeps away). The next run changes
// nothing of its own (its update program does not run, its file is not
// placed), keeps the journal and its name, and ends with 1603;
// once the holder has let go, a further run puts the product back byte for
// byte and leaves nothing aside. (A journal locked whole, as a scanner may
// lock it, reads as empty under Wine, which does not make a read wait for
// another process's byte-range lock; on Windows that read fails, and the
// run ends 1603 as for a held file.)
TEST_F(UndoInstallerTest, ARunThatCannotFinishAnEarlierOneChangesNothing)
{
    const std::vector<std::string> order = AddReplacingFiles(6, 4000000);
    const std::string installer = PathOf("Ended.exe");
    fs::rename(BuildInstaller(), installer);
    fs::remove_all(m_payload);
    fs::create_directories(m_payload);
    AddProgram("Setup.exe");
    AddFile("_Mine.txt", "the next run's own");
    const std::string next = PathOf("Next.exe");
    fs::rename(BuildInstaller(), next);
    const auto before = ProductState(m_product);

    struct Case {
        const char* what;
        HeldFile::How how;
        bool journal;  // the journal is held, else the first file placed
        DWORD exitCode;
    };
    const Case cases[] = {
        {"a placed file held", HeldFile::How::OpenWithoutSharing, false, ERROR_INSTALL_FAILURE},
        {"the journal held by another program", HeldFile::How::OpenWithoutSharing, true, ERROR_INSTALL_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndAfterPlacements(installer, 3, PathOf(std::string("ended ") + c.what + ".log"));
        ASSERT_NE(before, ProductState(m_product)) << "the ended run had changed the product";
        const std::string journal = NamedJournalFile();
        ASSERT_NE("", journal);
        HeldFile held(c.how, c.journal ? journal : InProduct(order[0]));
        ASSERT_TRUE(held.Held());

        fs::remove(m_logs / "Setup.exe.cmdline");
        const std::string log = PathOf(std::string("blocked ") + c.what + ".log");
        const UnattendedRun blocked = RunUnattended(next, "/quiet /log " + InQuotes(log));
        EXPECT_EQ(c.exitCode, blocked.exitCode);
        EXPECT_FALSE(ProductHas("Mine.txt")) << "the blocked run placed its file";
        EXPECT_EQ("", CommandLineOf("Setup.exe")) << "the blocked run ran its update program";
        EXPECT_EQ(journal, NamedJournalFile()) << "the journal is forgotten";
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        EXPECT_EQ(1, CountEvents(lines, "nothing is installed: the earlier run's journal could not be finished"));
        EXPECT_EQ(0, CountEvents(lines, "unpacked "));
        if (c.journal) EXPECT_EQ(1, CountEvents(lines, "the journal " + journal + " cannot be opened"));
        if (!c.journal) {
            EXPECT_LE(1, CountEvents(lines, "undo: " + InProduct(order[0]) + " is in use"));
            // A person's run says so in a box.
            InstallerSession session(next);
            session.Click(IDC_UPDATE);
            ASSERT_TRUE(session.WaitForDone());
            ASSERT_EQ(1u, session.Boxes().size());
            EXPECT_EQ(0u, session.Boxes()[0].find("Warning: An earlier update of VELMORA Fabrimo could not be "
                                                  "undone completely"))
                << session.Boxes()[0];
            EXPECT_EQ(static_cast<int>(ERROR_INSTALL_FAILURE), session.Exit());
            EXPECT_FALSE(ProductHas("Mine.txt"));
        }

        held.Release();
        const UnattendedRun further =
            RunUnattended(next, "/quiet /log " + InQuotes(PathOf(std::string("further ") + c.what + ".log")));
        EXPECT_EQ(0u, further.exitCode);
        EXPECT_EQ("the next run's own", ReadBytes(InProduct("Mine.txt")));
        ::DeleteFileA(InProduct("Mine.txt").c_str());
        EXPECT_EQ(before, ProductState(m_product));
        EXPECT_TRUE(MovedAside(m_product).empty());
        EXPECT_EQ("", NamedJournalFile());
    }
}

// A folder with a file inside stands where a payload file goes: it is never
// moved aside. That file's update fails, the run is undone and ends with
// 1603, the folder and its file stay, and the log names the folder.
TEST_F(UndoInstallerTest, AFolderWhereAFileGoesStaysAndFailsTheRun)
{
    AddReplacingFiles(3);
    AddFile("_Shelf.txt", "a file");
    PutInProduct("Shelf.txt\\inside.txt", "inside");
    const std::string installer = BuildInstaller();
    const auto before = ProductState(m_product);
    const std::string log = PathOf("deploy.log");

    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), run.exitCode);
    EXPECT_EQ(before, ProductState(m_product));
    EXPECT_EQ("inside", ReadBytes(InProduct("Shelf.txt\\inside.txt")));
    EXPECT_TRUE(MovedAside(m_product).empty());
    EXPECT_EQ(1, CountEvents(Lines(ReadBytes(log)), InProduct("Shelf.txt") + " is a folder"));
    fs::remove_all(InProduct("Shelf.txt"));  // the product's tidy-up keeps folders
}

// A record cut off by a power loss is never acted on. Here the last record
// of a run ended early (written ahead for a file the run never reached) is
// damaged so that its path names a file of the product that the run did not
// touch, as torn bytes may: the next run undoes the ended run and keeps that
// file.
TEST_F(UndoInstallerTest, ADamagedRecordIsNeverActedOn)
{
    PutInProduct("Old.txt", "not the run's");
    std::string next;
    const std::string installer = BuildEndedAndNextInstallers(next);
    const auto before = ProductState(m_product);

    EndAfterPlacements(installer, 2, PathOf("ended.log"));
    const std::string journal = NamedJournalFile();
    ASSERT_NE("", journal);
    Bytes bytes = ReadBytes(journal);
    const std::size_t last = bytes.rfind(m_product + "N0");
    ASSERT_NE(std::string::npos, last);
    bytes.replace(last + m_product.size(), 7, "Old.txt");
    WriteBytes(journal, bytes);

    const std::string log = PathOf("next.log");
    const UnattendedRun run = RunUnattended(next, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(before, ProductState(m_product));
    EXPECT_EQ(1, CountEvents(Lines(ReadBytes(log)), "does not verify"));
}

// A run ended before it placed some of its new files; meanwhile another
// program made a file of its own at one of their paths. The next run undoes
// the ended run and keeps that file byte for byte: only what the ended run
// placed goes.
TEST_F(UndoInstallerTest, AFileMadeWhereTheEndedRunWouldHavePlacedOneStays)
{
    std::string next;
    const std::string installer = BuildEndedAndNextInstallers(next);
    const auto before = ProductState(m_product);

    const std::string ended = PathOf("ended.log");
    EndAfterPlacements(installer, 2, ended);
    ASSERT_NE("", NamedJournalFile());
    std::string notReached;  // the last file that the ended run did not begin to place
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "N0" + std::to_string(i) + ".txt";
        if (ReadBytes(ended).find(" as " + InProduct(name)) == std::string::npos) notReached = name;
    }
    ASSERT_NE("", notReached);
    ASSERT_FALSE(ProductHas(notReached));
    PutInProduct(notReached, "another program's own");

    const std::string log = PathOf("next.log");
    const UnattendedRun run = RunUnattended(next, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ("another program's own", ReadBytes(InProduct(notReached)));
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(0, CountEvents(lines, "undo: removed " + InProduct(notReached)));
    EXPECT_EQ(1, CountEvents(lines, "undo: " + InProduct(notReached) + " is not the file that the run placed"));
    ::DeleteFileA(InProduct(notReached).c_str());
    EXPECT_EQ(before, ProductState(m_product));
    EXPECT_TRUE(MovedAside(m_product).empty());
}

// A run ended half-way leaves its folder with the unpacked payload; the next
// run, once it has undone that run, removes the folder and changes nothing
// else in the temporary directory. Folders that the installer's list names
// but the installer did not make (another program's under the temporary
// directory, a folder of the installer's name elsewhere) are left alone.
// (Wine 8 cannot make a junction, so a listed junction is not tried here.)
TEST_F(UndoInstallerTest, TheNextRunRemovesTheFolderThatAnEndedRunLeft)
{
    AddReplacingFiles(6, 4000000);
    const std::string installer = PathOf("Ended.exe");
    fs::rename(BuildInstaller(), installer);
    fs::remove_all(m_payload);
    fs::create_directories(m_payload);
    AddFile("_Mine.txt", "the next run's own");
    const std::string next = BuildInstaller();
    const auto before = ProductState(m_product);

    std::vector<std::string> left;
    EndAfterPlacements(installer, 3, PathOf("ended.log"), &left);
    ASSERT_EQ(1u, left.size());
    EXPECT_FALSE(fs::is_empty(left[0])) << "the ended run had unpacked its payload";
    HKEY hive = nullptr;
    const std::string journal = NamedJournalFile(&hive);
    ASSERT_NE("", journal);
    const fs::path temp = fs::path(left[0]).parent_path();
    const std::vector<fs::path> others = {temp / "Other program", temp / "temp_12345", m_folder / "temp_ABC"};
    std::vector<std::string> recorded = RecordedRunFolders(hive);
    for (const fs::path& other : others) {
        fs::create_directories(other);
        WriteBytes(other / "data.bin", "not the installer's");
        recorded.push_back(other.string());
    }
    RecordRunFolders(hive, recorded);
    // Everything in the temporary directory, but the test's own folder, with
    // the files' sizes.
    const auto listing = [&] {
        std::map<std::string, std::string> found;
        for (auto entry = fs::recursive_directory_iterator(temp); entry != fs::recursive_directory_iterator();
             ++entry) {
            if (entry->path().filename() == m_folder.filename()) {
                entry.disable_recursion_pending();
                continue;
            }
            found[entry->path().string()] =
                entry->is_directory() ? "(folder)" : std::to_string(entry->file_size()) + " bytes";
        }
        return found;
    };
    auto expected = listing();
    for (auto at = expected.begin(); at != expected.end();) {
        const bool gone = at->first.rfind(left[0], 0) == 0 ||
                          at->first.rfind(fs::path(journal).parent_path().string(), 0) == 0;
        at = gone ? expected.erase(at) : std::next(at);
    }

    const std::string log = PathOf("next.log");
    const UnattendedRun run = RunUnattended(next, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_FALSE(fs::exists(left[0])) << "the ended run's folder is left";
    EXPECT_EQ(expected, listing());
    for (const fs::path& other : others) EXPECT_EQ("not the installer's", ReadBytes(other / "data.bin"));
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(1, CountEvents(lines, "removed the folder " + left[0] + " that an earlier run left"));
    for (const fs::path& other : others)
        EXPECT_EQ(1, CountEvents(lines, other.string() + " is not a folder that this installer makes"));
    EXPECT_TRUE(RecordedRunFolders(hive).empty());
    EXPECT_EQ("the next run's own", ReadBytes(InProduct("Mine.txt")));
    ::DeleteFileA(InProduct("Mine.txt").c_str());
    EXPECT_EQ(before, ProductState(m_product));
    for (const fs::path& other : others) fs::remove_all(other);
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

// Patch installers: made by the packer against the previous release, they
// carry binary patches that the installer checks against the installed
// files before anything changes, then applies in its run folder.
class PatchInstallerTest : public InstallerTest {
protected:
    // A file of both releases: old under old/ (the previous release's files)
    // and in the product, new in the payload.
    void AddRelease(const std::string& name, const std::string& installed, const Bytes& oldBytes,
                    const Bytes& newBytes)
    {
        fs::create_directories(m_folder / "old");
        WriteBytes(m_folder / "old" / name, oldBytes);
        AddFile(name, newBytes);
        PutInProduct(installed, oldBytes);
    }

    // The patch installer against the previous release, given as the folder
    // old/ or as an installer made of it.
    std::string BuildPatchInstaller(bool baseIsInstaller = false)
    {
        const std::string stub = "--stub \"" + (Bin() / "SelfExtractor.exe").string() + "\"";
        std::string base = (m_folder / "old").string();
        if (baseIsInstaller) {
            EXPECT_EQ(0, Pack(m_folder / "old", "Old.exe", stub));
            base = PathOf("Old.exe");
        }
        EXPECT_EQ(0, Pack(m_payload, "Patch.exe", stub + " --base \"" + base + "\""));
        return PathOf("Patch.exe");
    }

    static Bytes PairFile(const std::string& name) { return ReadBytes(Bin() / "patch-pairs" / name); }

    // Every file and folder of the product: the size and SHA-256 of its
    // bytes, its attributes and, withTimes, its last write.
    std::map<std::string, std::string> ProductWrites(bool withTimes = true) const
    {
        std::map<std::string, std::string> writes;
        for (const auto& entry : fs::recursive_directory_iterator(m_product)) {
            const std::string path = entry.path().string();
            std::string& state = writes[path];
            if (entry.is_regular_file()) {
                const Bytes bytes = ReadBytes(path);
                state = SizeAndSha256(bytes);
                if (withTimes) state += ", written " + std::to_string(entry.last_write_time().time_since_epoch().count());
            }
            state += ", attributes " + std::to_string(::GetFileAttributesA(path.c_str()));
        }
        return writes;
    }

    static std::string SizeAndSha256(const Bytes& bytes)
    {
        return std::to_string(bytes.size()) + " bytes, SHA-256 " + Sha256Of(bytes);
    }

    static std::string Sha256Of(const Bytes& bytes)
    {
        CSha256 hash;
        hash.Update(bytes.data(), bytes.size());
        Sha256Digest digest;
        return hash.Final(digest) ? Sha256Hex(digest).c_str() : "";
    }
};

// Real version pairs (the installer itself at two commits, two builds of a
// versioned program, a data file with a few lines changed), with the old
// release as a folder and as an installer: afterwards every file is the new
// version, byte for byte, and each went in as a patch.
TEST_F(PatchInstallerTest, UpdatesEveryFileOfRealPairsToTheNewVersion)
{
    struct Pair {
        const char* name;       // in the payload
        const char* installed;  // in the product
        Bytes oldBytes, newBytes;
    };
    Bytes table;
    for (int i = 0; i < 20000; ++i) table += "row " + std::to_string(i) + "\n";
    Bytes changedTable = table;
    changedTable.replace(changedTable.find("row 7000\n"), 9, "row seven thousand\n");
    const Pair pairs[] = {
        {"_Installer.dll", "Installer.dll", PairFile("installer-old.exe"), PairFile("installer-new.exe")},
        {"Tool.ex_", "Tool.exe", ReadBytes(Bin() / "versioned_120.exe"), ReadBytes(Bin() / "versioned_130.exe")},
        {"Data_Table.bin", "Data\\Table.bin", table, changedTable},
    };
    for (const bool baseIsInstaller : {false, true}) {
        SCOPED_TRACE(baseIsInstaller ? "old release as an installer" : "old release as a folder");
        fs::remove_all(m_payload);
        fs::remove_all(m_folder / "old");
        fs::create_directories(m_payload);
        for (const Pair& pair : pairs) AddRelease(pair.name, pair.installed, pair.oldBytes, pair.newBytes);
        const std::string installer = BuildPatchInstaller(baseIsInstaller);
        EXPECT_GT(fs::file_size(PathOf("Patch.exe")), 0u);
        const std::string log = PathOf(baseIsInstaller ? "patch-installer.log" : "patch-folder.log");
        const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
        EXPECT_EQ(0u, run.exitCode) << ReadBytes(log);
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        for (const Pair& pair : pairs) {
            EXPECT_EQ(pair.newBytes, ReadBytes(InProduct(pair.installed))) << pair.installed;
            EXPECT_EQ(1, CountEvents(lines, pair.name + (" made from " + InProduct(pair.installed)) + " of release " +
                                                (baseIsInstaller ? "Old" : "old") + ": patch applied"))
                << pair.name;
        }
    }
}

// The installed file is not the one the patch was made from, each a row:
// nothing changes. The run ends with 1642, the product is byte for byte as
// before, the update program does not run, and the log names the file with
// the size and hash of the new file it wanted and what it found.
TEST_F(PatchInstallerTest, AProductThatDoesNotFitChangesNothing)
{
    const Bytes oldTool = ReadBytes(Bin() / "versioned_120.exe");
    const Bytes newTool = ReadBytes(Bin() / "versioned_130.exe");
    AddRelease("Tool.ex_", "Tool.exe", oldTool, newTool);
    AddProgram("Setup.exe");
    AddFile("_Readme.txt", "read me");
    const std::string installer = BuildPatchInstaller();
    Bytes changed = oldTool;
    changed[changed.size() / 2] ^= 1;
    const Bytes other = ReadBytes(Bin() / "versioned_125.exe");
    const auto sizeFound = [](const Bytes& bytes) { return std::to_string(bytes.size()) + " bytes, SHA-256 "; };
    struct Case {
        const char* what;
        std::function<void(const std::string& installed)> change;
        std::string found;  // in the log line
    };
    const Case cases[] = {
        {"a byte changed", [&](const std::string& path) { WriteBytes(path, changed); }, sizeFound(changed)},
        {"truncated", [&](const std::string& path) { WriteBytes(path, oldTool.substr(0, oldTool.size() - 1)); },
         sizeFound(oldTool.substr(0, oldTool.size() - 1))},
        {"missing", [](const std::string& path) { ::DeleteFileA(path.c_str()); }, "no such file"},
        {"another version", [&](const std::string& path) { WriteBytes(path, other); }, sizeFound(other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInProduct("Tool.exe", oldTool);
        c.change(InProduct("Tool.exe"));
        const auto before = ProductState(m_product);
        fs::remove(m_logs / "Setup.exe.cmdline");
        const std::string log = PathOf(std::string("misfit ") + c.what + ".log");
        const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
        EXPECT_EQ(static_cast<DWORD>(ERROR_PATCH_TARGET_NOT_FOUND), run.exitCode);
        EXPECT_EQ(before, ProductState(m_product));
        EXPECT_EQ("", CommandLineOf("Setup.exe")) << "the update program ran";
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        EXPECT_EQ(1, CountEvents(lines, "Tool.ex_ does not fit " + InProduct("Tool.exe") + ": wants " +
                                            std::to_string(newTool.size()) + " bytes, SHA-256 "));
        EXPECT_EQ(1, CountEvents(lines, std::string("; found ") + c.found));
        EXPECT_EQ(1, CountEvents(lines, "Warning: This update does not fit the installed VELMORA Fabrimo"));
    }
}

// An installed file that another program holds without sharing cannot be
// read to be checked: the run fails (1603) before anything changes, and the
// update program does not run.
TEST_F(PatchInstallerTest, AnInstalledFileThatCannotBeReadFailsTheRunUnchanged)
{
    const Bytes oldTool = ReadBytes(Bin() / "versioned_120.exe");
    AddRelease("Tool.ex_", "Tool.exe", oldTool, ReadBytes(Bin() / "versioned_130.exe"));
    AddProgram("Setup.exe");
    const std::string installer = BuildPatchInstaller();
    PutInProduct("Tool.exe", oldTool);
    fs::remove(m_logs / "Setup.exe.cmdline");
    const auto before = ProductState(m_product);
    const std::string log = PathOf("held.log");
    {
        HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct("Tool.exe"));
        const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), run.exitCode) << ReadBytes(log);
    }
    EXPECT_EQ(before, ProductState(m_product));
    EXPECT_EQ("", CommandLineOf("Setup.exe")) << "the update program ran";
    EXPECT_EQ(1, CountEvents(Lines(ReadBytes(log)), InProduct("Tool.exe") + " cannot be read"));
}

// Damaged patches, each a row, put into an installer beside a whole file,
// with a release manifest that names the new file as the damaged patch
// does: nothing outside the run folder changes, and the run ends with 1620
// (a damaged payload) or 1603 (a result that does not verify), never a
// crash.
TEST_F(PatchInstallerTest, ADamagedPatchChangesNothing)
{
    const Bytes oldTool = ReadBytes(Bin() / "versioned_120.exe");
    AddRelease("Tool.ex_", "Tool.exe", oldTool, ReadBytes(Bin() / "versioned_130.exe"));
    BuildPatchInstaller();
    ASSERT_EQ(0, RunProgramAndWait((Bin() / "sfxpack.exe").string().c_str(),
                                   "sfxpack.exe extract \"" + PathOf("Patch.exe") + "\" \"" + PathOf("unpacked") + "\""));
    const Bytes patch = ReadBytes(m_folder / "unpacked" / "~patches" / "Tool.ex_");
    ASSERT_GT(patch.size(), 128u);
    const Bytes manifestBytes = ReadBytes(m_folder / "unpacked" / "~patches" / kManifestName);
    ReleaseManifest manifest;
    ASSERT_TRUE(ParseManifest(reinterpret_cast<const unsigned char*>(manifestBytes.data()), manifestBytes.size(),
                              manifest));
    ASSERT_EQ(1u, manifest.files.size());
    const auto putLittleEndian = [](Bytes& bytes, std::size_t at, uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    // The product's file shortened, and the header made to want exactly that.
    const Bytes shortOld = oldTool.substr(0, 1000);
    Sha256Digest shortDigest;
    CSha256 sha;
    sha.Update(shortOld.data(), shortOld.size());
    ASSERT_TRUE(sha.Final(shortDigest));

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool shortOldInstalled;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"a truncated stream", [](Bytes& p) { p.resize(p.size() - 10); }, false, ERROR_INSTALL_PACKAGE_INVALID},
        {"a length past the output", [&](Bytes& p) { putLittleEndian(p, 56, 100); }, false,
         ERROR_INSTALL_PACKAGE_INVALID},
        {"an offset outside the old file",
         [&](Bytes& p) {
             putLittleEndian(p, 16, shortOld.size());
             std::memcpy(&p[24], shortDigest.data(), shortDigest.size());
         },
         true, ERROR_INSTALL_PACKAGE_INVALID},
        {"a wrong result hash", [](Bytes& p) { p[64] ^= 0x55; }, false, ERROR_INSTALL_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInProduct("Tool.exe", c.shortOldInstalled ? shortOld : oldTool);
        ::DeleteFileA(InProduct("Readme.txt").c_str());
        Bytes damaged = patch;
        c.damage(damaged);
        // The new file's size and SHA-256 at offsets 56 and 64 of the header.
        std::memcpy(&manifest.files[0].size, &damaged[56], 8);
        std::memcpy(manifest.files[0].sha256.data(), &damaged[64], 32);
        const std::vector<unsigned char> written = WriteManifest(manifest);
        RawArchive raw(ReadBytes(Bin() / "SelfExtractor.exe"));
        raw.AddFile("~release|patch", Bytes(written.begin(), written.end()));
        raw.AddFile("Tool.ex_|patch", damaged);
        raw.AddFile("_Readme.txt", "read me");
        raw.AddTrailer();
        const std::string installer = PathOf("Damaged.exe");
        WriteBytes(installer, raw.bytes());
        const auto before = ProductState(m_product);
        const std::vector<std::string> folders = TempRunFolders();
        const std::string log = PathOf(std::string("damaged ") + c.what + ".log");
        const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
        EXPECT_EQ(c.exitCode, run.exitCode) << ReadBytes(log);
        EXPECT_EQ(before, ProductState(m_product));
        EXPECT_TRUE(NewFolders(folders).empty()) << "the run folder is left behind";
    }
}

// One patch installer for a fleet of desktops on different releases: four
// consecutive releases r0 to r3 of the product's files, real programs among
// them (the patch tests' program in its four releases, the versioned
// program, the installer at two commits), a data file whose lines change, a
// text that changed once, one that never did and a DLL new in r3. Each
// release's files lie in rN/, as the packer takes them.
class FleetInstallerTest : public PatchInstallerTest {
protected:
    struct ReleaseFile {
        std::string name;       // in the payload
        std::string installed;  // in the product
        Bytes bytes[4];         // per release; empty where the release has none
    };

    void SetUp() override
    {
        PatchInstallerTest::SetUp();
        const auto program = [](int release) {
            return ReadBytes(Bin() / ("patch_pair_" + std::to_string(release) + ".exe"));
        };
        const auto versioned = [](int build) {
            return ReadBytes(Bin() / ("versioned_" + std::to_string(build) + ".exe"));
        };
        const auto table = [](const std::string& changed) {
            Bytes rows;
            for (int i = 0; i < 20000; ++i) rows += "row " + std::to_string(i) + (i % 4000 == 7 ? changed : "") + "\n";
            return rows;
        };
        const Bytes oldInstaller = PairFile("installer-old.exe"), newInstaller = PairFile("installer-new.exe");
        m_files = {
            {"Program.ex_", "Program.exe", {program(1), program(2), program(3), program(4)}},
            {"Tool.ex_", "Tool.exe", {versioned(120), versioned(125), versioned(125), versioned(130)}},
            {"_Installer.dll", "Installer.dll", {oldInstaller, oldInstaller, newInstaller, newInstaller}},
            {"Data_Table.bin", "Data\\Table.bin", {table(""), table(" one"), table(" one"), table(" three")}},
            {"_Readme.txt", "Readme.txt", {"notes of release 0", "notes of release 1", "notes of release 1",
                                           "notes of release 1"}},
            {"_Notes.txt", "Notes.txt", {"the same notes", "the same notes", "the same notes", "the same notes"}},
            {"_Helper.dll", "Helper.dll", {"", "", "", versioned(125)}},
        };
        for (int release = 0; release < 4; ++release) {
            fs::create_directories(ReleaseFolder(release));
            for (const ReleaseFile& file : m_files)
                if (!file.bytes[release].empty()) WriteBytes(ReleaseFolder(release) / file.name, file.bytes[release]);
        }
    }

    fs::path ReleaseFolder(int release) const { return m_folder / ("r" + std::to_string(release)); }

    // The patch installer of the release in folder (r3 by default), named
    // r3, made from the releases bases, each named rN.
    std::string BuildFleetInstaller(const std::string& name, std::initializer_list<int> bases,
                                    const fs::path& folder = fs::path())
    {
        std::string options = "--stub \"" + (Bin() / "SelfExtractor.exe").string() + "\" --release r3";
        for (int base : bases)
            options += " --base \"r" + std::to_string(base) + "=" + ReleaseFolder(base).string() + "\"";
        EXPECT_EQ(0, Pack(folder.empty() ? ReleaseFolder(3) : folder, name, options));
        return PathOf(name);
    }

    // The product holding one release's file each, as releases says per
    // file (none for a release without it), written a day ago: whatever a
    // run writes has a later time.
    void PlaceReleases(const std::vector<int>& releases)
    {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            const ReleaseFile& file = m_files[i];
            const std::string path = InProduct(file.installed);
            ::DeleteFileA(path.c_str());
            if (file.bytes[releases[i]].empty()) continue;
            PutInProduct(file.installed, file.bytes[releases[i]]);
            fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24));
        }
    }
    void PlaceRelease(int release) { PlaceReleases(std::vector<int>(m_files.size(), release)); }

    // Every file of the release is r3's; kept names a file that holds
    // instead what keptBytes are.
    void ExpectNewRelease(const std::string& kept = "", const Bytes& keptBytes = "")
    {
        for (const ReleaseFile& file : m_files)
            EXPECT_TRUE((file.installed == kept ? keptBytes : file.bytes[3]) == ReadBytes(InProduct(file.installed)))
                << file.installed << " is not the new release's";
    }

    std::vector<ReleaseFile> m_files;
};

// The fleet's desktops, each a row: a product state made of releases' files,
// the patch installer of r3 run quietly on it. Made from every earlier
// release, it updates each of them, a mix of them, and one whose newer DLL
// the version test keeps; a desktop already on r3 is left byte for byte and
// untouched, and so is one updated once run again. A desktop that it does
// not fit is left unchanged with 1642 and the log names each file: a local
// change, a missing file, a release that is not a base, and the half-update
// of a desktop on r1 by an installer made from r2 alone, which does not
// carry the DLL that changed from r1 to r2.
TEST_F(FleetInstallerTest, UpdatesEveryBaseAndLeavesWhatItDoesNotFitUnchanged)
{
    const std::string everyBase = BuildFleetInstaller("Fleet.exe", {0, 1, 2});
    const std::string fromR2 = BuildFleetInstaller("From r2.exe", {2});
    const Bytes newerHelper = ReadBytes(Bin() / "versioned_130.exe");
    struct Row {
        const char* what;
        const std::string& installer;
        std::function<void()> state;
        DWORD exitCode;
        std::vector<std::string> misfits;  // payload names
        std::vector<std::string> events;   // each in one line of the log
        bool runAgain;                     // a second run writes nothing
    };
    const std::string holds = "0 not placed; the installed product now holds release r3";
    const Row rows[] = {
        {"r0", everyBase, [&] { PlaceRelease(0); }, 0, {}, {holds}, true},
        {"r1", everyBase, [&] { PlaceRelease(1); }, 0, {}, {holds}, false},
        {"r2", everyBase, [&] { PlaceRelease(2); }, 0, {}, {holds}, false},
        {"r3, already the newest", everyBase, [&] { PlaceRelease(3); }, 0, {},
         {"release r3: 0 patched, 7 already current, 0 placed whole, 0 kept by the version test, " + holds}, false},
        {"files of r0, r1 and r2", everyBase, [&] { PlaceReleases({0, 2, 1, 0, 1, 0, 0}); }, 0, {}, {holds}, false},
        {"r1 with a newer DLL", everyBase,
         [&] {
             PlaceRelease(1);
             PutInProduct("Helper.dll", newerHelper);
         },
         0, {},
         {"kept " + InProduct("Helper.dll") + ": its version 130 is newer than the update's 125",
          "1 kept by the version test, 0 not placed"},
         false},
        {"r1 with a line of its table changed", everyBase,
         [&] {
             PlaceRelease(1);
             PutInProduct("Data\\Table.bin", m_files[3].bytes[1] + "a line of its own\n");
         },
         ERROR_PATCH_TARGET_NOT_FOUND, {"Data_Table.bin"}, {}, false},
        {"r2 without its tool", everyBase,
         [&] {
             PlaceRelease(2);
             ::DeleteFileA(InProduct("Tool.exe").c_str());
         },
         ERROR_PATCH_TARGET_NOT_FOUND, {"Tool.ex_"}, {"; found no such file"}, false},
        {"r0, which the installer is not made from", fromR2, [&] { PlaceRelease(0); }, ERROR_PATCH_TARGET_NOT_FOUND,
         {"Program.ex_", "Tool.ex_", "_Installer.dll", "Data_Table.bin", "_Readme.txt"}, {}, false},
        {"r1 by an installer made from r2 alone", fromR2, [&] { PlaceRelease(1); }, ERROR_PATCH_TARGET_NOT_FOUND,
         {"Program.ex_", "_Installer.dll"},
         {"_Installer.dll does not fit " + InProduct("Installer.dll") + ": wants " + SizeAndSha256(m_files[2].bytes[3]) +
          " (release r3); found " + SizeAndSha256(m_files[2].bytes[1])},
         false},
    };
    int run = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.state();
        const auto before = ProductWrites();
        const std::string log = PathOf("fleet " + std::to_string(++run) + ".log");
        EXPECT_EQ(row.exitCode, RunUnattended(row.installer, "/quiet /log " + InQuotes(log)).exitCode)
            << ReadBytes(log);
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        EXPECT_EQ(1, CountEvents(lines, "the update makes release r3 from release r")) << ReadBytes(log);
        for (const std::string& event : row.events) EXPECT_EQ(1, CountEvents(lines, event)) << ReadBytes(log);
        EXPECT_EQ(row.misfits.size(), static_cast<std::size_t>(CountEvents(lines, " does not fit ") -
                                                                CountEvents(lines, "release r3 does not fit: ")))
            << ReadBytes(log);
        for (const std::string& misfit : row.misfits) EXPECT_EQ(1, CountEvents(lines, misfit + " does not fit "));
        if (row.exitCode != 0) {
            EXPECT_EQ(before, ProductWrites());
            EXPECT_EQ(1, CountEvents(lines, "release r3 does not fit: " + std::to_string(row.misfits.size()) +
                                                " of its 7 files do not fit"));
            continue;
        }
        ExpectNewRelease("Helper.dll", before.count(InProduct("Helper.dll")) && ReadBytes(InProduct("Helper.dll")) ==
                                                                                     newerHelper
                                           ? newerHelper
                                           : m_files[6].bytes[3]);
        if (row.events[0].find("7 already current") != std::string::npos) {
            EXPECT_EQ(before, ProductWrites());
            EXPECT_EQ(0, CountEvents(lines, "placing "));
        }
        if (!row.runAgain) continue;
        const auto updated = ProductWrites();
        const std::string again = PathOf("fleet again.log");
        EXPECT_EQ(0u, RunUnattended(row.installer, "/quiet /log " + InQuotes(again)).exitCode) << ReadBytes(again);
        EXPECT_EQ(updated, ProductWrites()) << "the second run wrote to the product";
        const std::vector<std::string> againLines = Lines(ReadBytes(again));
        EXPECT_EQ(0, CountEvents(againLines, "placing "));
        EXPECT_EQ(0, CountEvents(againLines, ".: update result")) << "the folder's own entries logged";
        EXPECT_EQ(1, CountEvents(againLines, "release r3: 0 patched, 7 already current, 0 placed whole, "
                                             "0 kept by the version test, " + holds));
    }
}

// The shipped installer's chain: made from r1 and r2, on a desktop of r1, it
// patches the program from r1 through r2 to r3.
TEST_F(FleetInstallerTest, AppliesAChainFromTheOlderOfTwoBases)
{
    const std::string installer = BuildFleetInstaller("From r1 and r2.exe", {1, 2});
    PlaceRelease(1);
    const std::string log = PathOf("chain.log");
    EXPECT_EQ(0u, RunUnattended(installer, "/quiet /log " + InQuotes(log)).exitCode) << ReadBytes(log);
    ExpectNewRelease();
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(1, CountEvents(lines, "Program.ex_ made from " + InProduct("Program.exe") +
                                        " of release r1 through r2: patch applied"))
        << ReadBytes(log);
    EXPECT_EQ(1, CountEvents(lines, "the installed product now holds release r3"));
}

// A parameter file's ?C makes the copy pass place language and design files
// only: the patch installer then decides by what that pass places, and ends
// as the full installer of the same release does, on r0. A program that
// fails under ?E turns ?C off, so that the copy pass would place every file,
// which the release was not checked for: the patch installer then stops
// before the copy pass with 1642, after the program ran, and nothing is
// placed.
TEST_F(FleetInstallerTest, DecidesByTheFilesTheCopyPassPlaces)
{
    const Bytes designs[] = {SampleBytes(60000, 5), SampleBytes(60000, 5) + "a design's last line\n"};
    for (int release : {0, 3}) {
        const fs::path folder = m_folder / ("c" + std::to_string(release));
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(ReleaseFolder(release)))
            fs::copy_file(entry.path(), folder / entry.path().filename());
        WriteBytes(folder / "Sample.pdsn", designs[release ? 1 : 0]);
        WriteBytes(folder / "Names.language", "names of release " + std::to_string(release));
    }
    fs::copy_file(Bin() / "UpdateProgram.exe", m_folder / "c3" / "Setup.exe");
    struct Row {
        const char* what;
        const char* parameters;
        DWORD patchExitCode;
    };
    const Row rows[] = {
        {"?C", "?C\n", 0},
        {"?C turned off by a failing program", "?C\n?E\n/exit=5\n", ERROR_PATCH_TARGET_NOT_FOUND},
    };
    const auto place = [&] {
        PlaceRelease(0);
        PutInProduct("Designs\\Sample.pdsn", designs[0]);
        PutInProduct("languages\\Names.language", "names of release 0");
        PutInProduct("Designer\\languages\\Names.language", "names of release 0");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteBytes(m_folder / "c3" / "Setup.txt", row.parameters);
        const std::string full = PathOf("Full.exe");
        EXPECT_EQ(0, Pack(m_folder / "c3", "Full.exe", "--stub \"" + (Bin() / "SelfExtractor.exe").string() + "\""));
        fs::remove_all(m_folder / "r0");
        fs::rename(m_folder / "c0", m_folder / "r0");
        const std::string patch = BuildFleetInstaller("Patch.exe", {0}, m_folder / "c3");
        fs::rename(m_folder / "r0", m_folder / "c0");

        place();
        EXPECT_EQ(0u, RunUnattended(full, "/quiet /log " + InQuotes(PathOf("full.log"))).exitCode);
        const auto byFullInstaller = ProductWrites(false);
        place();
        const auto before = ProductWrites(false);
        fs::remove(m_logs / "Setup.exe.cmdline");
        const std::string log = PathOf(std::string("patch ") + (row.patchExitCode ? "misfit" : "fit") + ".log");
        EXPECT_EQ(row.patchExitCode, RunUnattended(patch, "/quiet /log " + InQuotes(log)).exitCode)
            << ReadBytes(log);
        EXPECT_NE("", CommandLineOf("Setup.exe"));
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        if (row.patchExitCode == 0) {
            EXPECT_EQ(byFullInstaller, ProductWrites(false));
            EXPECT_EQ(0, CountEvents(lines, " does not fit ")) << ReadBytes(log);
        } else {
            EXPECT_EQ(before, ProductWrites(false));
            EXPECT_EQ(1, CountEvents(lines, "?C was turned off: the release was checked for design files only"))
                << ReadBytes(log);
            EXPECT_EQ(0, CountEvents(lines, "placing ")) << ReadBytes(log);
        }
    }
}

// An installed file that another program holds open for reading and
// writing, sharing both: the patch is read and applied, and the copy pass
// meets the held file as the full installer does, with the "Files in Use"
// box. Abort leaves the product as it was and ends with 1602.
TEST_F(FleetInstallerTest, AFileHeldWithReadSharingAsksForFilesInUse)
{
    const std::string installer = BuildFleetInstaller("Fleet.exe", {0, 1, 2});
    PlaceRelease(0);
    const auto before = ProductWrites();
    {
        HeldFile held(HeldFile::How::OpenWithoutDeleteSharing, InProduct("Tool.exe"));
        ASSERT_TRUE(held.Held());
        const std::vector<std::string> folders = TempRunFolders();
        InstallerSession session(installer);
        session.AnswerBoxesWith(
            [](const std::string& box) { return box.rfind("Files in Use: ", 0) == 0 ? IDABORT : IDOK; });
        session.Click(IDC_UPDATE);
        ASSERT_TRUE(session.WaitForDone());
        ASSERT_FALSE(session.Boxes().empty());
        EXPECT_EQ(0u, session.Boxes()[0].find("Files in Use: ")) << session.Boxes()[0];
        EXPECT_NE(std::string::npos, session.Boxes()[0].find(InProduct("Tool.exe"))) << session.Boxes()[0];
        EXPECT_EQ(static_cast<int>(ERROR_INSTALL_USEREXIT), session.Exit());
    }
    EXPECT_EQ(before, ProductWrites());
}

// Archives that the packer never makes: a patch entry for a file the
// installer consumes, each a row with a real patch of the installed file and
// a release manifest that names it. Applied, its result would run as an
// update program, be read as one's parameter file, or delete what a delete
// list names. The installer takes the archive for a damaged one before
// anything changes: 1620, nothing run or deleted.
TEST_F(PatchInstallerTest, APatchOfAFileTheInstallerConsumesIsADamagedArchive)
{
    const auto makePatch = [&](const Bytes& oldBytes, const Bytes& newBytes) {
        fs::remove_all(m_payload);
        fs::remove_all(m_folder / "old");
        fs::create_directories(m_payload);
        AddRelease("A.bin", "A.bin", oldBytes, newBytes);
        BuildPatchInstaller();
        fs::remove_all(m_folder / "unpacked");
        EXPECT_EQ(0, RunProgramAndWait((Bin() / "sfxpack.exe").string().c_str(),
                                       "sfxpack.exe extract \"" + PathOf("Patch.exe") + "\" \"" +
                                           PathOf("unpacked") + "\""));
        return ReadBytes(m_folder / "unpacked" / "~patches" / "A.bin");
    };
    Bytes comments;
    for (int i = 0; i < 2000; ++i) comments += "// line " + std::to_string(i) + " of the vendor's notes\n";
    const std::string deleteList = "?A " + std::string(FABRIMO) + "\n?D\nvictim.pdsn\n";
    struct Row {
        const char* entry;
        const char* installed;  // what the patch was made from, in the product
        Bytes oldBytes, newBytes;
        const char* program;  // a whole update program beside it
    };
    const Row rows[] = {
        {"Tool.exe|patch", "Tool.exe", ReadBytes(Bin() / "ConsoleUpdateProgram.exe"),
         ReadBytes(Bin() / "UpdateProgram.exe"), nullptr},
        {"Setup.txt|patch", "Setup.txt", comments + "/old\n", comments + "/patched\n", "Setup.exe"},
        {"x.xparams|patch", "x.xparams", comments, comments + deleteList, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        const Bytes patch = makePatch(row.oldBytes, row.newBytes);
        ASSERT_FALSE(patch.empty());
        ::DeleteFileA(InProduct("A.bin").c_str());
        PutInProduct(row.installed, row.oldBytes);
        PutInProduct("Designs\\victim.pdsn", "kept");
        ReleaseManifest manifest;
        manifest.release = "2";
        manifest.bases = {CString("1")};
        for (const char* name : {row.installed, row.program, "_Readme.txt"}) {
            if (!name) continue;
            ManifestFile file;
            file.name = name;
            const Bytes bytes = name == row.installed ? row.newBytes : "read me";
            file.size = bytes.size();
            CSha256 sha;
            sha.Update(bytes.data(), bytes.size());
            ASSERT_TRUE(sha.Final(file.sha256));
            file.patchCount = name == row.installed ? 1 : 0;
            file.patchBases[0] = 1;
            manifest.files.push_back(file);
        }
        const std::vector<unsigned char> manifestBytes = WriteManifest(manifest);
        RawArchive raw(ReadBytes(Bin() / "SelfExtractor.exe"));
        if (row.program) raw.AddFile(row.program, ReadBytes(Bin() / "UpdateProgram.exe"));
        raw.AddFile(row.entry, patch);
        raw.AddFile("_Readme.txt", "read me");
        raw.AddFile("~release|patch", Bytes(manifestBytes.begin(), manifestBytes.end()));
        raw.AddTrailer();
        const std::string installer = PathOf("Consumed.exe");
        WriteBytes(installer, raw.bytes());
        const auto before = ProductWrites();
        fs::remove_all(m_logs);
        fs::create_directories(m_logs);
        const std::string log = PathOf(std::string("consumed ") + row.installed + ".log");
        EXPECT_EQ(ERROR_INSTALL_PACKAGE_INVALID, RunUnattended(installer, "/quiet /log " + InQuotes(log)).exitCode)
            << ReadBytes(log);
        EXPECT_EQ(before, ProductWrites());
        EXPECT_TRUE(fs::is_empty(m_logs)) << "a program ran";
        const std::vector<std::string> lines = Lines(ReadBytes(log));
        EXPECT_EQ(1, CountEvents(lines, std::string("the patches of ") + row.installed +
                                            " do not match the release manifest: the archive is damaged"))
            << ReadBytes(log);
        ::DeleteFileA(InProduct(row.installed).c_str());
    }
}

// An archive in which two entries would be placed as one file of the product
// (3a.dll and System_a.dll both as System\a.dll), which the packer refuses to
// make, is damaged: the installer says so from the start, unpacks and places
// nothing, and names both entries in the log.
TEST_F(InstallerTest, AnArchivePlacingTwoEntriesAsOneFileChangesNothing)
{
    RawArchive raw(ReadBytes(Bin() / "SelfExtractor.exe"));
    raw.AddFile("3a.dll", "from 3a.dll");
    raw.AddFile("System_a.dll", "from System_a.dll");
    raw.AddTrailer();
    const std::string installer = PathOf("Clash.exe");
    WriteBytes(installer, raw.bytes());
    const auto product = ProductState(m_product);
    const std::vector<std::string> folders = TempRunFolders();
    const std::string log = PathOf("clash.log");

    const UnattendedRun run = RunUnattended(installer, "/quiet /log " + InQuotes(log));
    EXPECT_EQ(ERROR_INSTALL_PACKAGE_INVALID, run.exitCode) << ReadBytes(log);
    EXPECT_EQ(product, ProductState(m_product));
    EXPECT_TRUE(NewFolders(folders).empty()) << "a run folder was made";
    const std::vector<std::string> lines = Lines(ReadBytes(log));
    EXPECT_EQ(0, CountEvents(lines, "unpacked ")) << ReadBytes(log);
    EXPECT_EQ(1, CountEvents(lines, "entries 3a.dll and System_a.dll would both be placed as System\\a.dll"))
        << ReadBytes(log);

    InstallerSession session(installer);
    EXPECT_EQ(kNoDataText, session.Text(IDC_MESSAGE));
    EXPECT_FALSE(session.Enabled(IDC_UPDATE));
    EXPECT_TRUE(NewFolders(folders).empty());
    EXPECT_EQ(ERROR_INSTALL_PACKAGE_INVALID, session.Exit());
    EXPECT_EQ(product, ProductState(m_product));
}

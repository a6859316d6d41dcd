// Names in a double-byte ANSI code page (Japanese, 932), whose second bytes
// may be a backslash, an underscore or a capital letter: the name rules, a
// payload packed by the packer, unpacked by the engine and placed into the
// installed test product by the update worker, and the update passes on the
// real dialog. Run with a Japanese locale.
#include "archive/EntryName.h"
#include "archive/SelfExtractor.h"
#include "update/FileRules.h"
#include "update/UndoJournal.h"
#include "update/UpdateProgram.h"
#include "update/UpdateWorkers.h"

#include "InstalledProducts.h"
#include "UpdateRun.h"
#include "WorkerRun.h"
#include "framework/Module.h"
#include "support/TestFiles.h"

#include <windows.h>

#include <cstring>
#include <filesystem>

using namespace sfxtest;
using namespace testproducts;

namespace {

// Shift-JIS: ソ is 83 5C (a backslash second), ダ 83 5F (an underscore
// second), ア イ ウ 83 41, 83 43, 83 45 (capital letters second).
#define SO "\x83\x5C"
#define SO_FU_TO "\x83\x5C\x83\x74\x83\x67"
#define DA "\x83\x5F"
#define A_I_U "\x83\x41\x83\x43\x83\x45"

// The bytes of a file named by an ANSI path; empty when it cannot be read.
Bytes ReadAnsiFile(const std::string& path)
{
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) return Bytes();
    Bytes bytes(::GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    if (!bytes.empty()) ::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

void WriteAnsiFile(const std::string& path, const Bytes& bytes)
{
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string Bin() { return std::filesystem::path(GetModuleFilePath().c_str()).parent_path().string(); }

std::string Folded(const char* path)
{
    char buffer[260];
    std::strcpy(buffer, path);
    LowerFromLastDot(buffer);
    return buffer;
}

std::string Mapped(const char* name)
{
    char buffer[260] = "";
    EXPECT_TRUE(AppendMappedName(name, buffer, sizeof buffer));
    return buffer;
}

}  // namespace

TEST(DoubleByteNameTest, TheAnsiCodePageIsJapanese)
{
    ASSERT_EQ(932u, ::GetACP()) << "run with LANG=ja_JP.UTF-8; scripts/setup-deps.sh makes the locale";
}

TEST(DoubleByteNameTest, NameRulesReadByCharacter)
{
    EXPECT_TRUE(IsPlainFileName(SO_FU_TO ".dll"));
    EXPECT_TRUE(IsPlainFileName(DA "_" SO_FU_TO));
    EXPECT_FALSE(IsPlainFileName(SO_FU_TO "\\x.dll"));  // a backslash of its own still is one
    EXPECT_FALSE(IsPlainFileName(SO_FU_TO ":x"));
    EXPECT_TRUE(IsPlainFileName("\x81\x7C.txt"));  // a minus sign, whose second byte is '|'
    EXPECT_FALSE(IsPlainFileName(SO_FU_TO "?"));
    EXPECT_FALSE(IsPlainFileName(SO_FU_TO "."));

    // Letter case folds in characters of their own only: ア イ ウ and the
    // katakana 83 61, 83 63, 83 65 (lower-case letters second) are other names.
    EXPECT_TRUE(IsSameFileName("Note." A_I_U "TXT", "NOTE." A_I_U "txt"));
    EXPECT_FALSE(IsSameFileName(A_I_U, "\x83\x61\x83\x63\x83\x65"));

    EXPECT_STREQ(SO_FU_TO ".dll", NameAfterLastBackslash("C:\\d\\" SO_FU_TO ".dll"));
    EXPECT_STREQ("x", NameAfterLastBackslash("C:\\" SO_FU_TO "\\x"));

    EXPECT_EQ("C:\\d\\Note." A_I_U "txt", Folded("C:\\d\\Note." A_I_U "TXT"));
    EXPECT_EQ("C:\\d\\" A_I_U ".bin", Folded("C:\\d\\" A_I_U ".BIN"));

    EXPECT_EQ(DA ".dat", Mapped(DA ".dat"));
    EXPECT_EQ(DA "\\x" DA ".dat", Mapped(DA "_x" DA ".dat"));
}

class DoubleByteRoundTripTest : public TempFolderTest {
protected:
    void TearDown() override
    {
        for (const std::string& path : m_placed) ::DeleteFileA(path.c_str());
        if (!m_shortFolder.empty()) ::RemoveDirectoryA(m_shortFolder.c_str());
        TempFolderTest::TearDown();
    }
    std::vector<std::string> m_placed;
    std::string m_shortFolder;  // made by the test, removed once empty
};

// Each name is packed by sfxpack, unpacked by the installer's engine and
// placed by InstallUpdateFile under its own name (the extension folded).
TEST_F(DoubleByteRoundTripTest, PackedUnpackedAndPlaced)
{
    ASSERT_EQ(932u, ::GetACP());
    struct Case {
        const char* name;
        const char* placedAs;  // below the product's folder
    };
    const Case cases[] = {
        {SO_FU_TO ".dll", SO_FU_TO ".dll"},
        {"Note." A_I_U "TXT", "Note." A_I_U "txt"},
        {DA ".dat", DA ".dat"},
    };
    const std::string source = PathOf("source");
    const std::string unpacked = PathOf("unpacked");
    ::CreateDirectoryA(source.c_str(), nullptr);
    ::CreateDirectoryA(unpacked.c_str(), nullptr);

    const std::string installer = PathOf("Update.exe");
    const std::string packer = Bin() + "\\sfxpack.exe";
    std::string command = "\"" + packer + "\" create -q -o \"" + installer + "\"";
    for (const Case& c : cases) {
        WriteAnsiFile(source + "\\" + c.name, std::string("content of ") + c.name);
        command += " \"" + source + "\\" + c.name + "\"";
    }
    ASSERT_EQ(0, RunProgramAndWait(packer.c_str(), command)) << "sfxpack refused a name";

    CSelfExtractor engine;
    engine.m_strArchivePath = installer;
    ASSERT_EQ(SFX_OK, engine.ExtractAll(unpacked, nullptr, nullptr));
    ASSERT_EQ(3, engine.m_nCount);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.placedAs);
        const std::string file = unpacked + "\\" + c.name;
        EXPECT_EQ(std::string("content of ") + c.name, ReadAnsiFile(file));

        UpdateJob job;
        std::strcpy(job.szFile, file.c_str());
        std::strcpy(job.szProductCode, FABRIMO);
        const std::string target = FabrimoFolder() + c.placedAs;
        m_placed.push_back(target);
        ReportWindow window;
        window.Run(InstallUpdateFile, job);
        ASSERT_EQ(1u, window.Reports().size());
        EXPECT_EQ(UPDATE_RESULT_DONE, window.Reports()[0].result);
        EXPECT_EQ(std::string("content of ") + c.name, ReadAnsiFile(target));
    }
}

// A replaced file is moved aside under a name made from its folder alone. A
// 211-byte name that ends with ソ.dat fits beside the product's folder (39
// characters) and so does its moved-aside name; the folder taken up to the
// 5C byte of ソ would leave no room for one. Placed through the journal, as
// the copy pass places files.
TEST_F(DoubleByteRoundTripTest, ALongNameEndingInADoubleByteCharacterReplacesTheInstalledFile)
{
    ASSERT_EQ(932u, ::GetACP());
    const std::string name = std::string(205, 'x') + SO ".dat";
    ASSERT_EQ(211u, name.size());
    // The unpacked file in a short folder, as the run's own: below the test's
    // folder its path would not fit.
    m_shortFolder = "C:\\sfxdb" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryA(m_shortFolder.c_str(), nullptr));
    const std::string unpacked = m_shortFolder + "\\" + name;
    const std::string target = FabrimoFolder() + name;
    ASSERT_LT(target.size(), 260u);
    m_placed = {unpacked, target};
    WriteAnsiFile(unpacked, "update");
    WriteAnsiFile(target, "installed");
    ASSERT_EQ("installed", ReadAnsiFile(target));

    JournalPlace place;
    place.parent = PathOf("journals") + "\\";
    ::CreateDirectoryA(place.parent.c_str(), nullptr);
    CUndoJournal journal(place);
    UpdateJob job;
    std::strcpy(job.szFile, unpacked.c_str());
    std::strcpy(job.szProductCode, FABRIMO);
    job.pJournal = &journal;
    ReportWindow window;
    window.Run(InstallUpdateFile, job);
    ASSERT_EQ(1u, window.Reports().size());
    EXPECT_EQ(UPDATE_RESULT_DONE, window.Reports()[0].result);
    journal.Commit();
    EXPECT_EQ("update", ReadAnsiFile(target));
}

// The update passes on the real dialog, with double-byte names in the
// payload and in the installed product.
class DoubleBytePassTest : public UpdateRunTest {
protected:
    // The test's files with double-byte names go first: the base's cleanup
    // reads names through the standard library, which would not read them.
    void TearDown() override
    {
        for (const std::string& path : m_ansiFiles) {
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileA(path.c_str());
        }
        UpdateRunTest::TearDown();
    }

    // A path in the payload's folder, kept as the system's "A" functions read it.
    std::string InPayload(const std::string& name) const { return m_payload.string() + "\\" + name; }

    std::vector<std::string> m_ansiFiles;  // removed after the test
};

// A delete list that names ソ.dat deletes that file. Its neighbour ソソ.dat,
// which a split by bytes would take for it (the folder "...\Designs\" with
// the lead byte of ソ, joined to the name found), stays.
TEST_F(DoubleBytePassTest, ADeleteListDeletesTheFileItNames)
{
    ASSERT_EQ(932u, ::GetACP());
    const std::string listed = InProduct("Designs\\" SO ".dat");
    const std::string neighbour = InProduct("Designs\\" SO SO ".dat");
    m_ansiFiles = {listed, neighbour};
    WriteAnsiFile(listed, "listed");
    WriteAnsiFile(neighbour, "neighbour");
    AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?D\n" SO ".dat\n");

    DWORD exitCode = ERROR_INVALID_FUNCTION;
    RunOnDialog([&](CountingDlg& dlg) {
        dlg.State().Start();  // as when the run starts
        char version[128] = {};
        dlg.ProcessDeleteLists(Payload("").c_str(), version);
        dlg.FinishChanges();  // the deletions are kept
        exitCode = dlg.State().ExitCode();
    });
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), exitCode);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(listed.c_str())) << "the listed file is still there";
    EXPECT_EQ("neighbour", ReadAnsiFile(neighbour));
}

// An update program named ソ.exe runs, in the programs' folder beside it (the
// folder taken up to the 5C byte of ソ does not exist: no program could start
// there).
TEST_F(DoubleBytePassTest, AnUpdateProgramWithADoubleByteNameRuns)
{
    ASSERT_EQ(932u, ::GetACP());
    const std::string program = InPayload(SO ".exe");
    const std::string log = m_logs.string() + "\\" SO ".exe";
    m_ansiFiles = {program, log + ".cmdline", log + ".cwd"};
    ASSERT_TRUE(::CopyFileA((Bin() + "\\UpdateProgram.exe").c_str(), program.c_str(), FALSE));

    RunOnDialog([&](CountingDlg& dlg) {
        CandidateSet candidates;
        dlg.RunProgramUpdates(Payload("").c_str(), candidates);
        EXPECT_EQ(1, dlg.m_nReports);
        EXPECT_FALSE(dlg.m_bUpdateFailed);
    });
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ("\"" + program + "\"", ReadAnsiFile(log + ".cmdline")) << "the program did not run";
    EXPECT_EQ(InPayload(UPDATE_PROGRAM_FOLDER), ReadAnsiFile(log + ".cwd"));
}

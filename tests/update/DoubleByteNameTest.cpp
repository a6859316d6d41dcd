// Names in a double-byte ANSI code page (Japanese, 932), whose second bytes
// may be a backslash, an underscore or a capital letter: the name rules, and
// a payload packed by the packer, unpacked by the engine and placed into the
// installed test product by the update worker. Run with a Japanese locale.
#include "archive/EntryName.h"
#include "archive/SelfExtractor.h"
#include "update/FileRules.h"
#include "update/UpdateProgram.h"
#include "update/UpdateWorkers.h"

#include "InstalledProducts.h"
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
        TempFolderTest::TearDown();
    }
    std::vector<std::string> m_placed;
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

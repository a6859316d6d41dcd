// The run's temporary folder: its name from the clock, and a fresh folder
// even when that name is taken.
#include "app/ExtractorDlg.h"
#include "app/TempFolder.h"
#include "framework/Security.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

using namespace sfxtest;
namespace fs = std::filesystem;

TEST(TempFolderNameTest, LastFourDecimalDigitsInHexadecimal)
{
    struct Case {
        int64_t t;
        int attempt;
        const char* name;
    };
    const Case cases[] = {
        {1700000000, 0, "temp_0"},  {1700009999, 0, "temp_270F"}, {1700000010, 0, "temp_A"},
        {1700001234, 0, "temp_4D2"}, {1700001234, 1, "temp_4D3"},  {1700009999, 1, "temp_0"},
        {0, 0, "temp_0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, TempFolderName(c.t, c.attempt)) << c.t << "+" << c.attempt;
}

class CreateTempFolderTest : public sfxtest::TempFolderTest {};

// Folders of the names the clock gives now and in the next seconds exist
// already, one of them with a file in it: the folder made is another one.
TEST_F(CreateTempFolderTest, MakesAFolderThatDidNotExist)
{
    const int64_t now = _time64(nullptr);
    std::vector<std::string> taken;
    for (int attempt = 0; attempt < 4; ++attempt) {
        taken.push_back(PathOf(TempFolderName(now, attempt)));
        fs::create_directory(taken.back());
    }
    WriteBytes(fs::path(taken[0]) / "planted.exe", "not ours");

    CString folder = Folder();
    ASSERT_TRUE(CExtractorDlg::CreateTempFolder(folder));
    EXPECT_EQ(m_folder, fs::path(folder.c_str()).parent_path());
    EXPECT_EQ(std::find(taken.begin(), taken.end(), folder), taken.end()) << folder;
    EXPECT_TRUE(fs::is_directory(folder.c_str()));
    EXPECT_TRUE(fs::is_empty(folder.c_str()));
    EXPECT_TRUE(fs::exists(fs::path(taken[0]) / "planted.exe"));  // nothing of others is touched
}

// The elevated run's folder: owned by Administrators, its DACL protected from
// what the parent would pass on, and exactly two entries that grant full
// control to SYSTEM and to Administrators and reach every file and folder
// made inside. (Wine does not keep a descriptor given to CreateDirectoryA,
// so the descriptor itself is examined.)
TEST(AdminsOnlyFolderTest, DescriptorGrantsAdministratorsAndSystemAlone)
{
    const CSecurityDescriptor descriptor(ADMINS_ONLY_FOLDER_SDDL);
    ASSERT_TRUE(descriptor.IsValid());

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.Get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    EXPECT_TRUE(control & SE_DACL_PROTECTED);

    BYTE administrators[SECURITY_MAX_SID_SIZE];
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    size = sizeof system;
    ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));

    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted));
    ASSERT_NE(nullptr, owner);
    EXPECT_TRUE(::EqualSid(owner, administrators));

    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ACL_SIZE_INFORMATION info = {};
    ASSERT_TRUE(::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
    ASSERT_EQ(2u, info.AceCount);

    bool grantsAdministrators = false, grantsSystem = false;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        SCOPED_TRACE(i);
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags);
        EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), ace->Mask);
        const PSID sid = const_cast<DWORD*>(&ace->SidStart);
        grantsAdministrators |= ::EqualSid(sid, administrators) != FALSE;
        grantsSystem |= ::EqualSid(sid, system) != FALSE;
    }
    EXPECT_TRUE(grantsAdministrators);
    EXPECT_TRUE(grantsSystem);
}

// The folder is made in one call with the security it is given: a
// descriptor the system refuses makes no folder at all, rather than one with
// the default security.
TEST_F(CreateTempFolderTest, MakesTheFolderWithTheGivenSecurity)
{
    BYTE refused[SECURITY_DESCRIPTOR_MIN_LENGTH] = {99};  // an unknown revision
    SECURITY_ATTRIBUTES security = {sizeof security, refused, FALSE};
    CString folder = Folder();
    EXPECT_FALSE(CExtractorDlg::CreateTempFolder(folder, &security));
    EXPECT_TRUE(fs::is_empty(m_folder));

    const CSecurityDescriptor adminsOnly(ADMINS_ONLY_FOLDER_SDDL);
    security = adminsOnly.Attributes();
    folder = Folder();
    ASSERT_TRUE(CExtractorDlg::CreateTempFolder(folder, &security));
    EXPECT_TRUE(fs::is_directory(folder.c_str()));
}

// The parent of the run's folder by the process's elevation. The user sets
// the environment that an elevated run inherits: pointing TMP, TEMP and
// SystemRoot at a folder of the user's moves the user's temporary directory,
// but not the elevated run's parent, the Windows temporary folder.
TEST_F(CreateTempFolderTest, ParentByElevationNotByTheEnvironment)
{
    char windows[MAX_PATH] = "";
    const UINT length = ::GetSystemWindowsDirectoryA(windows, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::string windowsTemp = std::string(windows) + "\\Temp\\";

    const char* const names[] = {"TMP", "TEMP", "SystemRoot"};
    std::vector<std::string> saved;
    for (const char* name : names) {
        char value[MAX_PATH] = "";
        ::GetEnvironmentVariableA(name, value, MAX_PATH);
        saved.push_back(value);
        ::SetEnvironmentVariableA(name, m_folder.string().c_str());
    }
    const std::string notElevated = TempFolderParent(false);
    const std::string elevated = TempFolderParent(true);
    for (std::size_t i = 0; i < saved.size(); ++i)
        ::SetEnvironmentVariableA(names[i], saved[i].empty() ? nullptr : saved[i].c_str());

    EXPECT_EQ(m_folder.string() + "\\", notElevated);
    EXPECT_EQ(windowsTemp, elevated);
    EXPECT_TRUE(fs::is_directory(elevated));
}

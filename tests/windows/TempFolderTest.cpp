// The run's temporary folder: a random name, and a fresh folder even when
// names are taken.
#include "app/ExtractorDlg.h"
#include "update/RunFolder.h"
#include "framework/Security.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <filesystem>

using namespace sfxtest;
namespace fs = std::filesystem;

TEST(TempFolderNameTest, NumberInHexadecimal)
{
    struct Case {
        uint16_t number;
        const char* name;
    };
    const Case cases[] = {{0, "temp_0"}, {0xA, "temp_A"}, {1234, "temp_4D2"}, {0xFFFF, "temp_FFFF"}};
    for (const Case& c : cases) EXPECT_EQ(c.name, TempFolderName(c.number)) << c.number;
}

class CreateTempFolderTest : public sfxtest::TempFolderTest {};

// An ordinary user may make folders in the Windows temporary folder, where
// elevated runs make theirs. Every name that the clock's last four decimal
// digits could give is taken in advance, one folder with a file in it: the
// run still gets a fresh folder, and nothing of the others is touched.
TEST_F(CreateTempFolderTest, NamesTakenInAdvanceDoNotStopTheRun)
{
    for (int n = 0; n < 10000; ++n) fs::create_directory(PathOf(TempFolderName(n)));
    WriteBytes(PathOf("temp_0\\planted.exe"), "not ours");

    std::vector<std::string> made;
    for (int run = 0; run < 3; ++run) {
        CString folder = Folder();
        ASSERT_TRUE(CExtractorDlg::CreateTempFolder(folder));
        EXPECT_EQ(m_folder, fs::path(folder.c_str()).parent_path());
        const std::string name = fs::path(folder.c_str()).filename().string();
        EXPECT_TRUE(name.size() >= 6 && name.size() <= 9 && name.rfind("temp_", 0) == 0 &&
                    name.find_first_not_of("0123456789ABCDEF", 5) == std::string::npos)
            << name;
        EXPECT_TRUE(fs::is_empty(folder.c_str()));
        made.push_back(folder);
    }
    EXPECT_NE(made[0], made[1]);
    EXPECT_TRUE(fs::exists(PathOf("temp_0\\planted.exe")));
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

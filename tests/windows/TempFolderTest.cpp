// The run's temporary folder: its name from the clock, and a fresh folder
// even when that name is taken.
#include "app/ExtractorDlg.h"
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

// Paths split at their last backslash (framework/AnsiText.h). Natively text
// steps byte by byte; the double-byte names run under a Japanese code page
// in tests/update/DoubleByteNameTest.cpp.
#include "framework/AnsiText.h"
#include "framework/PathName.h"

#include <gtest/gtest.h>

#include <string>

TEST(AnsiTextTest, FolderAndNameOfAPath)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\Fabrimo\\Designs\\old.pdsn", "C:\\Fabrimo\\Designs\\", "old.pdsn"},
        {"C:\\Fabrimo\\Designs\\", "C:\\Fabrimo\\Designs\\", ""},
        {"old.pdsn", "", "old.pdsn"},
        {"", "", ""},
        {"\\old.pdsn", "\\", "old.pdsn"},
        {"\\\\server\\share\\x", "\\\\server\\share\\", "x"},
        {"C:\\run\\sub\\*.tmp", "C:\\run\\sub\\", "*.tmp"},
        {"C:\\run\\sub/x.tmp", "C:\\run\\", "sub/x.tmp"},  // only a backslash separates
        {"C:x.dat", "", "C:x.dat"},
        {"C:\\a.b\\noext", "C:\\a.b\\", "noext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.folder, std::string(FolderOf(c.path).c_str()));
        EXPECT_STREQ(c.name, NameOf(c.path));
        EXPECT_EQ(c.path, std::string(FolderOf(c.path).c_str()) + NameOf(c.path));
    }
}

TEST(AnsiTextTest, TheNameIsPartOfThePathsOwnText)
{
    const char path[] = "C:\\T\\Tool.exe";
    EXPECT_EQ(path + 5, NameOf(path));
    EXPECT_EQ(path + 5, NameOf(path + 5));  // a bare name is itself
}

// The file name part of a path natively: after the last backslash or slash.
TEST(AnsiTextTest, FileNamePartTakesBothSeparatorsNatively)
{
    EXPECT_EQ("Tool.ex_", FileNamePart("C:\\payload\\Tool.ex_"));
    EXPECT_EQ("Tool.ex_", FileNamePart("/payload/dir\\Tool.ex_"));
    EXPECT_EQ("Tool.ex_", FileNamePart("C:\\payload\\dir/Tool.ex_"));
    EXPECT_EQ("Tool.ex_", FileNamePart("Tool.ex_"));
    EXPECT_EQ("", FileNamePart("/payload/"));
}

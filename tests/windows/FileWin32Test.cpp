// The file object and the module services over the real Win32 calls.
#include "archive/SelfExtractor.h"
#include "framework/File.h"
#include "framework/Module.h"
#include "framework/PathName.h"
#include "support/TestFiles.h"

#include <windows.h>

using namespace sfxtest;

class FileWin32Test : public TempFolderTest {};

TEST_F(FileWin32Test, SharingModesDecideWhoElseMayOpen)
{
    WriteBytes(PathOf("f.bin"), "content");
    {
        CFile exclusive;
        ASSERT_TRUE(exclusive.Open(PathOf("f.bin"), CFile::modeRead | CFile::shareExclusive));
        CFile second;
        EXPECT_FALSE(second.Open(PathOf("f.bin"), CFile::modeRead | CFile::shareDenyNone));
    }
    CFile reader;
    ASSERT_TRUE(reader.Open(PathOf("f.bin"), CFile::modeRead | CFile::shareDenyNone));
    CFile writer;
    EXPECT_TRUE(writer.Open(PathOf("f.bin"), CFile::modeWrite | CFile::shareDenyNone));
    CFile exclusive;
    EXPECT_FALSE(exclusive.Open(PathOf("f.bin"), CFile::modeRead | CFile::shareExclusive));
}

TEST_F(FileWin32Test, CreationFlags)
{
    CFile file;
    EXPECT_FALSE(file.Open(PathOf("missing.bin"), CFile::modeWrite));
    ASSERT_TRUE(file.Open(PathOf("new.bin"), CFile::modeCreate | CFile::modeWrite));
    file.Write("0123456789", 10);
    file.Close();

    ASSERT_TRUE(file.Open(PathOf("new.bin"), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    EXPECT_EQ(10, file.GetLength());
    file.Close();
    ASSERT_TRUE(file.Open(PathOf("new.bin"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_EQ(0, file.GetLength());
    file.Close();
    EXPECT_FALSE(file.Open(Folder(), CFile::modeRead));
}

TEST_F(FileWin32Test, ReadWriteSeekAndLength)
{
    CFile file;
    ASSERT_TRUE(file.Open(PathOf("rw.bin"), CFile::modeCreate | CFile::modeReadWrite));
    file.Write("abcdefgh", 8);
    EXPECT_EQ(8, file.GetPosition());
    EXPECT_EQ(8, file.GetLength());
    EXPECT_EQ(5, file.Seek(-3, CFile::end));
    char buffer[8] = {};
    EXPECT_EQ(3u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(std::string("fgh"), std::string(buffer, 3));
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(2, file.Seek(2, CFile::begin));
    EXPECT_EQ(3, file.Seek(1, CFile::current));
}

TEST_F(FileWin32Test, FailuresAreTheFileErrorWithThePath)
{
    WriteBytes(PathOf("r.bin"), "abc");
    CFile file;
    ASSERT_TRUE(file.Open(PathOf("r.bin"), CFile::modeRead));
    file.Seek(-10, CFile::begin);
    ASSERT_NE(nullptr, file.GetError()) << "a seek before the start must fail";
    EXPECT_EQ(PathOf("r.bin"), file.GetError()->GetFilePath());
    EXPECT_NE(0u, file.GetError()->GetOsError());

    ASSERT_TRUE(file.Open(PathOf("r.bin"), CFile::modeRead));
    file.Write("x", 1);  // opened for reading only
    ASSERT_NE(nullptr, file.GetError());
    EXPECT_NE(std::string::npos, std::string(file.GetError()->what()).find("cannot write"));
    EXPECT_EQ("abc", ReadBytes(PathOf("r.bin")));
}

TEST_F(FileWin32Test, RemoveDeletesAFile)
{
    WriteBytes(PathOf("gone.bin"), "x");
    EXPECT_TRUE(CFile::Remove(PathOf("gone.bin")));
    EXPECT_FALSE(CFile::Remove(PathOf("gone.bin")));
}

TEST(ModuleWin32Test, OwnPathIsTheRunningProgram)
{
    char expected[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, expected, MAX_PATH));
    EXPECT_EQ(std::string(expected), GetModuleFilePath());
    EXPECT_EQ("archive_tests_win.exe", FileNamePart(GetModuleFilePath()));

    CSelfExtractor own;
    EXPECT_EQ(GetModuleFilePath(), own.GetArchivePath());
    EXPECT_EQ(SFX_ERR_BAD_ARCHIVE, own.ReadDirectory(own.GetArchivePath()));  // no payload
}

TEST(PathNameWin32Test, OnlyTheBackslashSeparates)
{
    EXPECT_EQ("Tool.ex_", FileNamePart("C:\\payload\\Tool.ex_"));
    EXPECT_EQ("Tool.ex_", FileNamePart("Tool.ex_"));
    EXPECT_EQ("", FileNamePart("C:\\payload\\"));
    EXPECT_EQ("dir/Tool.ex_", FileNamePart("C:\\x\\dir/Tool.ex_"));
}

// Building archives and reading them back.
#include "archive/SelfExtractor.h"
#include "framework/ShellFileOp.h"
#include "support/Events.h"
#include "support/RawArchive.h"

#include "framework/File.h"

#include <filesystem>

using namespace sfxtest;
namespace fs = std::filesystem;

class BuilderTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(m_folder / "src");
        fs::create_directories(m_folder / "out");
        WriteBytes(PathOf("stub.exe"), SampleBytes(3000, 99, false));
    }

    std::string Source(const std::string& name, const Bytes& data)
    {
        const std::string path = (m_folder / "src" / name).string();
        WriteBytes(path, data);
        return path;
    }

    // Unpacks archive into out/ and returns the result.
    int Unpack(const std::string& archive)
    {
        CSelfExtractor reader(archive);
        return reader.ExtractAll(PathOf("out"), nullptr, nullptr);
    }

    CSelfExtractor builder{std::string("unused")};
    EventLog log;
};

TEST_F(BuilderTest, RoundTripOverManySizes)
{
    const std::size_t sizes[] = {0, 1, 2, 100, 4095, 4096, 4097, 8192, 65536, 65537, 300001};
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        contents.push_back(SampleBytes(sizes[i], static_cast<unsigned>(i), i % 2 == 0));
        ASSERT_TRUE(builder.AddFile(Source("file" + std::to_string(i) + ".dat", contents.back())));
    }
    ASSERT_EQ(SFX_OK, builder.AppendArchive(PathOf("stub.exe"), PathOf("setup.exe"),
                                            &EventLog::Callback, &log));
    ASSERT_EQ(SFX_OK, Unpack(PathOf("setup.exe")));
    for (std::size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(contents[i], ReadBytes(m_folder / "out" / ("file" + std::to_string(i) + ".dat")));
    EXPECT_EQ(ReadBytes(PathOf("stub.exe")), ReadBytes(PathOf("setup.exe")).substr(0, 3000));

    // Packing raises start and done per file, in table order, progress between.
    const std::vector<Event> starts = log.Without(SFX_EVT_PROGRESS);
    ASSERT_EQ(2 * contents.size(), starts.size());
    EXPECT_EQ(Start("file0.dat"), starts[0]);
    EXPECT_EQ(Done("file0.dat"), starts[1]);
    EXPECT_EQ(Done("file10.dat"), starts.back());
}

TEST_F(BuilderTest, TableHoldsNameSizeAndSourcePath)
{
    const std::string path = Source("Tool.ex_", "12345");
    ASSERT_TRUE(builder.AddFile(path));
    EXPECT_EQ(1, builder.m_nCount);
    EXPECT_EQ("Tool.ex_", builder.m_entries[0].m_strName);
    EXPECT_EQ(path, builder.m_entries[0].m_strSourcePath);
    EXPECT_EQ(5, builder.m_entries[0].m_nSize);

    ASSERT_TRUE(builder.AddFile(PathOf("src") + "\\Tool.ex_"));
    EXPECT_EQ("Tool.ex_", builder.m_entries[1].m_strName);
}

TEST_F(BuilderTest, RefusesA257thFileAndMissingSources)
{
    const std::string path = Source("f.txt", "x");
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(builder.AddFile(path));
    EXPECT_FALSE(builder.AddFile(path));
    EXPECT_EQ(256, builder.m_nCount);

    CSelfExtractor other{std::string("unused")};
    EXPECT_FALSE(other.AddFile(PathOf("src/missing.txt")));
    EXPECT_FALSE(other.AddFile(PathOf("src")));  // a folder
    EXPECT_FALSE(other.AddFile(PathOf("src") + "/" + std::string(1001, 'n')));
    EXPECT_EQ(0, other.m_nCount);
}

TEST_F(BuilderTest, AllTwoHundredFiftySixFilesRoundTrip)
{
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(builder.AddFile(Source("n" + std::to_string(i), std::to_string(i))));
    ASSERT_EQ(SFX_OK, builder.AppendArchive(PathOf("stub.exe"), PathOf("setup.exe"), nullptr, nullptr));
    ASSERT_EQ(SFX_OK, Unpack(PathOf("setup.exe")));
    EXPECT_EQ("255", ReadBytes(m_folder / "out" / "n255"));
    EXPECT_EQ("0", ReadBytes(m_folder / "out" / "n0"));
}

TEST_F(BuilderTest, EmptyTableCreatesNothing)
{
    EXPECT_EQ(SFX_ERR_EMPTY, builder.AppendArchive(PathOf("stub.exe"), PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_EQ(SFX_ERR_EMPTY, builder.CreateArchive(1, PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_FALSE(fs::exists(PathOf("setup.exe")));
}

TEST_F(BuilderTest, MissingStubResourceCreatesNothing)
{
    ASSERT_TRUE(builder.AddFile(Source("a.txt", "abc")));
    EXPECT_EQ(SFX_ERR_NO_STUB, builder.CreateArchive(77, PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_FALSE(fs::exists(PathOf("setup.exe")));
}

TEST_F(BuilderTest, MissingBaseFileIsACopyFailure)
{
    ASSERT_TRUE(builder.AddFile(Source("a.txt", "abc")));
    EXPECT_EQ(SFX_ERR_COPY, builder.AppendArchive(PathOf("nostub.exe"), PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_FALSE(fs::exists(PathOf("setup.exe")));
}

TEST_F(BuilderTest, SourceGoneAtPackingTimeLeavesAnArchiveReadersReject)
{
    ASSERT_TRUE(builder.AddFile(Source("a.txt", "first")));
    const std::string second = Source("b.txt", "second");
    ASSERT_TRUE(builder.AddFile(second));
    fs::remove(second);

    EXPECT_EQ(SFX_ERR_INPUT_FILE, builder.AppendArchive(PathOf("stub.exe"), PathOf("setup.exe"),
                                                        &EventLog::Callback, &log));
    EXPECT_EQ((std::vector<Event>{Start("a.txt"), Done("a.txt")}), log.Without(SFX_EVT_PROGRESS));
    CSelfExtractor reader(PathOf("setup.exe"));
    EXPECT_EQ(SFX_ERR_BAD_ARCHIVE, reader.ReadDirectory(PathOf("setup.exe")));
}

#ifndef _WIN32
// A read or write that fails anywhere in the guarded block ends the packing
// with 1005, after the first file went whole: a source whose reads fail (the
// process's own memory file, whose first page is never mapped) and an output
// on a full disk. Readers reject what was written; the file error names the
// file.
TEST_F(BuilderTest, AFileErrorWhilePackingEndsItWith1005)
{
    struct Case {
        const char* what;
        bool unreadableSource;
        const char* failedFile;
    };
    for (const Case& c : {Case{"a source that cannot be read", true, "b.bin"},
                          Case{"an output on a full disk", false, "/dev/full"}}) {
        SCOPED_TRACE(c.what);
        if (!fs::exists("/proc/self/mem") || !fs::exists("/dev/full")) GTEST_SKIP() << "needs /proc and /dev/full";
        CSelfExtractor table{std::string("unused")};
        EventLog events;
        ASSERT_TRUE(table.AddFile(Source("a.txt", SampleBytes(20000, 1, false))));
        const fs::path second = m_folder / "src" / "b.bin";
        fs::remove(second);
        if (c.unreadableSource)
            fs::create_symlink("/proc/self/mem", second);
        else
            WriteBytes(second.string(), "second");
        ASSERT_TRUE(table.AddFile(second.string()));

        CFile out;
        const std::string output = c.unreadableSource ? PathOf("setup.exe") : std::string("/dev/full");
        ASSERT_TRUE(out.Open(output, CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(SFX_ERR_OUTPUT_FILE, table.PackFiles(out, &EventLog::Callback, &events));
        out.Close();
        ASSERT_NE(nullptr, table.GetFileError());
        EXPECT_NE(std::string::npos, table.GetFileError()->GetFilePath().find(c.failedFile))
            << table.GetFileError()->what();
        EXPECT_FALSE(events.Without(SFX_EVT_PROGRESS).empty());
        EXPECT_EQ(Start("a.txt"), events.Without(SFX_EVT_PROGRESS).front());
        if (c.unreadableSource) {
            CSelfExtractor reader(output);
            EXPECT_EQ(SFX_ERR_BAD_ARCHIVE, reader.ReadDirectory(output)) << "no directory after a failure";
        }
    }
}
#endif

TEST_F(BuilderTest, SizeIsTheNumberOfBytesPacked)
{
    const std::string path = Source("grows.txt", "small");
    ASSERT_TRUE(builder.AddFile(path));
    EXPECT_EQ(5, builder.m_entries[0].m_nSize);
    const Bytes grown = SampleBytes(12345, 6);
    WriteBytes(path, grown);

    ASSERT_EQ(SFX_OK, builder.AppendArchive(PathOf("stub.exe"), PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_EQ(12345, builder.m_entries[0].m_nSize);
    ASSERT_EQ(SFX_OK, Unpack(PathOf("setup.exe")));
    EXPECT_EQ(grown, ReadBytes(m_folder / "out" / "grows.txt"));
}

TEST_F(BuilderTest, AppendingToAnArchiveShowsReadersOnlyTheNewPayload)
{
    ASSERT_TRUE(builder.AddFile(Source("old.txt", "old payload")));
    ASSERT_EQ(SFX_OK, builder.AppendArchive(PathOf("stub.exe"), PathOf("first.exe"), nullptr, nullptr));
    const auto firstSize = static_cast<int32_t>(fs::file_size(PathOf("first.exe")));

    CSelfExtractor second{std::string("unused")};
    ASSERT_TRUE(second.AddFile(Source("new.txt", "new payload")));
    ASSERT_EQ(SFX_OK, second.AppendArchive(PathOf("first.exe"), PathOf("second.exe"), nullptr, nullptr));
    EXPECT_EQ(firstSize, second.m_entries[0].m_nOffset);

    CSelfExtractor reader(PathOf("second.exe"));
    ASSERT_EQ(SFX_OK, reader.ExtractAll(PathOf("out"), nullptr, nullptr));
    EXPECT_EQ(1, reader.m_nCount);
    EXPECT_EQ("new payload", ReadBytes(m_folder / "out" / "new.txt"));
    EXPECT_FALSE(fs::exists(m_folder / "out" / "old.txt"));
}

TEST_F(BuilderTest, ExistingOutputIsReplaced)
{
    WriteBytes(PathOf("setup.exe"), SampleBytes(100000, 1));
    ASSERT_TRUE(builder.AddFile(Source("a.txt", "abc")));
    ASSERT_EQ(SFX_OK, builder.AppendArchive(PathOf("stub.exe"), PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_EQ(3000u + 11 + 16 + 5 + 18, fs::file_size(PathOf("setup.exe")));
}

TEST_F(BuilderTest, ShellFileOpCopiesThroughTheShellLists)
{
    const std::string source = Source("base.bin", "base");
    CShellFileOp copy;
    copy.SetFlags(FOF_FILESONLY | FOF_NOCONFIRMATION | FOF_SILENT);
    copy.AddPath(CShellFileOp::sourceList, source);
    copy.AddPath(CShellFileOp::destinationList, PathOf("copy.bin"));
    EXPECT_EQ(0, copy.Copy());
    EXPECT_EQ("base", ReadBytes(PathOf("copy.bin")));

    CShellFileOp missing;
    missing.AddPath(CShellFileOp::sourceList, PathOf("nothing.bin"));
    missing.AddPath(CShellFileOp::destinationList, PathOf("copy2.bin"));
    EXPECT_NE(0, missing.Copy());
}

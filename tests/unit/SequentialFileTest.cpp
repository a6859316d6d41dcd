// Sequential files: their blocks must be invisible to callers. Every result
// is compared with a plain file given the same calls, and a write that fails
// must still raise the file error.
#include "archive/SelfExtractor.h"
#include "framework/File.h"
#include "support/RawArchive.h"

#include <filesystem>
#include <random>

using namespace sfxtest;
namespace fs = std::filesystem;

class SequentialFileTest : public TempFolderTest {};

// Random reads, writes and seeks of every size around the block, on a plain
// and on a sequential file side by side: every result, position and length,
// and the final contents, must agree.
TEST_F(SequentialFileTest, BehavesAsAPlainFile)
{
    const unsigned block = CFile::kBlockSize;
    const unsigned sizes[] = {1, 4, 17, 4096, block - 1, block, block + 1, 3 * block + 5};
    const Bytes start = SampleBytes(5 * block / 2, 3, false);
    WriteBytes(PathOf("plain.bin"), start);
    WriteBytes(PathOf("sequential.bin"), start);
    CFile plain, sequential;
    ASSERT_TRUE(plain.Open(PathOf("plain.bin"), CFile::modeReadWrite));
    ASSERT_TRUE(sequential.Open(PathOf("sequential.bin"), CFile::modeReadWrite | CFile::sequential));

    std::mt19937 random(11);
    const Bytes data = SampleBytes(4 * block, 4, false);
    Bytes readPlain(4 * block, '\0'), readSequential(4 * block, '\0');
    for (int step = 0; step < 3000; ++step) {
        const unsigned size = sizes[random() % std::size(sizes)];
        const int64_t length = plain.GetLength();
        switch (random() % 6) {
        case 0:
        case 1:
            ASSERT_EQ(plain.Read(&readPlain[0], size), sequential.Read(&readSequential[0], size)) << step;
            ASSERT_EQ(readPlain, readSequential) << step;
            break;
        case 2:
            plain.Write(data.data() + step % block, size);
            sequential.Write(data.data() + step % block, size);
            break;
        case 3: {
            // Backwards and forwards, near the current position most often.
            const int64_t to = std::max<int64_t>(0, plain.GetPosition() - int64_t(sizes[random() % std::size(sizes)]));
            ASSERT_EQ(plain.Seek(to, CFile::begin), sequential.Seek(to, CFile::begin)) << step;
            break;
        }
        case 4: {
            const int64_t back = -static_cast<int64_t>(random() % (length + 1));
            ASSERT_EQ(plain.Seek(back, CFile::end), sequential.Seek(back, CFile::end)) << step;
            break;
        }
        default:
            ASSERT_EQ(plain.Seek(size, CFile::current), sequential.Seek(size, CFile::current)) << step;
            break;
        }
        ASSERT_EQ(plain.GetPosition(), sequential.GetPosition()) << step;
        ASSERT_EQ(plain.GetLength(), sequential.GetLength()) << step;
    }
    plain.Close();
    sequential.Close();
    EXPECT_EQ(ReadBytes(PathOf("plain.bin")), ReadBytes(PathOf("sequential.bin")));
}

// A seek before the start is the file error; after it the file does nothing
// more, and it stays until the file is opened again.
TEST_F(SequentialFileTest, SeekBeforeTheStartIsTheFileErrorUntilTheNextOpen)
{
    WriteBytes(PathOf("r.bin"), "abc");
    for (const int64_t offset : {-10, -4}) {
        CFile file;
        ASSERT_TRUE(file.Open(PathOf("r.bin"), CFile::modeRead | CFile::sequential));
        file.Seek(offset, offset == -4 ? CFile::end : CFile::begin);
        ASSERT_NE(nullptr, file.GetError()) << offset;
        EXPECT_EQ(PathOf("r.bin"), file.GetError()->GetFilePath());
        char byte = 0;
        EXPECT_EQ(0u, file.Read(&byte, 1)) << "a file after its error reads nothing";
        EXPECT_FALSE(file.Close());
        EXPECT_NE(nullptr, file.GetError()) << "the error is kept after Close";
        ASSERT_TRUE(file.Open(PathOf("r.bin"), CFile::modeRead | CFile::sequential));
        EXPECT_EQ(nullptr, file.GetError());
        EXPECT_EQ(1u, file.Read(&byte, 1));
        EXPECT_EQ('a', byte);
    }
}

#ifndef _WIN32
// A file on a full disk: the bytes held back fail at Flush, with the path,
// and Close after that reports it and does not try them again.
TEST_F(SequentialFileTest, AWriteHeldBackFailsAtFlush)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full", CFile::modeWrite | CFile::sequential));
    file.Write("abc", 3);
    EXPECT_EQ(nullptr, file.GetError()) << "the bytes are held back";
    file.Flush();
    ASSERT_NE(nullptr, file.GetError()) << "writing to a full disk must be the file error";
    EXPECT_EQ("/dev/full", file.GetError()->GetFilePath());
    EXPECT_NE(std::string::npos, std::string(file.GetError()->what()).find("cannot write /dev/full"));
    file.Write("abc", 3);
    EXPECT_FALSE(file.Close());
}

// The engine writes small files through blocks too: a full disk still ends
// the extraction with the file error, not with a silently empty file.
TEST_F(SequentialFileTest, ExtractionToAFullDiskRaisesTheFileError)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    fs::create_directories(m_folder / "out");
    fs::create_symlink("/dev/full", m_folder / "out" / "small.txt");
    RawArchive archive;
    archive.AddFile("small.txt", SampleBytes(300, 2));
    archive.AddTrailer();
    WriteBytes(PathOf("archive.exe"), archive.bytes());
    CSelfExtractor engine(PathOf("archive.exe"));
    EXPECT_EQ(SFX_ERR_OUTPUT_FILE, engine.ExtractAll(PathOf("out"), nullptr, nullptr));
    ASSERT_NE(nullptr, engine.GetFileError());
    EXPECT_NE(std::string::npos, engine.GetFileError()->GetFilePath().find("small.txt"));
}
#endif

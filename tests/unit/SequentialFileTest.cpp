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

TEST_F(SequentialFileTest, SeekBeforeTheStartRaisesTheFileError)
{
    WriteBytes(PathOf("r.bin"), "abc");
    CFile file;
    ASSERT_TRUE(file.Open(PathOf("r.bin"), CFile::modeRead | CFile::sequential));
    EXPECT_THROW(file.Seek(-10, CFile::begin), CFileException);
    EXPECT_THROW(file.Seek(-4, CFile::end), CFileException);
}

#ifndef _WIN32
// A file on a full disk: the bytes held back fail at Flush, with the path,
// and Close after that neither throws nor tries them again.
TEST_F(SequentialFileTest, AWriteHeldBackFailsAtFlush)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full", CFile::modeWrite | CFile::sequential));
    file.Write("abc", 3);
    try {
        file.Flush();
        FAIL() << "writing to a full disk must raise the file error";
    } catch (const CFileException& e) {
        EXPECT_EQ("/dev/full", e.GetFilePath());
    }
    file.Write("abc", 3);
    file.Close();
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
    EXPECT_THROW(engine.ExtractAll(PathOf("out"), nullptr, nullptr), CFileException);
}
#endif

// Reading the directory: good archives, bad trailers, damaged bounds.
#include "archive/SelfExtractor.h"
#include "support/RawArchive.h"
#include "support/SignedLayout.h"

#include <functional>
#include <set>

using namespace sfxtest;

class ReadDirectoryTest : public TempFolderTest {
protected:
    std::string Write(const Bytes& bytes)
    {
        WriteBytes(PathOf("archive.exe"), bytes);
        return PathOf("archive.exe");
    }
};

TEST_F(ReadDirectoryTest, LoadsEntriesInDirectoryOrder)
{
    RawArchive raw;
    raw.AddFile("first.txt", "1111");
    raw.AddFile("second.txt", "22");
    raw.AddFile(Bytes("cut\0after.txt", 13), "3");
    raw.AddTrailer();

    CSelfExtractor reader(Write(raw.bytes()));
    ASSERT_EQ(SFX_OK, reader.ReadDirectory(reader.GetArchivePath()));
    ASSERT_EQ(3, reader.m_nCount);
    EXPECT_EQ("first.txt", reader.m_entries[0].m_strName);
    EXPECT_EQ(4, reader.m_entries[0].m_nSize);
    EXPECT_EQ(1000, reader.m_entries[0].m_nOffset);
    EXPECT_EQ("second.txt", reader.m_entries[1].m_strName);
    EXPECT_EQ("cut", reader.m_entries[2].m_strName);  // cut at the first zero byte
    EXPECT_TRUE(reader.m_entries[0].m_strSourcePath.empty());
}

TEST_F(ReadDirectoryTest, MissingFileCannotBeOpened)
{
    CSelfExtractor reader(PathOf("missing.exe"));
    EXPECT_EQ(SFX_ERR_OPEN_ARCHIVE, reader.ReadDirectory(PathOf("missing.exe")));
    EXPECT_EQ(SFX_ERR_OPEN_ARCHIVE, reader.ReadDirectory(Folder()));  // a folder is no file
    EXPECT_EQ(0, reader.m_nCount);
}

// Each case is a whole archive file and the result that reading it must give.
struct DirectoryCase {
    const char* what;
    std::function<Bytes()> archive;
    int expected;
};

static Bytes OneFile(std::function<void(RawArchive&, int32_t offset, int32_t packed)> records,
                     const Bytes& stub = Bytes(1000, 'S'))
{
    RawArchive raw(stub);
    const Bytes stream = Deflate("hello");
    const int32_t offset = raw.AddStream(stream);
    records(raw, offset, static_cast<int32_t>(stream.size()));
    return raw.bytes();
}

static Bytes WithTrailer(const Bytes& version, const Bytes& magic)
{
    return OneFile([&](RawArchive& r, int32_t o, int32_t p) {
        r.AddRecord(o, 5, p, "a.txt");
        r.AddTrailer(1, version, magic);
    });
}

static Bytes WithRecord(int32_t offsetDelta, int32_t size, int32_t packedDelta,
                        int32_t nameLength = 5)
{
    return OneFile([=](RawArchive& r, int32_t o, int32_t p) {
        r.AddRecord(o + offsetDelta, size, p + packedDelta, "a.txt", nameLength);
        r.AddTrailer(1);
    });
}

static Bytes WithCount(int32_t count, const Bytes& stub = Bytes(1000, 'S'))
{
    return OneFile([=](RawArchive& r, int32_t o, int32_t p) {
        r.AddRecord(o, 5, p, "a.txt");
        r.AddTrailer(count);
    }, stub);
}

// One file behind an image stub, signed or not; tamper then sets the security
// directory, given the table's offset and size and the file's length.
static Bytes ImageArchive(bool wide, bool sign,
                          std::function<void(Bytes&, uint32_t, uint32_t, uint32_t)> tamper = nullptr)
{
    RawArchive raw(ImageStub(wide));
    raw.AddFile("a.txt", "hello");
    raw.AddTrailer();
    Bytes file = sign ? AppendSignature(raw.bytes(), wide, 1500) : raw.bytes();
    const auto length = static_cast<uint32_t>(file.size());
    if (tamper) tamper(file, length - 1500, 1500, length);
    return file;
}

static Bytes BadSignature(bool wide, std::function<void(Bytes&, uint32_t, uint32_t, uint32_t)> tamper)
{
    return ImageArchive(wide, true, tamper);
}

static const DirectoryCase kDirectoryCases[] = {
    {"valid", [] { return WithRecord(0, 5, 0); }, SFX_OK},
    {"empty file", [] { return Bytes(); }, SFX_ERR_BAD_ARCHIVE},
    {"shorter than a trailer", [] { return Bytes("!ZOLT_SFX!", 10); }, SFX_ERR_BAD_ARCHIVE},
    {"no magic", [] { return Bytes(5000, 'x'); }, SFX_ERR_BAD_ARCHIVE},
    {"magic in other case", [] { return WithTrailer("1.10", "!zolt_sfx!"); }, SFX_ERR_BAD_ARCHIVE},
    {"later version", [] { return WithTrailer("1.11", "!ZOLT_SFX!"); }, SFX_ERR_BAD_ARCHIVE},
    {"other version", [] { return WithTrailer("2.00", "!ZOLT_SFX!"); }, SFX_ERR_BAD_ARCHIVE},
    {"count 0", [] { return WithCount(0); }, SFX_ERR_EMPTY},
    {"count -1", [] { return WithCount(-1); }, SFX_ERR_BAD_ARCHIVE},
    {"count 257", [] { return WithCount(257); }, SFX_ERR_BAD_ARCHIVE},
    {"count INT_MIN", [] { return WithCount(INT32_MIN); }, SFX_ERR_BAD_ARCHIVE},
    {"records before the file's start", [] { return WithCount(3, Bytes()); }, SFX_ERR_BAD_ARCHIVE},
    {"name length -1", [] { return WithRecord(0, 5, 0, -1); }, SFX_ERR_BAD_ARCHIVE},
    {"name length 1001", [] { return WithRecord(0, 5, 0, 1001); }, SFX_ERR_BAD_ARCHIVE},
    {"name length beyond the name", [] { return WithRecord(0, 5, 0, 999); }, SFX_ERR_BAD_ARCHIVE},
    {"negative offset", [] { return WithRecord(-2000, 5, 0); }, SFX_ERR_BAD_ARCHIVE},
    {"negative size", [] { return WithRecord(0, -1, 0); }, SFX_ERR_BAD_ARCHIVE},
    {"negative packed size", [] { return WithRecord(0, 5, -100); }, SFX_ERR_BAD_ARCHIVE},
    {"stream runs into the directory", [] { return WithRecord(0, 5, 1); }, SFX_ERR_BAD_ARCHIVE},
    {"offset inside the directory", [] { return WithRecord(20, 5, -10); }, SFX_ERR_BAD_ARCHIVE},
    {"offset near INT_MAX", [] { return WithRecord(INT32_MAX - 1100, 5, 0); }, SFX_ERR_BAD_ARCHIVE},
    // A signed program: the archive ends where the certificate table begins.
    {"signed 32-bit image", [] { return ImageArchive(false, true); }, SFX_OK},
    {"signed 64-bit image", [] { return ImageArchive(true, true); }, SFX_OK},
    // A malformed security directory is ignored: the file reads as an
    // unsigned one, so a table after the trailer hides it...
    {"signature offset past the end", [] {
         return BadSignature(false, [](Bytes& f, uint32_t, uint32_t size, uint32_t length) {
             SetSecurityDirectory(f, false, length + 8, size);
         });
     }, SFX_ERR_BAD_ARCHIVE},
    {"signature size past the end", [] {
         return BadSignature(true, [](Bytes& f, uint32_t offset, uint32_t size, uint32_t) {
             SetSecurityDirectory(f, true, offset, size + 1);
         });
     }, SFX_ERR_BAD_ARCHIVE},
    {"signature not ending at the end", [] {
         return BadSignature(false, [](Bytes& f, uint32_t offset, uint32_t size, uint32_t) {
             SetSecurityDirectory(f, false, offset, size - 8);
         });
     }, SFX_ERR_BAD_ARCHIVE},
    {"signature whose end overflows 32 bits onto the end", [] {
         return BadSignature(true, [](Bytes& f, uint32_t, uint32_t, uint32_t length) {
             SetSecurityDirectory(f, true, 0xFFFFFF00u, length + 0x100u);
         });
     }, SFX_ERR_BAD_ARCHIVE},
    {"signature over the image's headers", [] {
         return BadSignature(false, [](Bytes& f, uint32_t, uint32_t, uint32_t length) {
             SetSecurityDirectory(f, false, 0x10, length - 0x10);
         });
     }, SFX_ERR_BAD_ARCHIVE},
    {"signature of size 0", [] {
         return BadSignature(true, [](Bytes& f, uint32_t, uint32_t, uint32_t length) {
             SetSecurityDirectory(f, true, length, 0);
         });
     }, SFX_ERR_BAD_ARCHIVE},
    // ...and an unsigned installer with such a directory reads as it did.
    {"unsigned, directory past the end", [] {
         return ImageArchive(false, false, [](Bytes& f, uint32_t, uint32_t, uint32_t length) {
             SetSecurityDirectory(f, false, length, 1500);
         });
     }, SFX_OK},
    {"unsigned, directory overflowing 32 bits", [] {
         return ImageArchive(true, false, [](Bytes& f, uint32_t, uint32_t, uint32_t length) {
             SetSecurityDirectory(f, true, 0xFFFFFFF0u, length + 0x10u);
         });
     }, SFX_OK},
    {"unsigned, directory ending before the end", [] {
         return ImageArchive(false, false, [](Bytes& f, uint32_t, uint32_t, uint32_t length) {
             SetSecurityDirectory(f, false, 1024, length - 1024 - 18);
         });
     }, SFX_OK},
    {"no image, table after the trailer", [] {
         RawArchive raw(Bytes(1024, 'S'));
         raw.AddFile("a.txt", "hello");
         raw.AddTrailer();
         return raw.bytes() + SampleBytes(1500, 77, false);
     }, SFX_ERR_BAD_ARCHIVE},
};

TEST_F(ReadDirectoryTest, TrailersAndBoundsTable)
{
    for (const DirectoryCase& c : kDirectoryCases) {
        SCOPED_TRACE(c.what);
        CSelfExtractor reader(Write(c.archive()));
        EXPECT_EQ(c.expected, reader.ReadDirectory(reader.GetArchivePath()));
        if (c.expected != SFX_OK) {
            EXPECT_EQ(0, reader.m_nCount);
            for (const CArchiveEntry& entry : reader.m_entries) ASSERT_TRUE(entry.m_strName.empty());
        }
    }
}

// Signing pads the file to a multiple of 8 before the table: every padding
// from 0 to 7 bytes, on both widths, gives the entries and files of the
// unsigned installer.
TEST_F(ReadDirectoryTest, SignedInstallersReadAsTheyDidBeforeSigning)
{
    std::set<std::size_t> paddings;
    for (bool wide : {false, true}) {
        for (std::size_t extra = 0; extra < 8; ++extra) {
            SCOPED_TRACE(std::to_string(wide) + " " + std::to_string(extra));
            RawArchive raw(ImageStub(wide));
            raw.AddFile("first.txt", SampleBytes(5000, 1));
            raw.AddFile("n" + std::string(extra, 'x') + ".bin", SampleBytes(300, 2, false));
            raw.AddTrailer();
            const Bytes signedFile = AppendSignature(raw.bytes(), wide, 1000 + 8 * extra);
            paddings.insert(signedFile.size() - raw.bytes().size() - (1000 + 8 * extra));

            CSelfExtractor unsigned_(Write(raw.bytes()));
            ASSERT_EQ(SFX_OK, unsigned_.ReadDirectory(unsigned_.GetArchivePath()));
            WriteBytes(PathOf("signed.exe"), signedFile);
            CSelfExtractor reader(PathOf("signed.exe"));
            ASSERT_EQ(SFX_OK, reader.ExtractAll(Folder(), nullptr, nullptr));
            ASSERT_EQ(unsigned_.m_nCount, reader.m_nCount);
            for (int i = 0; i < reader.m_nCount; ++i) {
                EXPECT_EQ(unsigned_.m_entries[i].m_strName, reader.m_entries[i].m_strName);
                EXPECT_EQ(unsigned_.m_entries[i].m_nOffset, reader.m_entries[i].m_nOffset);
                EXPECT_EQ(unsigned_.m_entries[i].m_nSize, reader.m_entries[i].m_nSize);
                EXPECT_EQ(unsigned_.m_entries[i].m_nPackedSize, reader.m_entries[i].m_nPackedSize);
            }
            EXPECT_EQ(SampleBytes(5000, 1), ReadBytes(m_folder / "first.txt"));
            EXPECT_EQ(SampleBytes(300, 2, false), ReadBytes(m_folder / reader.m_entries[1].m_strName.c_str()));
        }
    }
    EXPECT_EQ(8u, paddings.size());
}

TEST_F(ReadDirectoryTest, FailedReadEmptiesATableLoadedBefore)
{
    RawArchive good;
    good.AddFile("a.txt", "abc");
    good.AddTrailer();
    WriteBytes(PathOf("good.exe"), good.bytes());
    WriteBytes(PathOf("bad.exe"), WithTrailer("1.11", "!ZOLT_SFX!"));

    CSelfExtractor reader(PathOf("good.exe"));
    ASSERT_EQ(SFX_OK, reader.ReadDirectory(PathOf("good.exe")));
    EXPECT_EQ(SFX_ERR_BAD_ARCHIVE, reader.ReadDirectory(PathOf("bad.exe")));
    EXPECT_EQ(0, reader.m_nCount);
    EXPECT_TRUE(reader.m_entries[0].m_strName.empty());
}

TEST(GetPercentTest, ShareOfPackedBytesConsumed)
{
    struct Case {
        int32_t size;
        uLong consumed;
        int expected;
    };
    const Case cases[] = {
        {0, 0, 100},          {0, 4096, 100},       {200, 50, 25},
        {3, 2, 66},           {100, 29, 29},        {4096, 4096, 100},
        {10000000, 9999999, 99}, {10000000, 10000000, 100},
        {10000001, 5000000, 50}, {10000099, 10000099, 100},
        {2000000000, 1000000000, 50}, {INT32_MAX, INT32_MAX, 100},
    };
    CSelfExtractor engine(std::string("unused"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        engine.m_nCurrentSize = c.size;
        engine.total_in = c.consumed;
        EXPECT_EQ(c.expected, engine.GetPercent());
    }
}

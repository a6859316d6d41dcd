// The container layout, byte for byte, as the builder writes it.
#include "archive/SelfExtractor.h"
#include "support/RawArchive.h"

using namespace sfxtest;

// Pins the archive layout by packing small files behind a 1000-byte stub and comparing the result
// with literal bytes and computed offsets. Build must run first, since it writes the out.exe that
// two of the tests then open with a second CSelfExtractor, so their values come from the file and
// not from the builder's memory. Stub, streams, directory records and an 18-byte trailer follow
// one another without gaps.
class FormatTest : public TempFolderTest {
protected:
    // Packs the given files behind a 1000-byte stub and returns the archive.
    Bytes Build(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        WriteBytes(PathOf("stub.exe"), Bytes(1000, 'S'));
        CSelfExtractor builder(PathOf("unused"));
        for (const auto& [name, data] : files) {
            WriteBytes(PathOf(name), data);
            EXPECT_TRUE(builder.AddFile(PathOf(name)));
        }
        EXPECT_EQ(SFX_OK, builder.AppendArchive(PathOf("stub.exe"), PathOf("out.exe"), nullptr, nullptr));
        return ReadBytes(PathOf("out.exe"));
    }
};

TEST_F(FormatTest, WorkedExampleIsReproducedExactly)
{
    const Bytes archive = Build({{"a.txt", "abc"}});

    Bytes expected(1000, 'S');
    expected += Bytes("\x78\x9C\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 11);
    // Little-endian offset 1000, size 3 and packed size 11. The explicit lengths are needed
    // because the zero bytes would otherwise end the literals.
    expected += Bytes("\xE8\x03\x00\x00" "\x03\x00\x00\x00" "\x0B\x00\x00\x00", 12);
    expected += "a.txt";
    // The first four bytes, the name's length 5, close the record; the next four, the entry count
    // 1, open the trailer, which the 14 characters below complete to 18 bytes.
    expected += Bytes("\x05\x00\x00\x00" "\x01\x00\x00\x00", 8);
    expected += "1.10!ZOLT_SFX!";
    ASSERT_EQ(1050u, archive.size());
    EXPECT_EQ(expected, archive);
}

TEST_F(FormatTest, EmptyFileIsTheEightByteStream)
{
    const Bytes archive = Build({{"empty.dat", ""}});
    EXPECT_EQ(Bytes("\x78\x9C\x03\x00\x00\x00\x00\x01", 8), archive.substr(1000, 8));

    CSelfExtractor reader(PathOf("out.exe"));
    ASSERT_EQ(SFX_OK, reader.ReadDirectory(PathOf("out.exe")));
    EXPECT_EQ(0, reader.m_entries[0].m_nSize);
    EXPECT_EQ(8, reader.m_entries[0].m_nPackedSize);
}

TEST_F(FormatTest, StreamsAreAdjacentAndRecordsAreSixteenPlusNameBytes)
{
    const Bytes archive = Build({{"one.txt", SampleBytes(5000, 1)},
                                 {"two.bin", SampleBytes(9000, 2, false)},
                                 {"x", ""}});
    CSelfExtractor reader(PathOf("out.exe"));
    ASSERT_EQ(SFX_OK, reader.ReadDirectory(PathOf("out.exe")));
    ASSERT_EQ(3, reader.m_nCount);

    const CArchiveEntry* e = reader.m_entries;
    EXPECT_EQ(1000, e[0].m_nOffset);
    EXPECT_EQ(e[0].m_nOffset + e[0].m_nPackedSize, e[1].m_nOffset);
    EXPECT_EQ(e[1].m_nOffset + e[1].m_nPackedSize, e[2].m_nOffset);

    const std::size_t dataEnd = static_cast<std::size_t>(e[2].m_nOffset + e[2].m_nPackedSize);
    // The lengths of one.txt, two.bin and x; with three 16-byte record parts and the trailer, 48 +
    // 15 + 18 = 81 bytes must follow the last stream.
    const std::size_t names = 7 + 7 + 1;
    EXPECT_EQ(dataEnd + 16 * 3 + names + 18, archive.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes("\x78\x9C", 2), archive.substr(e[i].m_nOffset, 2));
}

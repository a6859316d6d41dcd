// Unpacking: events, output paths, overwriting, and entries that must fail.
#include "archive/SelfExtractor.h"
#include "support/Events.h"
#include "support/RawArchive.h"

#include "framework/File.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <zlib.h>

using namespace sfxtest;
namespace fs = std::filesystem;

class ExtractTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(m_folder / "out");
    }

    // Writes the archive and unpacks it into out/, recording the events.
    int Extract(const Bytes& archive, std::string folder = "")
    {
        WriteBytes(PathOf("archive.exe"), archive);
        engine = std::make_unique<CSelfExtractor>(PathOf("archive.exe"));
        return engine->ExtractAll(folder.empty() ? OutFolder() : folder, &EventLog::Callback, &log);
    }

    std::string OutFolder() const { return PathOf("out"); }
    Bytes Out(const std::string& name) { return ReadBytes(m_folder / "out" / name); }
    bool OutExists(const std::string& name) { return fs::exists(m_folder / "out" / name); }
    std::size_t OutCount() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_folder / "out"),
                                                      fs::directory_iterator()));
    }

    std::unique_ptr<CSelfExtractor> engine;
    EventLog log;
};

TEST_F(ExtractTest, LastEntryFirstAndOneBufferEntriesRaiseNoProgress)
{
    RawArchive raw;
    raw.AddFile("a.txt", "alpha");
    raw.AddFile("b.txt", SampleBytes(283, 7));
    raw.AddFile("c.txt", "");
    raw.AddTrailer();

    ASSERT_EQ(SFX_OK, Extract(raw.bytes()));
    const std::vector<Event> expected = {Start("c.txt"), Done("c.txt"), Start("b.txt"),
                                         Done("b.txt"), Start("a.txt"), Done("a.txt")};
    EXPECT_EQ(expected, log.events);
    EXPECT_EQ("alpha", Out("a.txt"));
    EXPECT_EQ(SampleBytes(283, 7), Out("b.txt"));
    EXPECT_EQ("", Out("c.txt"));
    EXPECT_EQ(3, engine->m_nCount);
}

TEST_F(ExtractTest, LargeEntryReportsRisingPercentagesBelowItsEnd)
{
    const Bytes data = SampleBytes(300000, 3, false);  // about 74 chunks of input
    RawArchive raw;
    raw.AddFile("big.bin", data);
    raw.AddTrailer();

    ASSERT_EQ(SFX_OK, Extract(raw.bytes()));
    EXPECT_EQ(data, Out("big.bin"));
    ASSERT_GT(log.events.size(), 20u);
    EXPECT_EQ(Start("big.bin"), log.events.front());
    EXPECT_EQ(Done("big.bin"), log.events.back());
    int last = -1;
    for (std::size_t i = 1; i + 1 < log.events.size(); ++i) {
        ASSERT_EQ(SFX_EVT_PROGRESS, log.events[i].code);
        EXPECT_GE(log.events[i].percent, last);
        EXPECT_LE(log.events[i].percent, 100);
        last = log.events[i].percent;
    }
    EXPECT_LT(last, 100);  // the step that ends the stream raises no event
    EXPECT_GT(last, 90);
}

namespace {

// The events an entry must raise, worked out from the archive's bytes in
// memory: its stream fed to inflate 4096 bytes at a time from its offset
// (bytes past the stream included), with 4096 bytes of output room, and a
// progress event after every step that returns Z_OK.
std::vector<Event> ExpectedEvents(const Bytes& archive, int32_t offset, int32_t packedSize,
                                  const std::string& name)
{
    std::vector<Event> events = {Start(name)};
    z_stream z{};
    inflateInit(&z);
    unsigned char out[SFX_BUFFER_SIZE];
    std::size_t position = static_cast<std::size_t>(offset);
    for (;;) {
        if (z.avail_in == 0) {
            if (position == archive.size()) break;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data())) + position;
            z.avail_in = static_cast<uInt>(
                std::min<std::size_t>(SFX_BUFFER_SIZE, archive.size() - position));
            position += z.avail_in;
        }
        z.next_out = out;
        z.avail_out = SFX_BUFFER_SIZE;
        if (inflate(&z, Z_NO_FLUSH) != Z_OK) break;
        events.push_back(Progress(static_cast<int>(z.total_in * 100 / uLong(packedSize))));
    }
    inflateEnd(&z);
    events.push_back(Done(name));
    return events;
}

}  // namespace

// Streams that start anywhere in the file's read-ahead blocks and run across
// their ends, taken last first (the reader walks back through the archive):
// every entry still gets exactly the steps, and so the events, that 4096-byte
// reads from its offset give.
TEST_F(ExtractTest, EventsFollowTheArchivesFourKilobyteSteps)
{
    const unsigned block = CFile::kBlockSize;
    const struct {
        const char* name;
        std::size_t size;
        bool compressible;
    } files[] = {
        {"across.bin", block + 3000, false},
        {"words.txt", 5 * block, true},
        {"short.bin", 1500, false},
        {"nearly.bin", block - 4096 - 7, false},
        {"several.bin", 2 * block + 123, false},
        {"last.bin", 10000, false},
    };
    RawArchive raw(Bytes(block - 2000, 'S'));
    std::vector<Bytes> contents;
    std::vector<int32_t> offsets;  // and where the streams end
    for (const auto& file : files) {
        contents.push_back(SampleBytes(file.size, static_cast<unsigned>(contents.size()) + 20,
                                       file.compressible));
        offsets.push_back(static_cast<int32_t>(raw.bytes().size()));
        raw.AddFile(file.name, contents.back());
    }
    offsets.push_back(static_cast<int32_t>(raw.bytes().size()));
    raw.AddTrailer();

    std::vector<Event> expected;
    for (std::size_t i = std::size(files); i-- > 0;) {
        const auto entry =
            ExpectedEvents(raw.bytes(), offsets[i], offsets[i + 1] - offsets[i], files[i].name);
        expected.insert(expected.end(), entry.begin(), entry.end());
    }
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(SFX_OK, Extract(raw.bytes()));
    EXPECT_EQ(expected, log.events);
    for (std::size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(contents[i], Out(files[i].name)) << files[i].name;
}

TEST_F(ExtractTest, NullCallbackExtractsEverything)
{
    RawArchive raw;
    raw.AddFile("a.txt", "one");
    raw.AddFile("b.txt", SampleBytes(50000, 1, false));
    raw.AddTrailer();
    WriteBytes(PathOf("archive.exe"), raw.bytes());

    CSelfExtractor quiet(PathOf("archive.exe"));
    ASSERT_EQ(SFX_OK, quiet.ExtractAll(OutFolder(), nullptr, nullptr));
    EXPECT_EQ("one", Out("a.txt"));
    EXPECT_EQ(SampleBytes(50000, 1, false), Out("b.txt"));
}

TEST_F(ExtractTest, FolderWithOrWithoutTrailingSeparatorGivesTheSamePaths)
{
    RawArchive raw;
    raw.AddFile("a.txt", "abc");
    raw.AddTrailer();
    for (const std::string& folder : {OutFolder(), OutFolder() + "\\", OutFolder() + "/"}) {
        SCOPED_TRACE(folder);
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
        ASSERT_EQ(SFX_OK, Extract(raw.bytes(), folder));
        EXPECT_EQ("abc", Out("a.txt"));
        EXPECT_EQ(1u, OutCount());
    }
}

TEST_F(ExtractTest, ExistingFileIsOverwrittenFromTheStart)
{
    WriteBytes(m_folder / "out" / "a.txt", SampleBytes(10000, 9));
    RawArchive raw;
    raw.AddFile("a.txt", "short");
    raw.AddTrailer();
    ASSERT_EQ(SFX_OK, Extract(raw.bytes()));
    EXPECT_EQ("short", Out("a.txt"));
}

// Two records may point at one stream: a file stored once under two names.
TEST_F(ExtractTest, RecordsThatShareAStreamGiveEachItsFile)
{
    RawArchive raw;
    const Bytes data = SampleBytes(9000, 3);
    const Bytes stream = Deflate(data);
    const int32_t offset = raw.AddStream(stream);
    const auto packed = static_cast<int32_t>(stream.size());
    raw.AddRecord(offset, 9000, packed, "first.dll");
    raw.AddRecord(offset, 9000, packed, "second.dll");
    raw.AddTrailer(2);
    ASSERT_EQ(SFX_OK, Extract(raw.bytes()));
    EXPECT_EQ(data, Out("first.dll"));
    EXPECT_EQ(data, Out("second.dll"));
}

TEST_F(ExtractTest, EmptyFolderIsACallerErrorThatUnpacksNothing)
{
    RawArchive raw;
    raw.AddFile("a.txt", "abc");
    raw.AddTrailer();
    WriteBytes(PathOf("archive.exe"), raw.bytes());
    CSelfExtractor engine(PathOf("archive.exe"));
    EXPECT_EQ(SFX_ERR_OUTPUT_FILE, engine.ExtractAll("", &EventLog::Callback, &log));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(nullptr, engine.GetFileError());
    EXPECT_FALSE(fs::exists(fs::current_path() / "a.txt"));
}

TEST_F(ExtractTest, DirectoryFailuresAreReturnedBeforeAnythingIsWritten)
{
    EXPECT_EQ(SFX_ERR_BAD_ARCHIVE, Extract(Bytes(3000, 'x')));
    RawArchive empty;
    empty.AddTrailer(0);
    EXPECT_EQ(SFX_ERR_EMPTY, Extract(empty.bytes()));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(0u, OutCount());

    CSelfExtractor missing(PathOf("missing.exe"));
    EXPECT_EQ(SFX_ERR_OPEN_ARCHIVE, missing.ExtractAll(OutFolder(), nullptr, nullptr));
}

TEST_F(ExtractTest, EachRunRereadsTheDirectory)
{
    RawArchive raw;
    raw.AddFile("a.txt", "abc");
    raw.AddTrailer();
    WriteBytes(PathOf("archive.exe"), raw.bytes());
    CSelfExtractor engine(PathOf("archive.exe"));
    engine.m_nCount = 1;
    engine.m_entries[0].m_strName = "changed.txt";
    ASSERT_EQ(SFX_OK, engine.ExtractAll(OutFolder(), nullptr, nullptr));
    EXPECT_EQ("a.txt", engine.m_entries[0].m_strName);
    EXPECT_FALSE(OutExists("changed.txt"));
}

// Names that would leave the folder, reach a device, cannot be created on
// Windows, or name one file twice (Windows folds the case of letters): the
// archive is refused as damaged before anything is written.
TEST_F(ExtractTest, NamesThatCannotAllBeWrittenRefuseTheArchive)
{
    const std::vector<Bytes> badNames[] = {
        {""}, {"."}, {".."}, {"../escape.txt"}, {"..\\escape.txt"}, {"sub/a.txt"}, {"sub\\a.txt"},
        {"C:escape.txt"}, {"/tmp/abs.txt"}, {"CON"}, {"nul.txt"}, {"Com1"}, {"lpt9.log"}, {"aux"},
        {"a?b.txt"}, {"a*"}, {"a<b"}, {"a|b"}, {"q\"q"}, {"tab\tname"}, {"readme."}, {"trail "},
        {"same.txt", "same.txt"}, {"a.txt", "A.TXT"}, {"Tool.Ex_", "x", "tOOL.eX_"},
        // patch entries: the file they make must be a plain name made once
        {"|patch"}, {"a|b|patch"}, {"CON|patch"}, {"../x|patch"}, {"a.txt|Patch"}, {"a.txt|patch "},
        {"a.txt", "A.txt|patch"}, {"a.txt|patch", "a.txt|patch"}};
    for (const std::vector<Bytes>& names : badNames) {
        SCOPED_TRACE(names.back());
        log.events.clear();
        RawArchive raw;
        raw.AddFile("good.txt", "must not be written either");
        for (const Bytes& name : names) raw.AddFile(name, "must not be written");
        raw.AddTrailer();
        ASSERT_EQ(SFX_ERR_BAD_ARCHIVE, Extract(raw.bytes()));
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(0u, OutCount());
        EXPECT_FALSE(fs::exists(m_folder / "escape.txt"));
        EXPECT_EQ(0, engine->m_nCount);
    }
}

// A patch entry (its name ends with the patch marker) unpacks into the patch
// folder under the name of the file it makes, which the caller made; without
// that folder it fails alone. Whole entries unpack as always.
TEST_F(ExtractTest, PatchesUnpackIntoThePatchFolder)
{
    RawArchive raw;
    raw.AddFile("Tool.dll|patch", "patch bytes");
    raw.AddFile("Readme.txt", "whole");
    raw.AddTrailer();
    ASSERT_EQ(SFX_ERR_OUTPUT_FILE, Extract(raw.bytes()));
    EXPECT_EQ("whole", Out("Readme.txt"));
    EXPECT_FALSE(OutExists("Tool.dll"));

    fs::create_directories(m_folder / "out" / SFX_PATCH_FOLDER);
    ASSERT_EQ(SFX_OK, Extract(raw.bytes()));
    EXPECT_TRUE(engine->HasPatches());
    EXPECT_TRUE(engine->m_entries[0].IsPatch());
    EXPECT_EQ("Tool.dll", engine->m_entries[0].FileName());
    EXPECT_FALSE(engine->m_entries[1].IsPatch());
    EXPECT_EQ("patch bytes", ReadBytes(m_folder / "out" / SFX_PATCH_FOLDER / "Tool.dll"));
    EXPECT_FALSE(OutExists("Tool.dll"));
    EXPECT_EQ("whole", Out("Readme.txt"));
}

// Streams that do not give exactly the declared file are failed entries and
// leave no partial output.
TEST_F(ExtractTest, DamagedStreamsFailAndLeaveNoOutput)
{
    const Bytes data = SampleBytes(20000, 4, false);
    const Bytes stream = Deflate(data);
    Bytes corrupt = stream;
    corrupt[stream.size() / 2] ^= 0x55;
    Bytes badChecksum = stream;
    badChecksum.back() ^= 0x01;

    struct Case {
        const char* what;
        Bytes stream;
        int32_t size;
    };
    const Case cases[] = {
        {"corrupt data", corrupt, 20000},
        {"wrong checksum", badChecksum, 20000},
        {"truncated stream", stream.substr(0, stream.size() / 2), 20000},
        {"not zlib at all", SampleBytes(300, 5), 300},
        {"size larger than the data", stream, 20001},
        {"size smaller than the data", stream, 19999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.events.clear();
        RawArchive raw;
        const int32_t offset = raw.AddStream(c.stream);
        raw.AddRecord(offset, c.size, static_cast<int32_t>(c.stream.size()), "bad.bin");
        raw.AddTrailer();
        ASSERT_EQ(SFX_ERR_OUTPUT_FILE, Extract(raw.bytes()));
        EXPECT_TRUE(log.Without(SFX_EVT_PROGRESS) == std::vector<Event>{Start("bad.bin")});
        EXPECT_FALSE(OutExists("bad.bin"));
    }
}

TEST_F(ExtractTest, OutputThatCannotBeCreatedFailsThatEntryOnly)
{
    fs::create_directories(m_folder / "out" / "blocked.txt");  // a folder in the file's place
    RawArchive raw;
    raw.AddFile("ok.txt", "fine");
    raw.AddFile("blocked.txt", "no");
    raw.AddTrailer();
    ASSERT_EQ(SFX_ERR_OUTPUT_FILE, Extract(raw.bytes()));
    EXPECT_EQ((std::vector<Event>{Start("blocked.txt"), Start("ok.txt"), Done("ok.txt")}),
              log.events);
    EXPECT_EQ("fine", Out("ok.txt"));
}

TEST_F(ExtractTest, OutputPathOf260CharactersOrMoreFails)
{
    const std::string folder = OutFolder() + "\\";
    const std::size_t fits = 259 - folder.size();
    ASSERT_GT(fits, 10u);
    RawArchive raw;
    raw.AddFile(std::string(fits, 'f'), "259 characters");
    raw.AddFile(std::string(fits + 1, 'g'), "260 characters");
    raw.AddTrailer();
    ASSERT_EQ(SFX_ERR_OUTPUT_FILE, Extract(raw.bytes()));
    EXPECT_EQ("259 characters", Out(std::string(fits, 'f')));
    EXPECT_EQ(1u, OutCount());
}

// A stream that gives more than its declared size stops before the surplus
// is written: at no point does the output file grow past that size.
TEST_F(ExtractTest, OversizedStreamStopsAtTheDeclaredSize)
{
    const Bytes bomb(20 * 1000 * 1000, '\0');  // about 20 KB packed
    const Bytes stream = Deflate(bomb);
    for (const int32_t declared : {1, 4096, 4097, 1000000, 20 * 1000 * 1000 - 1}) {
        SCOPED_TRACE(declared);
        struct Watch {
            fs::path output;
            std::uintmax_t largest = 0;
            static int Callback(int, void*, void* user)
            {
                auto* watch = static_cast<Watch*>(user);
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(watch->output, ec);
                if (!ec) watch->largest = std::max(watch->largest, size);
                return 0;
            }
        } watch{m_folder / "out" / "bomb.bin"};
        RawArchive raw;
        const int32_t offset = raw.AddStream(stream);
        raw.AddRecord(offset, declared, static_cast<int32_t>(stream.size()), "bomb.bin");
        raw.AddTrailer();
        WriteBytes(PathOf("archive.exe"), raw.bytes());

        CSelfExtractor engine(PathOf("archive.exe"));
        ASSERT_EQ(SFX_ERR_OUTPUT_FILE, engine.ExtractAll(OutFolder(), &Watch::Callback, &watch));
        EXPECT_LE(watch.largest, static_cast<std::uintmax_t>(declared));
        EXPECT_FALSE(OutExists("bomb.bin"));
    }
}

#ifndef _WIN32
// A write that fails in the middle of an entry (here: past the process's
// file size limit, as on a full disk) ends the extraction with the file
// error and leaves no partial file.
TEST_F(ExtractTest, WriteErrorMidEntryLeavesNoPartialFile)
{
    RawArchive raw;
    raw.AddFile("small.txt", "fits");
    raw.AddFile("big.bin", SampleBytes(300000, 8, false));
    raw.AddTrailer();
    WriteBytes(PathOf("archive.exe"), raw.bytes());

    CSelfExtractor engine(PathOf("archive.exe"));
    int result;
    {
        FileSizeLimit limit(100000);
        result = engine.ExtractAll(OutFolder(), &EventLog::Callback, &log);
    }

    EXPECT_EQ(SFX_ERR_OUTPUT_FILE, result);
    ASSERT_NE(nullptr, engine.GetFileError());
    EXPECT_NE(std::string::npos, engine.GetFileError()->GetFilePath().find("big.bin"))
        << engine.GetFileError()->what();
    EXPECT_FALSE(OutExists("big.bin"));
    EXPECT_EQ(0u, OutCount());
    EXPECT_EQ(Start("big.bin"), log.events.front());
}
#endif

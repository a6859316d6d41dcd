// Packing on several threads: the single-threaded builder's bytes, events in
// table order on the calling thread, and failures that stop every worker.
#include "archive/ParallelPacker.h"
#include "archive/SelfExtractor.h"
#include "framework/File.h"
#include "support/Events.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <new>
#include <thread>
#include <zlib.h>

using namespace sfxtest;
namespace fs = std::filesystem;

class ParallelPackerTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(m_folder / "src");
        WriteBytes(PathOf("stub.exe"), SampleBytes(1500, 5, false));
    }

    // Files of every kind: empty, around the engine's 4096-byte buffers,
    // compressible and not, one spanning many chunks, and many small ones.
    void AddMixedSources()
    {
        const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, 65537, 200000, 1500000};
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            AddSource("file" + std::to_string(i), SampleBytes(sizes[i], unsigned(i), i % 3 != 1));
        for (int i = 0; i < 40; ++i) AddSource("small" + std::to_string(i), SampleBytes(50 + 37 * i, 100 + i));
    }

    void AddSource(const std::string& name, const Bytes& data)
    {
        const std::string path = (m_folder / "src" / name).string();
        WriteBytes(path, data);
        m_sources.push_back(path);
    }

    // A fresh table holding the sources.
    std::unique_ptr<CSelfExtractor> Table()
    {
        auto table = std::make_unique<CSelfExtractor>(std::string("unused"));
        for (const std::string& source : m_sources) EXPECT_TRUE(table->AddFile(source));
        return table;
    }

    // Packs behind the stub with the engine's own PackFiles.
    int PackSerially(CSelfExtractor& table, const std::string& output, EventLog* events = nullptr)
    {
        CFile out;
        EXPECT_EQ(SFX_OK, table.CopyBaseFile(PathOf("stub.exe"), PathOf(output), out));
        return table.PackFiles(out, events ? &EventLog::Callback : nullptr, events);
    }

    int PackInParallel(CSelfExtractor& table, const std::string& output,
                       const ParallelPacker::Limits& limits, EventLog* events = nullptr)
    {
        CFile out;
        EXPECT_EQ(SFX_OK, table.CopyBaseFile(PathOf("stub.exe"), PathOf(output), out));
        return ParallelPacker(table, limits).PackFiles(out, events ? &EventLog::Callback : nullptr, events);
    }

    // The engine unpacks the archive into out/, and each file is its source.
    void ExpectUnpacksToTheSources(const std::string& archive)
    {
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
        CSelfExtractor reader(PathOf(archive));
        ASSERT_EQ(SFX_OK, reader.ExtractAll(PathOf("out"), nullptr, nullptr));
        for (const std::string& source : m_sources)
            EXPECT_TRUE(ReadBytes(source) == ReadBytes(m_folder / "out" / fs::path(source).filename()))
                << source;
    }

    static ParallelPacker::Limits MakeLimits(unsigned threads, std::size_t chunk, std::size_t input,
                                             std::size_t budget)
    {
        ParallelPacker::Limits limits;
        limits.threads = threads;
        limits.chunkSize = chunk;
        limits.inputSize = input;
        limits.budget = budget;
        return limits;
    }

    std::vector<std::string> m_sources;
};

TEST_F(ParallelPackerTest, WritesTheEnginesBytesWhateverTheThreadsAndLimits)
{
    AddMixedSources();
    auto serial = Table();
    ASSERT_EQ(SFX_PACKED, PackSerially(*serial, "serial.exe"));
    const Bytes expected = ReadBytes(PathOf("serial.exe"));

    const ParallelPacker::Limits cases[] = {
        ParallelPacker::Limits(),                // the packer's defaults
        MakeLimits(1, 64 * 1024, 64 * 1024, 0),  // one worker, no budget
        MakeLimits(2, 1000, 777, 4096),          // tiny chunks, odd reads
        MakeLimits(4, 100, 5000, 0),             // chunks wait for the writer
        MakeLimits(8, 300000, 1 << 20, 1 << 30), // more workers than cores
    };
    for (const ParallelPacker::Limits& limits : cases) {
        SCOPED_TRACE("threads " + std::to_string(limits.threads) + ", chunk " +
                     std::to_string(limits.chunkSize) + ", budget " + std::to_string(limits.budget));
        auto table = Table();
        ASSERT_EQ(SFX_PACKED, PackInParallel(*table, "parallel.exe", limits));
        EXPECT_TRUE(expected == ReadBytes(PathOf("parallel.exe")));
        for (int i = 0; i < table->m_nCount; ++i) {
            EXPECT_EQ(serial->m_entries[i].m_nOffset, table->m_entries[i].m_nOffset);
            EXPECT_EQ(serial->m_entries[i].m_nSize, table->m_entries[i].m_nSize);
            EXPECT_EQ(serial->m_entries[i].m_nPackedSize, table->m_entries[i].m_nPackedSize);
        }
    }
}

TEST_F(ParallelPackerTest, RaisesTheEventsInTableOrderOnTheCallingThread)
{
    AddMixedSources();
    EventLog serialEvents, parallelEvents;
    auto serial = Table();
    ASSERT_EQ(SFX_PACKED, PackSerially(*serial, "serial.exe", &serialEvents));

    struct Recorder {
        EventLog log;
        std::thread::id caller = std::this_thread::get_id();
        bool foreignThread = false;
        static int Callback(int code, void* data, void* user)
        {
            auto* self = static_cast<Recorder*>(user);
            self->foreignThread |= std::this_thread::get_id() != self->caller;
            return EventLog::Callback(code, data, &self->log);
        }
    } recorder;
    auto table = Table();
    CFile out;
    ASSERT_EQ(SFX_OK, table->CopyBaseFile(PathOf("stub.exe"), PathOf("parallel.exe"), out));
    ASSERT_EQ(SFX_PACKED, ParallelPacker(*table, MakeLimits(3, 4096, 4096, 8192))
                              .PackFiles(out, &Recorder::Callback, &recorder));

    EXPECT_FALSE(recorder.foreignThread);
    EXPECT_EQ(serialEvents.Without(SFX_EVT_PROGRESS), recorder.log.Without(SFX_EVT_PROGRESS));
    // Within an entry the percentages rise and stay within 0 to 100.
    int last = 0;
    for (const Event& event : recorder.log.events) {
        if (event.code == SFX_EVT_FILE_START) last = 0;
        if (event.code != SFX_EVT_PROGRESS) continue;
        EXPECT_LE(last, event.percent);
        EXPECT_LE(event.percent, 100);
        last = event.percent;
    }
    EXPECT_GT(recorder.log.events.size(), serialEvents.Without(SFX_EVT_PROGRESS).size());
}

TEST_F(ParallelPackerTest, ASourceGoneAtPackingTimeEndsTheOutputAsTheEngineDoes)
{
    AddSource("a.txt", SampleBytes(70000, 1));
    AddSource("b.txt", SampleBytes(10, 2));
    AddSource("c.txt", SampleBytes(90000, 3));
    auto serial = Table();
    auto table = Table();
    fs::remove(m_sources[1]);

    EventLog events;
    EXPECT_EQ(SFX_ERR_INPUT_FILE, PackSerially(*serial, "serial.exe"));
    EXPECT_EQ(SFX_ERR_INPUT_FILE, PackInParallel(*table, "parallel.exe", MakeLimits(2, 512, 512, 0), &events));
    EXPECT_TRUE(ReadBytes(PathOf("serial.exe")) == ReadBytes(PathOf("parallel.exe")));
    EXPECT_EQ((std::vector<Event>{Start("a.txt"), Done("a.txt")}), events.Without(SFX_EVT_PROGRESS));
}

TEST_F(ParallelPackerTest, AFailedWriteStopsWorkersThatWaitForRoom)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    for (int i = 0; i < 12; ++i) AddSource("f" + std::to_string(i), SampleBytes(40000, unsigned(i), false));
    auto table = Table();
    CFile out;
    ASSERT_TRUE(out.Open("/dev/full", CFile::modeWrite));
    // Every worker soon waits for room that the failed writer never makes.
    EXPECT_EQ(SFX_ERR_OUTPUT_FILE,
              ParallelPacker(*table, MakeLimits(4, 1024, 4096, 2048)).PackFiles(out, nullptr, nullptr));
}

// The stream that zlib's compress2 makes of data at level.
static Bytes ZlibStream(const Bytes& data, int level)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes stream(length, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&stream[0]), &length,
                              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level));
    stream.resize(length);
    return stream;
}

// Other levels: each entry is zlib's stream at that level; with best, a file
// up to the whole-file limit gets libdeflate's (another, smaller stream) and
// a larger one zlib's level 9, the same for any number of threads; and the
// engine unpacks every one of them.
TEST_F(ParallelPackerTest, LevelsAndBestGiveStreamsTheEngineUnpacks)
{
    AddMixedSources();
    const std::size_t limit = 200000;  // file6 is exactly this size, file7 larger
    struct Case {
        int level;
        bool best;
        unsigned threads;
    } const cases[] = {{0, false, 2}, {1, false, 3}, {9, false, 2}, {6, true, 1}, {6, true, 3}};
    Bytes bestArchive;
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.best ? " best" : "") + ", threads " +
                     std::to_string(c.threads));
        ParallelPacker::Limits limits = MakeLimits(c.threads, 4096, 5000, 65536);
        limits.level = c.level;
        limits.best = c.best;
        limits.wholeFileLimit = limit;
        auto table = Table();
        ASSERT_EQ(SFX_PACKED, PackInParallel(*table, "packed.exe", limits));
        const Bytes archive = ReadBytes(PathOf("packed.exe"));

        for (int i = 0; i < table->m_nCount; ++i) {
            const CArchiveEntry& entry = table->m_entries[i];
            const Bytes content = ReadBytes(m_sources[static_cast<std::size_t>(i)]);
            const Bytes stream = archive.substr(static_cast<std::size_t>(entry.m_nOffset),
                                                static_cast<std::size_t>(entry.m_nPackedSize));
            const bool whole = c.best && content.size() <= limit;
            const Bytes zlib = ZlibStream(content, c.best ? 9 : c.level);
            // libdeflate finds other matches wherever there are many.
            if (whole && content.size() > 4096 && zlib.size() < content.size() / 2) {
                EXPECT_NE(zlib, stream) << entry.m_strName;
            }
            // Stored blocks (level 0) end where the input was split, so only
            // deflated streams match compress2's bytes.
            if (!whole && (c.best || c.level > 0)) {
                EXPECT_TRUE(zlib == stream) << entry.m_strName;
            }
        }
        if (c.best) {
            if (!bestArchive.empty()) {
                EXPECT_TRUE(bestArchive == archive) << "the threads changed the bytes";
            }
            bestArchive = archive;
        }

        ExpectUnpacksToTheSources("packed.exe");
    }
}

// With best, each content is stored once: entries whose sources hold the
// same bytes point at the first one's stream, whatever the number of
// threads; sources of one size but other bytes keep their own. Without best,
// every entry has its stream, adjacent to the next.
TEST_F(ParallelPackerTest, BestStoresEachContentOnce)
{
    const Bytes shared = SampleBytes(100000, 7), other = SampleBytes(100000, 8);
    AddSource("one.dll", shared);
    AddSource("empty1.dat", "");
    AddSource("two.dll", shared);
    AddSource("other.dll", other);
    AddSource("empty2.dat", "");
    AddSource("three.DLL", shared);
    Bytes oneThread;
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        ParallelPacker::Limits limits = MakeLimits(threads, 4096, 5000, 65536);
        limits.best = true;
        auto table = Table();
        EventLog events;
        ASSERT_EQ(SFX_PACKED, PackInParallel(*table, "best.exe", limits, &events));
        const CArchiveEntry* e = table->m_entries;
        const int original[] = {0, 1, 0, 3, 1, 0};
        int64_t streams = 0;
        for (int i = 0; i < 6; ++i) {
            const CArchiveEntry& first = e[original[i]];
            EXPECT_EQ(first.m_nOffset, e[i].m_nOffset) << e[i].m_strName;
            EXPECT_EQ(first.m_nPackedSize, e[i].m_nPackedSize) << e[i].m_strName;
            EXPECT_EQ(first.m_nSize, e[i].m_nSize) << e[i].m_strName;
            if (original[i] == i) streams += e[i].m_nPackedSize;
        }
        EXPECT_NE(e[0].m_nOffset, e[3].m_nOffset);
        // The file holds the stub, one stream per content, the directory and
        // the trailer, and nothing else.
        int64_t directory = 18;
        for (int i = 0; i < 6; ++i) directory += 16 + static_cast<int64_t>(e[i].m_strName.size());
        const Bytes archive = ReadBytes(PathOf("best.exe"));
        EXPECT_EQ(1500 + streams + directory, static_cast<int64_t>(archive.size()));
        EXPECT_EQ(12u, events.Without(SFX_EVT_PROGRESS).size());  // a start and a done for each entry
        if (threads == 3) EXPECT_TRUE(oneThread == archive) << "the threads changed the bytes";
        oneThread = archive;

        ExpectUnpacksToTheSources("best.exe");
    }

    auto table = Table();
    ASSERT_EQ(SFX_PACKED, PackInParallel(*table, "default.exe", MakeLimits(2, 4096, 5000, 65536)));
    for (int i = 1; i < table->m_nCount; ++i)
        EXPECT_EQ(table->m_entries[i - 1].m_nOffset + table->m_entries[i - 1].m_nPackedSize,
                  table->m_entries[i].m_nOffset);
}

// A worker that runs out of memory (here: a chunk larger than any allocation)
// does not end the program: the failure reaches the caller once every worker
// has ended, whichever file it strikes.
TEST_F(ParallelPackerTest, AWorkerOutOfMemoryReachesTheCaller)
{
    for (int i = 0; i < 6; ++i) AddSource("f" + std::to_string(i), SampleBytes(30000, unsigned(i), false));
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        auto table = Table();
        CFile out;
        ASSERT_EQ(SFX_OK, table->CopyBaseFile(PathOf("stub.exe"), PathOf("parallel.exe"), out));
        const ParallelPacker::Limits limits = MakeLimits(threads, std::size_t{1} << 60, 4096, 1 << 20);
        EXPECT_THROW(ParallelPacker(*table, limits).PackFiles(out, nullptr, nullptr), std::bad_alloc);
    }
}

// In-process figures on one payload: the engine's extraction against raw
// inflate of the same streams, and packing on one thread and on several
// against raw deflate at the format's level.
//
// The payload is read from the folder named by SFX_BENCH_PAYLOAD (as written
// by bench_payload), or made in a temporary folder when that is not set.
#include "Payload.h"

#include "archive/ParallelPacker.h"
#include "archive/SelfExtractor.h"
#include "framework/File.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::unique_ptr<CSelfExtractor> Builder(const std::vector<std::string>& paths)
{
    auto builder = std::make_unique<CSelfExtractor>(std::string("unused"));
    for (const std::string& path : paths)
        if (!builder->AddFile(path)) throw std::runtime_error("cannot add " + path);
    return builder;
}

std::vector<std::string> SortedFiles(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The payload on disk and in memory, its archive and a folder to unpack into,
// made once for all benchmarks.
struct Workbench {
    static Workbench& Get()
    {
        static Workbench workbench;
        return workbench;
    }

    fs::path work;
    std::vector<std::string> sources;      // in name order
    std::vector<std::string> largestLast;  // the same, the largest file moved last
    std::vector<std::string> contents;     // the files' bytes, in name order
    int64_t totalBytes = 0;
    std::string archive;                   // the payload, packed with no stub
    std::string archiveBytes;
    std::string extractFolder;
    std::string packOutput;

private:
    Workbench() : work(fs::temp_directory_path() / ("sfx-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(work);
        const char* payload = std::getenv("SFX_BENCH_PAYLOAD");
        sources = payload ? SortedFiles(payload) : sfxbench::WritePayload((work / "payload").string());
        for (const std::string& path : sources) {
            contents.push_back(ReadAll(path));
            totalBytes += static_cast<int64_t>(contents.back().size());
        }
        largestLast = sources;
        const auto largest = std::max_element(largestLast.begin(), largestLast.end(),
            [](const std::string& a, const std::string& b) { return fs::file_size(a) < fs::file_size(b); });
        std::rotate(largest, largest + 1, largestLast.end());

        archive = (work / "payload.sfx").string();
        extractFolder = (work / "out").string();
        packOutput = (work / "packed.sfx").string();
        fs::create_directories(extractFolder);
        auto builder = Builder(sources);
        CFile out;
        if (!out.Open(archive, CFile::modeCreate | CFile::modeWrite) ||
            builder->PackFiles(out, nullptr, nullptr) != SFX_PACKED)
            throw std::runtime_error("cannot pack the payload into " + archive);
        out.Close();
        archiveBytes = ReadAll(archive);
    }

    ~Workbench()
    {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
};

void CountBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Workbench::Get().totalBytes);
}

// The engine as the installer runs it: reread the directory, unpack every
// entry from the archive file into an empty folder.
void ExtractEngine(benchmark::State& state)
{
    Workbench& bench = Workbench::Get();
    CSelfExtractor reader(bench.archive);
    for (auto _ : state) {
        if (reader.ExtractAll(bench.extractFolder, nullptr, nullptr) != SFX_OK)
            state.SkipWithError("extraction failed");
        state.PauseTiming();
        fs::remove_all(bench.extractFolder);
        fs::create_directories(bench.extractFolder);
        state.ResumeTiming();
    }
    CountBytes(state);
}

// Inflates a whole stream from memory into output, feeding and draining zlib
// in steps of the given size; false when the stream is damaged.
bool Inflate(const unsigned char* stream, std::size_t length, std::string& output, std::size_t step)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    std::size_t produced = 0;
    int err = Z_OK;
    while (err == Z_OK) {
        if (z.avail_in == 0) {
            z.avail_in = static_cast<uInt>(std::min(step, length));
            z.next_in = const_cast<unsigned char*>(stream);
            stream += z.avail_in;
            length -= z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(&output[0]) + produced;
        z.avail_out = static_cast<uInt>(std::min(step, output.size() - produced));
        const uInt before = z.avail_out;
        err = inflate(&z, Z_NO_FLUSH);
        produced += before - z.avail_out;
    }
    inflateEnd(&z);
    return err == Z_STREAM_END;
}

// zlib alone: every stream inflated from memory into memory, in one step
// (state.range(0) = 0) or in steps of that many bytes.
void InflateRaw(benchmark::State& state)
{
    Workbench& bench = Workbench::Get();
    CSelfExtractor directory(bench.archive);
    directory.ReadDirectory(bench.archive);
    const std::size_t step = state.range(0) ? static_cast<std::size_t>(state.range(0)) : SIZE_MAX;
    std::string output;
    for (auto _ : state) {
        for (int i = 0; i < directory.m_nCount; ++i) {
            const CArchiveEntry& entry = directory.m_entries[i];
            output.resize(static_cast<std::size_t>(entry.m_nSize) + 1);
            const auto* stream = reinterpret_cast<const unsigned char*>(bench.archiveBytes.data()) + entry.m_nOffset;
            if (!Inflate(stream, static_cast<std::size_t>(entry.m_nPackedSize), output, step))
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(output.data());
        }
    }
    CountBytes(state);
}

// What any extractor pays at least: every stream inflated from memory in one
// step (state.range(0) = 0) or in steps of that many bytes, each file then
// written whole into an empty folder.
void InflateAndWriteRaw(benchmark::State& state)
{
    Workbench& bench = Workbench::Get();
    CSelfExtractor directory(bench.archive);
    directory.ReadDirectory(bench.archive);
    const std::size_t step = state.range(0) ? static_cast<std::size_t>(state.range(0)) : SIZE_MAX;
    std::string output;
    for (auto _ : state) {
        for (int i = 0; i < directory.m_nCount; ++i) {
            const CArchiveEntry& entry = directory.m_entries[i];
            output.resize(static_cast<std::size_t>(entry.m_nSize) + 1);
            const auto* stream = reinterpret_cast<const unsigned char*>(bench.archiveBytes.data()) + entry.m_nOffset;
            if (!Inflate(stream, static_cast<std::size_t>(entry.m_nPackedSize), output, step))
                state.SkipWithError("inflate failed");
            CFile out;
            if (!out.Open(bench.extractFolder + "/" + entry.m_strName, CFile::modeCreate | CFile::modeWrite))
                state.SkipWithError("cannot write");
            out.Write(output.data(), static_cast<unsigned>(entry.m_nSize));
        }
        state.PauseTiming();
        fs::remove_all(bench.extractFolder);
        fs::create_directories(bench.extractFolder);
        state.ResumeTiming();
    }
    CountBytes(state);
}

// The engine's single-threaded PackFiles, source files to an archive file.
void PackEngine(benchmark::State& state)
{
    Workbench& bench = Workbench::Get();
    auto builder = Builder(bench.sources);
    for (auto _ : state) {
        CFile out;
        if (!out.Open(bench.packOutput, CFile::modeCreate | CFile::modeWrite) ||
            builder->PackFiles(out, nullptr, nullptr) != SFX_PACKED)
            state.SkipWithError("packing failed");
    }
    CountBytes(state);
}

// The parallel packer with state.range(0) workers; the argument order picks
// the payload in name order (0) or with the largest file last (1).
void PackParallel(benchmark::State& state)
{
    Workbench& bench = Workbench::Get();
    auto builder = Builder(state.range(1) ? bench.largestLast : bench.sources);
    ParallelPacker::Limits limits;
    limits.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        CFile out;
        if (!out.Open(bench.packOutput, CFile::modeCreate | CFile::modeWrite) ||
            ParallelPacker(*builder, limits).PackFiles(out, nullptr, nullptr) != SFX_PACKED)
            state.SkipWithError("packing failed");
    }
    CountBytes(state);
}

// zlib alone: each file deflated at level 6 from memory into memory.
void DeflateRaw(benchmark::State& state)
{
    Workbench& bench = Workbench::Get();
    std::string output;
    for (auto _ : state) {
        for (const std::string& content : bench.contents) {
            uLongf length = compressBound(static_cast<uLong>(content.size()));
            output.resize(length);
            if (compress2(reinterpret_cast<Bytef*>(&output[0]), &length,
                          reinterpret_cast<const Bytef*>(content.data()),
                          static_cast<uLong>(content.size()), 6) != Z_OK)
                state.SkipWithError("deflate failed");
            benchmark::DoNotOptimize(output.data());
        }
    }
    CountBytes(state);
}

}  // namespace

BENCHMARK(ExtractEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InflateRaw)->ArgName("step")->Arg(0)->Arg(SFX_BUFFER_SIZE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InflateAndWriteRaw)->ArgName("step")->Arg(0)->Arg(SFX_BUFFER_SIZE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PackEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PackParallel)
    ->ArgsProduct({{2}, {0, 1}})
    ->ArgNames({"threads", "largest_last"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DeflateRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

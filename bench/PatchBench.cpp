// In-process figures of binary patches on pairs of versions: making the
// patches (MakePatch, memory to memory) and applying them (ApplyPatchFile,
// the old file and the patch read from disk, the new file written to disk),
// both in bytes of new file per second.
//
// Each pair is a folder under SFX_BENCH_PATCH_CORPUS with the subfolders old
// and new (scripts/bench.sh lays them out in build/bench/corpus); a file of
// new is measured when old has a file of its name with other bytes. Without
// SFX_BENCH_PATCH_CORPUS one pair is made up in a temporary folder, so that
// the program also runs alone. Each benchmark is named after its pair:
// MakePatch/PAIR and ApplyPatch/PAIR.
//
// With SFX_BENCH_FLEET_CORPUS (a folder of releases, each a subfolder, and
// the file "releases" naming them oldest first), also the chain of patches
// from the oldest release through every later one to the newest, as a patch
// installer applies it to a desktop that many releases back: each changed
// file's patches from each release to the next in one entry, applied with
// ApplyPatchChain (entry, old file and every step's file on disk), in bytes
// of the newest file per second: ApplyChain/STEPS.
#include "patch/PatchApplier.h"
#include "patch/PatchMaker.h"
#include "patch/PatchSet.h"
#include "patch/Sha256.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// One file of a pair: both versions in memory, and where its patch and the
// file the patch makes go.
struct PatchedFile {
    fs::path oldPath;
    Bytes oldBytes, newBytes;
    fs::path patchPath, outputPath;
};

struct Pair {
    std::string name;
    std::vector<PatchedFile> files;
    int64_t newBytes = 0;
};

// A made-up pair for a run without a corpus: 4 MiB of words from a small
// vocabulary, as compressible as text or code, and a new version with a
// changed value every 4 KiB and a 1 KiB insertion every 256 KiB.
void MakeUpPair(const fs::path& folder)
{
    static const char* const kWords[] = {"mov ", "call ", "push ", "ret\n", "jmp ", "eax", "ebx, ", "[esp+8]",
                                         "0x40", "lea ", "test ", "\0\0\0\0", "\xff\x15", "cmp ", "add ", "sub "};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::string old;
    while (old.size() < (4u << 20)) {
        const char* word = kWords[(next() >> 16) % 16];
        old.append(word, word[0] ? std::char_traits<char>::length(word) : 4);
    }
    std::string changed;
    for (std::size_t at = 0; at < old.size(); at += 4096) {
        std::string piece = old.substr(at, 4096);
        piece[piece.size() / 2] = static_cast<char>(piece[piece.size() / 2] + 1);
        changed += piece;
        if (at % (256u << 10) == 0)
            for (int i = 0; i < 1024; ++i) changed += static_cast<char>(next() >> 24);
    }
    fs::create_directories(folder / "old");
    fs::create_directories(folder / "new");
    WriteAll(folder / "old" / "program.bin", Bytes(old.begin(), old.end()));
    WriteAll(folder / "new" / "program.bin", Bytes(changed.begin(), changed.end()));
}

// The pairs, their patches written once, and each patch checked by applying
// it once: made when the program starts.
class Workbench {
public:
    Workbench() : m_work(fs::temp_directory_path() / ("sfx-patch-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_work);
        const char* corpus = std::getenv("SFX_BENCH_PATCH_CORPUS");
        fs::path root = corpus ? fs::path(corpus) : m_work / "made-up";
        if (!corpus) MakeUpPair(root / "made-up");
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(root))
            if (fs::is_directory(entry.path() / "old") && fs::is_directory(entry.path() / "new"))
                folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        for (const fs::path& folder : folders) Load(folder);
        if (pairs.empty()) throw std::runtime_error("no pair of folders old and new under " + root.string());
    }
    ~Workbench()
    {
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
    }
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    std::vector<Pair> pairs;

private:
    void Load(const fs::path& folder)
    {
        Pair pair;
        pair.name = folder.filename().string();
        const fs::path work = m_work / pair.name;
        fs::create_directories(work);
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder / "new"))
            if (entry.is_regular_file()) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        for (const fs::path& name : names) {
            const fs::path oldPath = folder / "old" / name;
            if (!fs::is_regular_file(oldPath)) continue;
            PatchedFile file{oldPath, ReadAll(oldPath), ReadAll(folder / "new" / name),
                             work / (name.string() + ".patch"), work / name};
            if (file.oldBytes == file.newBytes) continue;
            WriteAll(file.patchPath, MakePatch(file.oldBytes.data(), file.oldBytes.size(),
                                               file.newBytes.data(), file.newBytes.size()));
            const PatchResult result = ApplyPatchFile(file.patchPath.string(), file.oldPath.string(),
                                                      file.outputPath.string());
            if (result != PatchResult::Applied || ReadAll(file.outputPath) != file.newBytes)
                throw std::runtime_error(pair.name + "/" + name.string() + ": the patch does not give the new file (" +
                                         PatchResultText(result) + ")");
            pair.newBytes += static_cast<int64_t>(file.newBytes.size());
            pair.files.push_back(std::move(file));
        }
        if (!pair.files.empty()) pairs.push_back(std::move(pair));
    }

    fs::path m_work;
};

// One file of the fleet: its oldest content and the entry of the patches
// from each release to the next; the chain from the oldest to the newest.
struct ChainedFile {
    fs::path oldest, entry, output;
    PatchSet set;
    unsigned char chain[kMaxEntryPatches] = {};
    int steps = 0;
};

struct Fleet {
    std::vector<ChainedFile> files;
    int64_t newBytes = 0;
    int steps = 0;
};

Sha256Digest DigestOf(const Bytes& bytes)
{
    CSha256 hash;
    hash.Update(bytes.data(), bytes.size());
    Sha256Digest digest;
    if (!hash.Final(digest)) throw std::runtime_error("no SHA-256");
    return digest;
}

// The fleet's chains, each checked by applying it once.
void LoadFleet(const fs::path& corpus, const fs::path& work, Fleet& fleet)
{
    std::vector<std::string> releases;
    std::ifstream list(corpus / "releases");
    for (std::string release; std::getline(list, release);)
        if (!release.empty()) releases.push_back(release);
    if (releases.size() < 2) throw std::runtime_error("fewer than two releases in " + (corpus / "releases").string());
    fleet.steps = static_cast<int>(releases.size()) - 1;
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(corpus / releases.back())) {
        const fs::path name = entry.path().filename();
        std::vector<Bytes> contents;
        for (const std::string& release : releases) contents.push_back(ReadAll(corpus / release / name));
        std::vector<std::vector<unsigned char>> patches;
        for (std::size_t r = 0; r + 1 < contents.size(); ++r)
            if (contents[r] != contents[r + 1])
                patches.push_back(MakePatch(contents[r].data(), contents[r].size(), contents[r + 1].data(),
                                            contents[r + 1].size()));
        if (patches.empty()) continue;
        ChainedFile file;
        file.oldest = corpus / releases.front() / name;
        file.entry = work / (name.string() + ".entry");
        file.output = work / name;
        WriteAll(file.entry, MakePatchEntry(patches));
        CFile in;
        if (!in.Open(file.entry.string(), CFile::modeRead) || ReadPatchSet(in, file.set) != PatchResult::Applied)
            throw std::runtime_error(name.string() + ": its entry cannot be read");
        const Bytes& newest = contents.back();
        file.steps = FindPatchChain(file.set, contents.front().size(), DigestOf(contents.front()), newest.size(),
                                    DigestOf(newest), file.chain);
        if (file.steps <= 0 ||
            ApplyPatchChain(in, file.set, file.chain, file.steps, file.oldest.string(), file.output.string()) !=
                PatchResult::Applied ||
            ReadAll(file.output) != newest)
            throw std::runtime_error(name.string() + ": the chain does not give the newest file");
        fleet.newBytes += static_cast<int64_t>(newest.size());
        fleet.files.push_back(std::move(file));
    }
}

void ApplyChains(benchmark::State& state, const Fleet* fleet)
{
    for (auto _ : state) {
        for (const ChainedFile& file : fleet->files) {
            CFile in;
            const PatchResult result = in.Open(file.entry.string(), CFile::modeRead)
                                           ? ApplyPatchChain(in, file.set, file.chain, file.steps,
                                                             file.oldest.string(), file.output.string())
                                           : PatchResult::ReadError;
            if (result != PatchResult::Applied) {
                state.SkipWithError(PatchResultText(result));
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * fleet->newBytes);
    state.counters["files"] = static_cast<double>(fleet->files.size());
    state.counters["steps"] = static_cast<double>(fleet->steps);
}

void MakePatches(benchmark::State& state, const Pair* pair)
{
    std::size_t patchBytes = 0;
    for (auto _ : state) {
        patchBytes = 0;
        for (const PatchedFile& file : pair->files) {
            const Bytes patch =
                MakePatch(file.oldBytes.data(), file.oldBytes.size(), file.newBytes.data(), file.newBytes.size());
            patchBytes += patch.size();
            benchmark::DoNotOptimize(patch.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * pair->newBytes);
    state.counters["files"] = static_cast<double>(pair->files.size());
    state.counters["patch_bytes"] = static_cast<double>(patchBytes);
}

void ApplyPatches(benchmark::State& state, const Pair* pair)
{
    for (auto _ : state) {
        for (const PatchedFile& file : pair->files) {
            const PatchResult result = ApplyPatchFile(file.patchPath.string(), file.oldPath.string(),
                                                      file.outputPath.string());
            if (result != PatchResult::Applied) {
                state.SkipWithError(PatchResultText(result));
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * pair->newBytes);
    state.counters["files"] = static_cast<double>(pair->files.size());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        Workbench bench;
        Fleet fleet;
        const fs::path chainWork = fs::temp_directory_path() / ("sfx-chain-bench-" + std::to_string(::getpid()));
        if (const char* corpus = std::getenv("SFX_BENCH_FLEET_CORPUS")) {
            LoadFleet(corpus, chainWork, fleet);
            benchmark::RegisterBenchmark(("ApplyChain/" + std::to_string(fleet.steps)).c_str(), ApplyChains, &fleet)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const Pair& pair : bench.pairs) {
            benchmark::RegisterBenchmark(("MakePatch/" + pair.name).c_str(), MakePatches, &pair)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("ApplyPatch/" + pair.name).c_str(), ApplyPatches, &pair)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        std::error_code ignored;
        fs::remove_all(chainWork, ignored);
    } catch (const std::exception& error) {
        std::cerr << "patch_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

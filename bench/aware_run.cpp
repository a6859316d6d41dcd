// Executable-aware patches one at a time, for the benchmark's figures measured
// from outside (time, peak memory) and its table of sizes:
//
//   aware_run make OLD NEW PATCH     writes the aware patch (status 3 when
//                                    the files get none: not PE images)
//   aware_run apply PATCH OLD NEW    applies it (status 1 when it fails)
//   aware_run plain OLD NEW PATCH    writes the plain patch, for comparison
//   aware_run time OLD NEW RUNS      prints the median seconds of making the
//                                    aware patch in process and of applying it
//   aware_run rest                   does nothing: the program's own memory,
//                                    which a making run's peak is compared with
//   aware_run hash                   starts SHA-256 and hashes nothing: what an
//                                    applying run's peak is compared with (the
//                                    installer hashes with the system's own)
//   aware_run sizes OLD NEW          prints one line of figures: the plain
//                                    patch's size, the aware one's, what
//                                    making it found, and whether both
//                                    applied back give the new file
#include "patch/AwarePatchApplier.h"
#include "patch/AwarePatchMaker.h"
#include "patch/PatchApplier.h"
#include "patch/PatchMaker.h"
#include "patch/Sha256.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    if (!in || !in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        std::fprintf(stderr, "aware_run: cannot read %s\n", path);
        std::exit(2);
    }
    return bytes;
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "aware_run: cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// True when the patch in patchPath turns oldPath into exactly newBytes.
template <class Apply>
bool AppliesBack(Apply apply, const std::string& patchPath, const char* oldPath, const Bytes& newBytes,
                 const std::string& outputPath)
{
    if (apply(patchPath.c_str(), oldPath, outputPath.c_str()) != PatchResult::Applied) return false;
    const bool same = ReadAll(outputPath.c_str()) == newBytes;
    fs::remove(outputPath);
    return same;
}

int Sizes(const char* oldPath, const char* newPath)
{
    const Bytes oldBytes = ReadAll(oldPath), newBytes = ReadAll(newPath);
    const std::string scratch = (fs::temp_directory_path() / ("aware_run_" + std::to_string(getpid()))).string();
    const Bytes plain = MakePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size());
    WriteAll(scratch + ".plain", plain);
    const bool plainBack =
        AppliesBack([](const char* p, const char* o, const char* n) { return ApplyPatchFile(p, o, n); },
                    scratch + ".plain", oldPath, newBytes, scratch + ".out");
    AwarePatchStats stats;
    const auto start = std::chrono::steady_clock::now();
    const Bytes aware = MakeAwarePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(), &stats);
    const double making = Seconds(start);
    bool awareBack = false;
    double applying = 0;
    if (!aware.empty()) {
        WriteAll(scratch + ".aware", aware);
        const auto applyStart = std::chrono::steady_clock::now();
        awareBack =
            AppliesBack([](const char* p, const char* o, const char* n) { return ApplyAwarePatchFile(p, o, n); },
                        scratch + ".aware", oldPath, newBytes, scratch + ".out");
        applying = Seconds(applyStart);
    }
    fs::remove(scratch + ".plain");
    fs::remove(scratch + ".aware");
    std::printf(
        "plain %zu aware %zu back %d %d make %.3f s apply %.3f s refs %zu %zu labels %zu predicted %zu "
        "excluded %zu corrected %zu added %zu relabelled %zu refstream %zu\n",
        plain.size(), aware.size(), plainBack, awareBack, making, applying, stats.oldReferences, stats.newReferences,
        stats.labels, stats.predicted, stats.excluded, stats.corrected, stats.added, stats.relabelled,
        stats.referenceStream);
    return plainBack && (aware.empty() || awareBack) ? 0 : 1;
}

// Prints the median in-process seconds of runs makings of the aware patch
// from oldPath to newPath (memory to memory) and of runs applications of it
// (ApplyAwarePatchFile: the old file and the patch read, the new file written).
int Time(const char* oldPath, const char* newPath, int runs)
{
    const Bytes oldBytes = ReadAll(oldPath), newBytes = ReadAll(newPath);
    const std::string scratch = (fs::temp_directory_path() / ("aware_run_" + std::to_string(getpid()))).string();
    std::vector<double> making, applying;
    Bytes patch;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        patch = MakeAwarePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size());
        making.push_back(Seconds(start));
    }
    if (patch.empty()) return 3;
    WriteAll(scratch + ".aware", patch);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const PatchResult result = ApplyAwarePatchFile(scratch + ".aware", oldPath, scratch + ".out");
        applying.push_back(Seconds(start));
        if (result != PatchResult::Applied) return 1;
    }
    const bool same = ReadAll((scratch + ".out").c_str()) == newBytes;
    fs::remove(scratch + ".aware");
    fs::remove(scratch + ".out");
    std::sort(making.begin(), making.end());
    std::sort(applying.begin(), applying.end());
    std::printf("%.6f %.6f\n", making[making.size() / 2], applying[applying.size() / 2]);
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Large buffers go back to the system when freed, as in sfxpack.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (argc == 2 && std::strcmp(argv[1], "rest") == 0) return 0;
    if (argc == 2 && std::strcmp(argv[1], "hash") == 0) {
        CSha256 hash;
        Sha256Digest digest;
        return hash.Final(digest) ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        const Bytes oldBytes = ReadAll(argv[2]), newBytes = ReadAll(argv[3]);
        const Bytes patch = MakeAwarePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size());
        if (patch.empty()) return 3;
        WriteAll(argv[4], patch);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "plain") == 0) {
        const Bytes oldBytes = ReadAll(argv[2]), newBytes = ReadAll(argv[3]);
        WriteAll(argv[4], MakePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size()));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "apply") == 0)
        return ApplyAwarePatchFile(argv[2], argv[3], argv[4]) == PatchResult::Applied ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "sizes") == 0) return Sizes(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "time") == 0) return Time(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(
        stderr,
        "usage: aware_run make OLD NEW PATCH | apply PATCH OLD NEW | plain OLD NEW PATCH | sizes OLD NEW | rest\n");
    return 2;
}

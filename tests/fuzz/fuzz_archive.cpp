// Feeds arbitrary files to the directory reader and the extractor. Besides
// the sanitizers' checks, every file written must land inside the output
// folder, and a successful run must write exactly the declared files.
#include "archive/SelfExtractor.h"
#include "framework/File.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

static fs::path g_root;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = fs::temp_directory_path() / ("sfx_fuzz_" + std::to_string(getpid()));
    fs::create_directories(g_root / "jail" / "out");
    std::atexit([] { fs::remove_all(g_root); });
    return 0;
}

static std::size_t CountFiles(const fs::path& folder)
{
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        ++count;
    return count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path archive = g_root / "archive.exe";
    const fs::path jail = g_root / "jail";
    const fs::path out = jail / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    CSelfExtractor engine(archive.string());
    const int read = engine.ReadDirectory(archive.string());
    if (read != SFX_OK && engine.m_nCount != 0) std::abort();
    if (engine.m_nCount < 0 || engine.m_nCount > SFX_MAX_FILES) std::abort();

    const int result = engine.ExtractAll(out.string(), nullptr, nullptr);

    // Nothing may appear beside the output folder.
    if (CountFiles(jail) != 1 + CountFiles(out)) std::abort();
    if (result == SFX_OK && CountFiles(out) > static_cast<std::size_t>(engine.m_nCount)) std::abort();
    for (const auto& entry : fs::directory_iterator(out)) fs::remove_all(entry.path());
    return 0;
}

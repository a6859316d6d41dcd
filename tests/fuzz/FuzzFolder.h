// The patch fuzzers' folder: made once per process, removed at its exit,
// holding the old file that patches apply to, and the check of what one
// application leaves in it.
#pragma once

#include "patch/PatchApplier.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A fresh folder named prefix and the process id under the temporary folder,
// with old as its file old.bin.
inline std::filesystem::path MakeFuzzFolder(const std::string& prefix, const std::string& old)
{
    static std::filesystem::path folder;
    folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] { std::filesystem::remove_all(folder); });
    std::ofstream(folder / "old.bin", std::ios::binary).write(old.data(), static_cast<std::streamsize>(old.size()));
    return folder;
}

// Aborts unless an application that failed left no newFile and one that
// applied left it with newSize bytes (removed here), and nothing but the old
// file and the patch stands beside it in folder.
inline void CheckWhatIsLeft(const std::filesystem::path& folder, const std::filesystem::path& newFile,
                            PatchResult result, uint64_t newSize)
{
    if (result == PatchResult::Applied) {
        if (std::filesystem::file_size(newFile) != newSize) std::abort();
        std::filesystem::remove(newFile);
    } else if (std::filesystem::exists(newFile)) {
        std::abort();
    }
    if (std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()) != 2)
        std::abort();
}

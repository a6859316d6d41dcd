/*
 * Tries random names until one makes a new folder, 16 times at most.
 */
#include "TemporaryFolder.h"

#include <random>
#include <system_error>

namespace fs = std::filesystem;

fs::path MakeTemporaryFolder(const std::string& prefix)
{
    std::error_code ec;
    const fs::path parent = fs::temp_directory_path(ec);
    if (ec) return {};
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path folder = parent / (prefix + std::to_string(random()));
        // Gives false for a folder that already exists, so only a new one is returned.
        if (fs::create_directory(folder, ec)) return folder;
    }
    return {};
}

// Writes seed patches for the patch fuzzer into the folder given: patches
// made from its old file to new files of several kinds.
#include "PatchFuzzOld.h"
#include "patch/PatchMaker.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string old = PatchFuzzOldFile();
    std::string changed = old;
    for (std::size_t i = 0; i < changed.size(); i += 97) changed[i] = static_cast<char>(changed[i] + 3);
    const std::vector<std::string> newFiles = {
        old,
        "",
        old.substr(0, 1000) + "inserted bytes" + old.substr(1000),
        old.substr(2000) + old.substr(0, 2000),
        changed,
        std::string(300, '\0') + "new",
    };
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
        const auto* oldBytes = reinterpret_cast<const unsigned char*>(old.data());
        const auto* newBytes = reinterpret_cast<const unsigned char*>(newFiles[i].data());
        const std::vector<unsigned char> patch = MakePatch(oldBytes, old.size(), newBytes, newFiles[i].size());
        std::ofstream(std::string(argv[1]) + "/patch" + std::to_string(i) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
    }
    return 0;
}

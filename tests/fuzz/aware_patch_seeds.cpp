// Writes seed patches for the aware patch fuzzer into the folder given:
// aware patches from its old file (the synthetic 64-bit release 1) to the
// next release, to itself, and to releases with changed bytes.
#include "patch/AwarePatchMaker.h"
#include "support/SyntheticImage.h"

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
    const std::string old = sfxtest::SyntheticRelease(true, 1), next = sfxtest::SyntheticRelease(true, 2);
    std::string changed = next;
    for (std::size_t i = 0x400; i < changed.size(); i += 331) changed[i] = static_cast<char>(changed[i] ^ 0x21);
    const std::vector<std::string> newFiles = {next, old, changed,
                                               next.substr(0, next.size() / 2) + old.substr(old.size() / 2)};
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
        const std::vector<unsigned char> patch =
            MakeAwarePatch(reinterpret_cast<const unsigned char*>(old.data()), old.size(),
                           reinterpret_cast<const unsigned char*>(newFiles[i].data()), newFiles[i].size());
        if (patch.empty()) continue;  // not an image: no aware patch
        std::ofstream(std::string(argv[1]) + "/aware" + std::to_string(i) + ".bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
    }
    return 0;
}

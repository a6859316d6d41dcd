// Writes seed patches for the patch fuzzer into the folder given: patches
// made from its old file to new files of several kinds. With a second
// folder, seeds for the release fuzzer there too: a manifest and patch
// entries of one and of two patches, each behind the byte that chooses its
// kind.
#include "PatchFuzzOld.h"
#include "patch/PatchMaker.h"
#include "patch/ReleaseManifest.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Between(const std::string& oldFile, const std::string& newFile)
{
    return MakePatch(reinterpret_cast<const unsigned char*>(oldFile.data()), oldFile.size(),
                     reinterpret_cast<const unsigned char*>(newFile.data()), newFile.size());
}

void Write(const std::string& path, const std::string& lead, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [RELEASE-FOLDER]\n", argv[0]);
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
    std::vector<std::vector<unsigned char>> patches;
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
        patches.push_back(Between(old, newFiles[i]));
        Write(std::string(argv[1]) + "/patch" + std::to_string(i) + ".bin", "", patches.back());
    }
    if (argc == 2) return 0;
    const std::string release = argv[2];
    Write(release + "/entry1.bin", std::string(1, '\0'), patches[4]);
    Write(release + "/entry2.bin", std::string(1, '\0'), MakePatchEntry({patches[4], Between(changed, newFiles[2])}));
    ReleaseManifest manifest;
    manifest.release = "2";
    manifest.bases = {CString("0"), CString("1")};
    ManifestFile file;
    file.name = "Tool.dll";
    file.size = newFiles[2].size();
    file.patchCount = 2;
    file.patchBases[0] = 1;
    file.patchBases[1] = 2;
    manifest.files.push_back(file);
    Write(release + "/manifest.bin", std::string(1, '\1'), WriteManifest(manifest));
    return 0;
}

// Makes or applies one binary patch, for measuring one run from outside
// (scripts/bench.sh runs it under /usr/bin/time for its peak memory):
//
//   patch_run make OLD NEW PATCH    writes the patch from OLD to NEW
//   patch_run apply PATCH OLD NEW   writes NEW from OLD and PATCH
//   patch_run rest                  does nothing: the program's own memory,
//                                   which a run's peak is compared with
//   patch_run hash                  starts the platform's SHA-256 and hashes
//                                   nothing: what the hashing library costs
//                                   before the applier's first byte
//
// Prints nothing on success; a failure is told on stderr, with exit code 1.
#include "patch/PatchApplier.h"
#include "patch/PatchMaker.h"
#include "patch/Sha256.h"

#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "rest") == 0) return 0;
    if (argc == 2 && std::strcmp(argv[1], "hash") == 0) {
        CSha256 hash;
        Sha256Digest digest;
        return hash.Final(digest) ? 0 : 1;
    }
    if (argc != 5 || (std::strcmp(argv[1], "make") != 0 && std::strcmp(argv[1], "apply") != 0)) {
        std::cerr << "usage: patch_run make OLD NEW PATCH\n       patch_run apply PATCH OLD NEW\n"
                     "       patch_run rest\n       patch_run hash\n";
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "make") == 0) {
            if (MakePatchFile(argv[2], argv[3], argv[4])) return 0;
            std::cerr << "patch_run: cannot open " << argv[2] << ", " << argv[3] << " or " << argv[4] << '\n';
            return 1;
        }
        const PatchResult result = ApplyPatchFile(argv[2], argv[3], argv[4]);
        if (result == PatchResult::Applied) return 0;
        std::cerr << "patch_run: " << PatchResultText(result) << '\n';
    } catch (const std::exception& error) {
        std::cerr << "patch_run: " << error.what() << '\n';
    }
    return 1;
}

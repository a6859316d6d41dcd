// Writes seed inputs for the aware patch fuzzer into the folder given: aware
// patches from its old file (the synthetic 64-bit release 1) to the next
// release, to itself and to a release with changed bytes, each as it is
// (behind a 0) and as its header and unpacked streams (behind a 1; see
// fuzz_aware_patch.cpp), and the plain patch to the next release, which the
// same applier reads.
#include "patch/AwarePatchFormat.h"
#include "patch/AwarePatchMaker.h"
#include "patch/PatchMaker.h"
#include "support/SyntheticImage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The header of patch and its streams unpacked, each behind its length.
std::string Unpacked(const std::vector<unsigned char>& patch)
{
    AwarePatchHeader header;
    if (!ParseAwarePatchHeader(patch.data(), patch.size(), header)) return "";
    std::string out(reinterpret_cast<const char*>(patch.data()), kAwarePatchHeaderSize);
    std::size_t at = kAwarePatchHeaderSize;
    for (unsigned i = 0; i < kAwareStreamCount; ++i) {
        const uint64_t length = i == kReferenceStream ? header.referenceLength : header.plain.streamLength[i];
        std::string raw(65535, '\0');
        uLongf size = raw.size();
        if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &size, patch.data() + at, static_cast<uLong>(length)) != Z_OK)
            return "";
        out += static_cast<char>(size & 0xFF);
        out += static_cast<char>(size >> 8);
        out.append(raw, 0, size);
        at += length;
    }
    return out;
}

void Write(const std::string& path, char lead, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << lead << bytes;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string old = sfxtest::SyntheticRelease(true, 1), next = sfxtest::SyntheticRelease(true, 2);
    std::string changed = next;
    for (std::size_t i = 0x400; i < changed.size(); i += 331) changed[i] = static_cast<char>(changed[i] ^ 0x21);
    const std::vector<std::string> newFiles = {next, old, changed};
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
        const std::vector<unsigned char> patch =
            MakeAwarePatch(reinterpret_cast<const unsigned char*>(old.data()), old.size(),
                           reinterpret_cast<const unsigned char*>(newFiles[i].data()), newFiles[i].size());
        if (patch.empty()) return 1;
        const std::string folder = std::string(argv[1]) + "/aware" + std::to_string(i);
        Write(folder + ".bin", '\0', std::string(patch.begin(), patch.end()));
        const std::string unpacked = Unpacked(patch);
        if (!unpacked.empty()) Write(folder + "-unpacked.bin", '\1', unpacked);
    }
    const std::vector<unsigned char> plain = MakePatch(reinterpret_cast<const unsigned char*>(old.data()), old.size(),
                                                       reinterpret_cast<const unsigned char*>(next.data()), next.size());
    Write(std::string(argv[1]) + "/plain0.bin", '\0', std::string(plain.begin(), plain.end()));
    return 0;
}

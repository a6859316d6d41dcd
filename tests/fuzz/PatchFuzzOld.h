// The old file that the patch fuzzer applies patches to, and that its seed
// patches are made from: 4 KiB of text-like bytes, the same every run.
#pragma once

#include <string>

inline std::string PatchFuzzOldFile()
{
    static const char kWords[][8] = {"patch ", "old ", "new ", "file ", "\n", "0123 ", "\x01\x02 ", "MZ\x90 "};
    std::string text;
    unsigned state = 12345;
    while (text.size() < 4096) {
        state = state * 1103515245u + 12345u;
        text += kWords[(state >> 16) % 8];
    }
    text.resize(4096);
    return text;
}

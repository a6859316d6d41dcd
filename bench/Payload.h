// The benchmarks' payload: several MiB of the kinds of files an update
// carries, the same bytes on every run and machine.
//
//   Data_Table.bin      one large file of fixed-size records (5 MiB)
//   Help_1..4.txt       text (3 MiB in all)
//   Images_1..2.cab     already-compressed data (2 MiB in all)
//   item_000..199.ini   many small settings files (about 0.8 MiB in all)
#pragma once

#include <string>
#include <vector>

namespace sfxbench {

struct PayloadFile {
    std::string name;
    std::string bytes;
};

// The files in name order.
std::vector<PayloadFile> MakePayload();

// Writes the payload into folder (created when missing) and returns the
// files' paths in name order.
std::vector<std::string> WritePayload(const std::string& folder);

}  // namespace sfxbench

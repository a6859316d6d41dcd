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

// A payload in which many files repeat another's bytes, as in an update for
// several languages and program folders: 240 files, 35.6 MB, of which 82
// files (4.7 MB) are copies of another.
//
//   Data_Table.bin, Images_1..2.cab       records (6 MiB), compressed data
//   xx_Help.txt                           text in 12 languages (500 KiB each)
//   xx_License.txt, xx_Readme.txt         one licence, one readme, 12 times each
//   Module00..11.dll                      machine code (256 KiB to 1.9 MiB)
//   System_, System.4_, Tools_runtime0..7.dll   8 libraries, 3 times each
//   icon000..039.ico, tool000..019[_small].ico, doc000..024.ico
//                                         icons: 40 once, 20 twice, 1 25 times
//   item_000..059.ini                     settings files
std::vector<PayloadFile> MakeRepeatedPayload();

// Writes the payload (the repeated one when asked) into folder (created
// when missing) and returns the files' paths in name order.
std::vector<std::string> WritePayload(const std::string& folder, bool repeated = false);

}  // namespace sfxbench

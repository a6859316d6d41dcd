#include "Payload.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace sfxbench {
namespace {

const char* const kWords[] = {
    "the", "update", "installs", "product", "design", "files", "into", "folder", "of", "and",
    "version", "program", "a", "to", "is", "with", "when", "setting", "window", "pattern",
    "stitch", "colour", "thread", "needle", "frame", "hoop", "size", "each", "new", "for",
    "select", "menu", "click", "open", "save", "export", "import", "library", "catalogue", "page",
    "chapter", "example", "shows", "how", "you", "can", "change", "the", "default", "value"};

// Prose with the word frequencies of help text: short words often, long
// ones rarely, sentences and paragraphs of varying length.
std::string Text(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::geometric_distribution<int> pick(0.08);
    std::string text;
    int inSentence = 0;
    while (text.size() < length) {
        std::string word = kWords[std::min<int>(pick(random), std::size(kWords) - 1)];
        if (inSentence == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        if (random() % 37 == 0) text += " " + std::to_string(random() % 10000);
        if (++inSentence > 6 && random() % 5 == 0) {
            text += random() % 4 == 0 ? ".\r\n\r\n" : ". ";
            inSentence = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(length);
    return text;
}

// Data that a compressor has already been through: no redundancy left.
std::string Noise(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A table of 64-byte records: a counter, measurements from a small range, a
// name padded with zeros and flags.
std::string Records(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(length + 64);
    for (uint32_t id = 0; bytes.size() < length; ++id) {
        char record[64] = {};
        for (int i = 0; i < 4; ++i) record[i] = static_cast<char>(id >> (8 * i));
        for (int i = 4; i < 24; ++i) record[i] = static_cast<char>(random() % 16);
        const std::string name = kWords[random() % std::size(kWords)];
        std::copy(name.begin(), name.end(), record + 24);
        record[60] = static_cast<char>(random() % 3);
        bytes.append(record, sizeof record);
    }
    bytes.resize(length);
    return bytes;
}

std::string Settings(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    for (int section = 0; text.size() < length; ++section) {
        text += "[Section" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < 8; ++key)
            text += std::string(kWords[random() % std::size(kWords)]) + std::to_string(key) + "=" +
                    std::to_string(random() % 100000) + "\r\n";
    }
    text.resize(length);
    return text;
}

// Machine code as a compiler lays it out: a few hundred instruction
// patterns over and over with addresses and constants in them, functions
// padded to 16 bytes, then a table of names.
std::string Library(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> patterns(300);
    for (std::string& pattern : patterns) {
        pattern.resize(2 + random() % 6);
        for (char& c : pattern) c = static_cast<char>(random() % 64 < 40 ? 0x40 + random() % 64 : random());
    }
    std::geometric_distribution<int> pick(0.02);
    std::string bytes;
    const std::size_t code = length * 4 / 5;
    while (bytes.size() < code) {
        for (int instruction = 10 + random() % 60; instruction > 0; --instruction) {
            bytes += patterns[static_cast<std::size_t>(std::min<int>(pick(random), 299))];
            if (random() % 4 == 0)
                for (int i = 0; i < 4; ++i) bytes += static_cast<char>(i < 2 ? random() & 0xFF : 0);
        }
        bytes += '\xC3';
        bytes.append((16 - bytes.size() % 16) % 16, '\xCC');
    }
    while (bytes.size() < length) {
        bytes += std::string(kWords[random() % std::size(kWords)]) + "_" + kWords[random() % std::size(kWords)];
        bytes += '\0';
    }
    bytes.resize(length);
    return bytes;
}

// An icon: a small header, then pictures in a few colours with runs of one
// colour, as drawn icons are.
std::string Icon(std::size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes("\0\0\1\0", 4);
    const char palette[4][4] = {{0, 0, 0, 0}, {'\xFF', '\xFF', '\xFF', '\xFF'},
                                {static_cast<char>(random()), static_cast<char>(random()), static_cast<char>(random()), '\xFF'},
                                {static_cast<char>(random()), static_cast<char>(random()), static_cast<char>(random()), '\xFF'}};
    while (bytes.size() < length) {
        const char* colour = palette[random() % 4];
        for (unsigned run = 1 + random() % 24; run > 0; --run) bytes.append(colour, 4);
    }
    bytes.resize(length);
    return bytes;
}

std::string Numbered(const std::string& stem, int number, int width, const std::string& extension)
{
    std::string digits = std::to_string(number);
    digits.insert(0, static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0');
    return stem + digits + extension;
}

// Settings files item_000.ini and on, of 256 bytes to 8 KiB.
void AddSettings(std::vector<PayloadFile>& files, int count, unsigned seed)
{
    for (int i = 0; i < count; ++i) {
        const std::size_t length = 256 + (static_cast<std::size_t>(i) * 2654435761u) % (8 * 1024 - 256);
        files.push_back({Numbered("item_", i, 3, ".ini"), Settings(length, seed + static_cast<unsigned>(i))});
    }
}

std::vector<PayloadFile> InNameOrder(std::vector<PayloadFile> files)
{
    std::sort(files.begin(), files.end(),
              [](const PayloadFile& a, const PayloadFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace

std::vector<PayloadFile> MakePayload()
{
    const std::size_t MiB = 1024 * 1024;
    std::vector<PayloadFile> files;
    files.push_back({"Data_Table.bin", Records(5 * MiB, 1)});
    for (int i = 1; i <= 4; ++i) files.push_back({Numbered("Help_", i, 1, ".txt"), Text(3 * MiB / 4, 10 + i)});
    for (int i = 1; i <= 2; ++i) files.push_back({Numbered("Images_", i, 1, ".cab"), Noise(MiB, 20 + i)});
    AddSettings(files, 200, 100);
    return InNameOrder(std::move(files));
}

std::vector<PayloadFile> MakeRepeatedPayload()
{
    const std::size_t KiB = 1024, MiB = 1024 * KiB;
    const char* const languages[] = {"cs", "da", "de", "en", "es", "fi", "fr", "it", "ja", "nl", "pl", "sv"};
    const char* const folders[] = {"System", "System.4", "Tools"};
    std::vector<PayloadFile> files;
    files.push_back({"Data_Table.bin", Records(6 * MiB, 2)});
    for (int i = 0; i < 2; ++i) files.push_back({Numbered("Images_", i + 1, 1, ".cab"), Noise(MiB, 30 + i)});

    // Each language: its help, and the same licence and readme as every other.
    const std::string licence = Text(60 * KiB, 40), readme = Text(20 * KiB, 41);
    for (int i = 0; i < 12; ++i) {
        const std::string language = languages[i];
        files.push_back({language + "_Help.txt", Text(500 * KiB, 50 + i)});
        files.push_back({language + "_License.txt", licence});
        files.push_back({language + "_Readme.txt", readme});
    }
    // Libraries of the product's own, and eight runtime libraries that each
    // of three program folders carries.
    for (int i = 0; i < 12; ++i)
        files.push_back({Numbered("Module", i, 2, ".dll"), Library(256 * KiB + i * 150 * KiB, 70 + i)});
    for (int i = 0; i < 8; ++i) {
        const std::string runtime = Library(100 * KiB + i * 25 * KiB, 90 + i);
        for (const char* folder : folders) files.push_back({std::string(folder) + "_" + Numbered("runtime", i, 1, ".dll"), runtime});
    }
    // Icons: 40 of their own, 20 more drawn twice, one shared by 25 entries.
    for (int i = 0; i < 40; ++i) files.push_back({Numbered("icon", i, 3, ".ico"), Icon(4 * KiB + i * 900, 200 + i)});
    for (int i = 0; i < 20; ++i) {
        const std::string icon = Icon(6 * KiB + i * 1200, 300 + i);
        files.push_back({Numbered("tool", i, 3, ".ico"), icon});
        files.push_back({Numbered("tool", i, 3, "_small.ico"), icon});
    }
    const std::string document = Icon(16 * KiB, 400);
    for (int i = 0; i < 25; ++i) files.push_back({Numbered("doc", i, 3, ".ico"), document});
    AddSettings(files, 60, 500);
    return InNameOrder(std::move(files));
}

std::vector<std::string> WritePayload(const std::string& folder, bool repeated)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const PayloadFile& file : repeated ? MakeRepeatedPayload() : MakePayload()) {
        paths.push_back((std::filesystem::path(folder) / file.name).string());
        std::ofstream out(paths.back(), std::ios::binary | std::ios::trunc);
        out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + paths.back());
    }
    return paths;
}

}  // namespace sfxbench

// Real files for the tests: a fresh folder per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sfxtest {

using Bytes = std::string;  // file contents, any bytes

Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
// Deterministic content of the given length: text-like when compressible,
// otherwise pseudo-random bytes.
Bytes SampleBytes(std::size_t length, unsigned seed, bool compressible = true);

// A test fixture owning a fresh temporary folder.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder, and paths inside it, as the program writes them.
    std::string Folder() const { return m_folder.string(); }
    std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }
    std::filesystem::path m_folder;
};

#ifndef _WIN32
// While the object lives, a file of this process cannot grow past bytes: a
// write beyond fails with EFBIG (its signal ignored), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long m_before;
    void (*m_handler)(int);
};
#endif

}  // namespace sfxtest

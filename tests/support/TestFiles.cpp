#include "TestFiles.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace sfxtest {

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes SampleBytes(std::size_t length, unsigned seed, bool compressible)
{
    static const char* const words[] = {"update ", "product ", "folder ", "archive ", "stream\n"};
    std::mt19937 random(seed);
    Bytes bytes;
    bytes.reserve(length);
    while (bytes.size() < length) {
        if (compressible)
            bytes += words[random() % 5];
        else
            bytes += static_cast<char>(random() & 0xFF);
    }
    bytes.resize(length);
    return bytes;
}

void TempFolderTest::SetUp()
{
    static std::atomic<unsigned> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device entropy;
    m_folder = fs::temp_directory_path() /
               ("sfxtest_" + std::string(info->name()) + "_" + std::to_string(entropy()) + "_" +
                std::to_string(counter++));
    fs::create_directories(m_folder);
}

void TempFolderTest::TearDown()
{
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot read the file size limit");
    m_before = limit.rlim_cur;
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot set the file size limit");
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_before;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}
#endif

}  // namespace sfxtest

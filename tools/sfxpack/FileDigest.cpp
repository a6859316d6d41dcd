#include "FileDigest.h"

#include "framework/PathName.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

void Finish(CSha256& hash, FileDigest& digest)
{
    if (!hash.Final(digest.sha256)) throw std::runtime_error("SHA-256 is unavailable");
}

}  // namespace

bool DigestFile(const std::string& path, FileDigest& digest)
{
    std::ifstream in(FileSystemPath(path), std::ios::binary);
    if (!in) return false;
    CSha256 hash;
    std::vector<char> buffer(1 << 20);
    digest.size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto read = static_cast<std::size_t>(in.gcount());
        hash.Update(buffer.data(), read);
        digest.size += read;
    }
    if (in.bad()) return false;
    Finish(hash, digest);
    return true;
}

FileDigest DigestBytes(const unsigned char* data, std::size_t size)
{
    CSha256 hash;
    hash.Update(data, size);
    FileDigest digest;
    digest.size = size;
    Finish(hash, digest);
    return digest;
}

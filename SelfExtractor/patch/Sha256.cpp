// The platform-independent helpers around the digest.
#include "Sha256.h"

#include "framework/File.h"

#include <new>

bool Sha256OfFile(const CString& path, Sha256Digest& digest, uint64_t& size)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return false;
    CSha256 hash;
    const unsigned kChunk = 256 * 1024;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
    if (!buffer) return false;
    size = 0;
    while (const unsigned read = file.Read(buffer.get(), kChunk)) {
        hash.Update(buffer.get(), read);
        size += read;
    }
    return !file.GetError() && hash.Final(digest);
}

Sha256Text Sha256Hex(const Sha256Digest& digest)
{
    static const char kDigits[] = "0123456789abcdef";
    Sha256Text hex;
    char* at = hex.text;
    for (unsigned char byte : digest) {
        *at++ = kDigits[byte >> 4];
        *at++ = kDigits[byte & 15];
    }
    *at = '\0';
    return hex;
}

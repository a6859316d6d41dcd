// Bytes for the patch tests: patches, digests, zlib streams and
// variable-length integers made from the test files' byte strings.
#pragma once

#include "patch/Sha256.h"
#include "patch/Varint.h"
#include "support/TestFiles.h"

#include <initializer_list>
#include <zlib.h>

namespace sfxtest {

inline const unsigned char* BytesOf(const Bytes& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }
inline unsigned char* BytesOf(Bytes& bytes) { return reinterpret_cast<unsigned char*>(&bytes[0]); }

// The SHA-256 of bytes, through the platform's own cryptography.
inline Sha256Digest DigestOf(const Bytes& bytes)
{
    CSha256 hash;
    hash.Update(bytes.data(), bytes.size());
    Sha256Digest digest;
    EXPECT_TRUE(hash.Final(digest));
    return digest;
}

// raw as one zlib stream at level 9.
inline Bytes Deflated(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, BytesOf(raw),
                              static_cast<uLong>(raw.size()), 9));
    packed.resize(size);
    return packed;
}

// values as the patch streams' variable-length integers, one after another.
inline Bytes Varints(std::initializer_list<uint64_t> values)
{
    Bytes bytes;
    for (uint64_t value : values) {
        unsigned char varint[kMaxVarintSize];
        bytes.append(reinterpret_cast<const char*>(varint), PutVarint(value, varint));
    }
    return bytes;
}

}  // namespace sfxtest

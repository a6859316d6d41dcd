// The size and SHA-256 of a file, read in pieces: what a release manifest
// records of each file and what `check` compares an installed file with.
#pragma once

#include "patch/Sha256.h"

#include <cstdint>
#include <string>

struct FileDigest {
    uint64_t size = 0;
    Sha256Digest sha256{};

    bool operator==(const FileDigest& other) const { return size == other.size && sha256 == other.sha256; }
    bool operator!=(const FileDigest& other) const { return !(*this == other); }
};

// The digest of the file at path into digest. False when it cannot be read;
// throws std::runtime_error when SHA-256 is unavailable.
bool DigestFile(const std::string& path, FileDigest& digest);

// The digest of the size bytes at data; throws as DigestFile does.
FileDigest DigestBytes(const unsigned char* data, std::size_t size);

// SHA-256 digests through the platform's own cryptography: on Windows the
// system's CryptoAPI (advapi32.dll), elsewhere OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using Sha256Digest = std::array<unsigned char, 32>;

// One message's digest, fed in pieces.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    // Adds size bytes to the message.
    void Update(const void* data, std::size_t size);
    // Ends the message and writes its digest to digest. True; false when the
    // system's hashing could not be started or failed on any piece, and then
    // digest holds no digest. The object takes no more pieces afterwards.
    bool Final(Sha256Digest& digest);

private:
    // The platform's hashing objects, by their handles: the system's
    // cryptographic provider and hash on Windows, OpenSSL's context elsewhere.
    std::uintptr_t m_handles[2] = {};
    bool m_failed = false;
};

// A digest as 64 lowercase hexadecimal digits.
struct Sha256Text {
    char text[65];
    const char* c_str() const { return text; }
};
Sha256Text Sha256Hex(const Sha256Digest& digest);

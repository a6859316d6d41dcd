// SHA-256 through the system's cryptography (bcrypt.dll, from the system
// folder only).
#include "Sha256.h"

#include "framework/SystemDlls.h"

#include <algorithm>

struct CSha256::State {
    State()
    {
        ok = BCRYPT_SUCCESS(sysdll::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM,
                                                                nullptr, 0)) &&
             BCRYPT_SUCCESS(sysdll::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    }
    ~State()
    {
        if (hash) sysdll::BCryptDestroyHash(hash);
        if (algorithm) sysdll::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok;
};

CSha256::CSha256() : m_state(new State) { m_failed = !m_state->ok; }

CSha256::~CSha256() = default;

void CSha256::Update(const void* data, std::size_t size)
{
    // The system takes at most 4 GiB at once.
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    while (!m_failed && size != 0) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 0x80000000u));
        m_failed = !BCRYPT_SUCCESS(sysdll::BCryptHashData(m_state->hash, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
}

bool CSha256::Final(Sha256Digest& digest)
{
    const bool done = !m_failed && BCRYPT_SUCCESS(sysdll::BCryptFinishHash(
                                       m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    m_failed = true;
    return done;
}

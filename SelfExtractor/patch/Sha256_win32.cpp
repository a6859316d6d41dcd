// SHA-256 through the system's cryptography: the CryptoAPI of advapi32.dll,
// a known DLL that the program imports anyway, with the AES provider type,
// whose providers hash SHA-256.
#include "Sha256.h"

#include <windows.h>
#include <wincrypt.h>

// m_handles: the provider, then the hash.
CSha256::CSha256()
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    m_failed = !::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) ||
               !::CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
    m_handles[0] = provider;
    m_handles[1] = hash;
}

CSha256::~CSha256()
{
    if (m_handles[1]) ::CryptDestroyHash(m_handles[1]);
    if (m_handles[0]) ::CryptReleaseContext(m_handles[0], 0);
}

void CSha256::Update(const void* data, std::size_t size)
{
    auto* bytes = static_cast<const BYTE*>(data);
    if constexpr (sizeof size > sizeof(DWORD)) {
        // The system takes at most 4 GiB at once.
        for (; !m_failed && size > 0x80000000u; size -= 0x80000000u, bytes += 0x80000000u)
            m_failed = !::CryptHashData(m_handles[1], bytes, 0x80000000u, 0);
    }
    if (!m_failed && size != 0) m_failed = !::CryptHashData(m_handles[1], bytes, static_cast<DWORD>(size), 0);
}

bool CSha256::Final(Sha256Digest& digest)
{
    DWORD size = static_cast<DWORD>(digest.size());
    const bool done = !m_failed && ::CryptGetHashParam(m_handles[1], HP_HASHVAL, digest.data(), &size, 0) &&
                      size == digest.size();
    m_failed = true;
    return done;
}

// SHA-256 through OpenSSL's EVP interface.
#include "Sha256.h"

#include <openssl/evp.h>

// m_handles[0]: the context.
CSha256::CSha256()
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    m_handles[0] = reinterpret_cast<std::uintptr_t>(context);
    m_failed = !context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
}

CSha256::~CSha256() { EVP_MD_CTX_free(reinterpret_cast<EVP_MD_CTX*>(m_handles[0])); }

void CSha256::Update(const void* data, std::size_t size)
{
    if (!m_failed && size != 0) m_failed = EVP_DigestUpdate(reinterpret_cast<EVP_MD_CTX*>(m_handles[0]), data, size) != 1;
}

bool CSha256::Final(Sha256Digest& digest)
{
    unsigned length = 0;
    if (!m_failed) m_failed = EVP_DigestFinal_ex(reinterpret_cast<EVP_MD_CTX*>(m_handles[0]), digest.data(), &length) != 1;
    const bool done = !m_failed && length == digest.size();
    m_failed = true;
    return done;
}

// SHA-256 through OpenSSL's EVP interface.
#include "Sha256.h"

#include <openssl/evp.h>

namespace {

// m_handles[0]: the context.
EVP_MD_CTX* Context(const std::uintptr_t* handles) { return reinterpret_cast<EVP_MD_CTX*>(handles[0]); }

}  // namespace

CSha256::CSha256()
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    m_handles[0] = reinterpret_cast<std::uintptr_t>(context);
    m_failed = !context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
}

CSha256::~CSha256() { EVP_MD_CTX_free(Context(m_handles)); }

void CSha256::Update(const void* data, std::size_t size)
{
    if (!m_failed && size != 0) m_failed = EVP_DigestUpdate(Context(m_handles), data, size) != 1;
}

bool CSha256::Final(Sha256Digest& digest)
{
    unsigned length = 0;
    if (!m_failed) m_failed = EVP_DigestFinal_ex(Context(m_handles), digest.data(), &length) != 1;
    const bool done = !m_failed && length == digest.size();
    m_failed = true;
    return done;
}

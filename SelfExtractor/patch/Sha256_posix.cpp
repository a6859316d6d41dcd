// SHA-256 through OpenSSL's EVP interface.
#include "Sha256.h"

#include <openssl/evp.h>

struct CSha256::State {
    State() : context(EVP_MD_CTX_new()) {}
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    EVP_MD_CTX* context;
};

CSha256::CSha256() : m_state(new State)
{
    m_failed = !m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1;
}

CSha256::~CSha256() = default;

void CSha256::Update(const void* data, std::size_t size)
{
    if (!m_failed && size != 0) m_failed = EVP_DigestUpdate(m_state->context, data, size) != 1;
}

bool CSha256::Final(Sha256Digest& digest)
{
    unsigned length = 0;
    if (!m_failed) m_failed = EVP_DigestFinal_ex(m_state->context, digest.data(), &length) != 1;
    const bool done = !m_failed && length == digest.size();
    m_failed = true;
    return done;
}

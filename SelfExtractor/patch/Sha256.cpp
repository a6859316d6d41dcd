// The platform-independent helpers around the digest.
#include "Sha256.h"

// Kept out of line: an inlined copy costs more code than a call.
[[gnu::noinline]] Sha256Text Sha256Hex(const Sha256Digest& digest)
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

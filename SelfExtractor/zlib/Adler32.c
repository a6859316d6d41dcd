/* zlib's Adler-32 for the shipped installer's zlib (cmake/ZlibStub.cmake),
   written for size: one byte a turn where zlib's own unrolls sixteen (about
   600 bytes of code fewer). Inflate checks each stream with it, which costs
   little beside inflating. The same sums as zlib's adler32.c. */
#include "zlib.h"

/* The largest prime below 65536, and the most bytes that can be summed
   before the sums must be reduced: 255n(n + 1)/2 + (n + 1)(BASE - 1) stays
   below 2^32. */
#define BASE 65521U
#define NMAX 5552

uLong ZEXPORT adler32_z(uLong adler, const Bytef* buf, z_size_t len)
{
    /* 32 bits, as the installer's unsigned long is. */
    unsigned sum = adler & 0xffff;
    unsigned sum2 = (adler >> 16) & 0xffff;
    if (buf == Z_NULL) return 1L;
    while (len > 0) {
        z_size_t n = len < NMAX ? len : NMAX;
        len -= n;
        do {
            sum += *buf++;
            sum2 += sum;
        } while (--n);
        sum %= BASE;
        sum2 %= BASE;
    }
    return sum | ((uLong)sum2 << 16);
}

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len)
{
    return adler32_z(adler, buf, len);
}

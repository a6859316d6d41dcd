/* zlib's CRC-32 for the shipped installer's zlib (cmake/ZlibStub.cmake),
   written for size: a byte a turn from one table of 256 entries, as zlib's
   own does when built so, but the table is made when the program starts,
   before it has a second thread, where zlib's makes it on first use behind
   a lock-free once (about 300 bytes of code fewer). The undo journal sums
   its records and the files it places with it. The same sums as zlib's
   crc32.c. */
#include "zlib.h"

/* 32 bits, as the installer's unsigned long is. */
static unsigned table[256];

__attribute__((constructor)) static void MakeTable(void)
{
    for (unsigned n = 0; n < 256; n++) {
        unsigned c = n;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xedb88320 : c >> 1;
        table[n] = c;
    }
}

uLong ZEXPORT crc32_z(uLong crc, const Bytef* buf, z_size_t len)
{
    if (buf == Z_NULL) return 0;
    unsigned c = ~(unsigned)crc;
    while (len--) c = table[(c ^ *buf++) & 0xff] ^ (c >> 8);
    return ~c;
}

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len)
{
    return crc32_z(crc, buf, len);
}

// The packer's strongest compression: a whole file (or one stream of a
// patch), held in memory, deflated by libdeflate at its highest level (12)
// into one zlib stream (RFC 1950), which the installer's inflate reads like
// any other. Slower than zlib and smaller: it searches the whole file for the
// best matches.
#pragma once

#include <cstddef>
#include <vector>

struct libdeflate_compressor;

class WholeFileDeflater {
public:
    WholeFileDeflater();
    ~WholeFileDeflater();
    WholeFileDeflater(const WholeFileDeflater&) = delete;
    WholeFileDeflater& operator=(const WholeFileDeflater&) = delete;

    // Replaces stream with the zlib stream of the size bytes at data. Throws
    // std::bad_alloc when memory runs out, for the compressor or the stream.
    void Deflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& stream);

private:
    libdeflate_compressor* m_compressor;
};

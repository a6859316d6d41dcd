#include "WholeFileDeflater.h"

#include <libdeflate.h>

#include <new>

namespace {
const int kStrongestLevel = 12;
}

WholeFileDeflater::WholeFileDeflater() : m_compressor(libdeflate_alloc_compressor(kStrongestLevel)) {}

WholeFileDeflater::~WholeFileDeflater() { libdeflate_free_compressor(m_compressor); }

void WholeFileDeflater::Deflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& stream)
{
    if (!m_compressor) throw std::bad_alloc();  // its state could not be allocated
    stream.resize(libdeflate_zlib_compress_bound(m_compressor, size));
    // The bound always suffices, so the result is never 0.
    stream.resize(libdeflate_zlib_compress(m_compressor, data, size, stream.data(), stream.size()));
}

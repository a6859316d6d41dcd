#include "PatchWriter.h"

#include <algorithm>
#include <new>

CDeflatedStream::CDeflatedStream() : m_buffer(new unsigned char[kBufferSize])
{
    if (deflateInit(&m_zip, Z_BEST_COMPRESSION) != Z_OK) throw std::bad_alloc();
}

CDeflatedStream::~CDeflatedStream() { deflateEnd(&m_zip); }

void CDeflatedStream::Put(const unsigned char* bytes, std::size_t count)
{
    while (count != 0) {
        if (m_used == kBufferSize) Deflate(Z_NO_FLUSH);
        const std::size_t take = std::min<std::size_t>(count, kBufferSize - m_used);
        std::copy(bytes, bytes + take, m_buffer.get() + m_used);
        m_used += take;
        bytes += take;
        count -= take;
    }
}

void CDeflatedStream::PutVarint(uint64_t value)
{
    unsigned char bytes[kMaxVarintSize];
    const unsigned count = ::PutVarint(value, bytes);
    Put(bytes, count);
}

const std::vector<unsigned char>& CDeflatedStream::Finish()
{
    Deflate(Z_FINISH);
    return m_packed;
}

// Compresses the buffer's bytes onto the packed ones; with Z_FINISH to the
// stream's end.
void CDeflatedStream::Deflate(int flush)
{
    m_zip.next_in = m_buffer.get();
    m_zip.avail_in = static_cast<uInt>(m_used);
    int result;
    do {
        const std::size_t had = m_packed.size();
        const std::size_t room = deflateBound(&m_zip, m_zip.avail_in) + 64;
        m_packed.resize(had + room);
        m_zip.next_out = m_packed.data() + had;
        m_zip.avail_out = static_cast<uInt>(room);
        result = deflate(&m_zip, flush);
        m_packed.resize(had + room - m_zip.avail_out);
    } while (m_zip.avail_in != 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    m_used = 0;
}

CPatchWriter::CPatchWriter(const unsigned char* oldData, const unsigned char* newData)
    : m_old(oldData), m_new(newData)
{
}

void CPatchWriter::Step(const DiffStep& step)
{
    CDeflatedStream& control = m_streams[kControlStream];
    control.PutVarint(step.add);
    control.PutVarint(step.copy);
    control.PutVarint(ZigzagEncode(step.seek));

    CDeflatedStream& runs = m_streams[kZeroRunStream];
    CDeflatedStream& differences = m_streams[kDiffByteStream];
    const unsigned char* oldBytes = m_old + step.oldAt;
    const unsigned char* newBytes = m_new + step.newAt;
    for (std::size_t i = 0; i < step.add; ++i) {
        const auto difference = static_cast<unsigned char>(newBytes[i] - oldBytes[i]);
        if (difference == 0) {
            ++m_zeros;
            continue;
        }
        runs.PutVarint(m_zeros);
        differences.Put(difference);
        m_zeros = 0;
    }
    m_streams[kExtraStream].Put(newBytes + step.add, step.copy);
}

std::vector<unsigned char> CPatchWriter::Finish(PatchHeader header)
{
    if (m_zeros != 0) m_streams[kZeroRunStream].PutVarint(m_zeros);
    m_zeros = 0;
    std::vector<unsigned char> patch(kPatchHeaderSize);
    for (unsigned i = 0; i < kPatchStreamCount; ++i) {
        const std::vector<unsigned char>& packed = m_streams[i].Finish();
        header.streamLength[i] = packed.size();
        patch.insert(patch.end(), packed.begin(), packed.end());
    }
    WritePatchHeader(header, patch.data());
    return patch;
}

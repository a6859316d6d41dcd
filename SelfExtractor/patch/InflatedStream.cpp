#include "InflatedStream.h"

#include "Varint.h"

#include <algorithm>
#include <cstring>
#include <new>

CInflatedStream::~CInflatedStream()
{
    if (m_started) inflateEnd(&m_zip);
}

bool CInflatedStream::Open(CFile& patch, int64_t offset, uint64_t length, PatchResult& failure)
{
    m_failure = &failure;
    m_buffers.reset(new (std::nothrow) unsigned char[2 * kBufferSize]);
    if (!m_buffers || inflateInit(&m_zip) != Z_OK) return Fail(PatchResult::OutOfMemory);
    m_started = true;
    m_patch = &patch;
    m_inputAt = offset;
    m_inputLeft = length;
    return true;
}

bool CInflatedStream::Read(unsigned char* bytes, std::size_t count)
{
    while (count != 0) {
        if (m_next == m_end && !Refill()) return false;
        const std::size_t take = std::min<std::size_t>(count, m_end - m_next);
        std::memcpy(bytes, m_next, take);
        m_next += take;
        bytes += take;
        count -= take;
    }
    return true;
}

bool CInflatedStream::ReadVarint(std::size_t& value)
{
    // A truncated stream has recorded its failure already; Fail keeps that one.
    return GetVarint(value, [this](unsigned char& byte) { return ReadByte(byte); }) || Fail(PatchResult::BadPatch);
}

bool CInflatedStream::AtEnd()
{
    if (*m_failure != PatchResult::Applied) return false;
    // Inflating once more must find no byte where zlib has not yet seen the end.
    const bool used = m_next == m_end && (m_ended || (Inflate() && m_next == m_end));
    return used && m_zip.avail_in == 0 && m_inputLeft == 0 ? true : Fail(PatchResult::BadPatch);
}

// The next unpacked bytes; false when none come.
bool CInflatedStream::Refill()
{
    return Inflate() && (m_next != m_end || Fail(PatchResult::BadPatch));  // or the stream ended too soon
}

// Unpacks into the output buffer until it holds at least a byte or the
// stream has ended, reading the stream's compressed bytes from the patch
// file as they are needed; false when the stream is damaged or cannot be
// read.
bool CInflatedStream::Inflate()
{
    if (*m_failure != PatchResult::Applied) return false;
    unsigned char* input = m_buffers.get();
    unsigned char* output = input + kBufferSize;
    m_zip.next_out = output;
    m_zip.avail_out = kBufferSize;
    while (m_zip.avail_out == kBufferSize && !m_ended) {
        if (m_zip.avail_in == 0) {
            // The bytes must not end before the stream, nor the file before the bytes.
            const unsigned want = static_cast<unsigned>(std::min<uint64_t>(m_inputLeft, kBufferSize));
            m_patch->Seek(m_inputAt, CFile::begin);
            const unsigned read = m_patch->Read(input, want);
            if (m_patch->GetError()) return Fail(PatchResult::ReadError);
            if (want == 0 || read != want) return Fail(PatchResult::BadPatch);
            m_inputAt += read;
            m_inputLeft -= read;
            m_zip.next_in = input;
            m_zip.avail_in = read;
        }
        const int result = inflate(&m_zip, Z_NO_FLUSH);
        m_ended = result == Z_STREAM_END;
        if (result == Z_MEM_ERROR) return Fail(PatchResult::OutOfMemory);
        if (result != Z_OK && !m_ended) return Fail(PatchResult::BadPatch);
    }
    m_next = output;
    m_end = m_zip.next_out;
    return true;
}

// Kept out of line: an inlined copy costs more code than a call.
[[gnu::noinline]] bool CInflatedStream::Fail(PatchResult result)
{
    if (*m_failure == PatchResult::Applied) *m_failure = result;
    return false;
}

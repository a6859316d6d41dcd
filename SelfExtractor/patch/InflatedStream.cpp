#include "InflatedStream.h"

#include <algorithm>
#include <cstring>
#include <new>

CInflatedStream::~CInflatedStream()
{
    if (m_started) inflateEnd(&m_zip);
}

bool CInflatedStream::Open(CFile& patch, int64_t offset, uint64_t length)
{
    m_input.reset(new (std::nothrow) unsigned char[kBufferSize]);
    m_output.reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (!m_input || !m_output || inflateInit(&m_zip) != Z_OK) return Fail(kNoMemory);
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

bool CInflatedStream::ReadVarint(uint64_t& value)
{
    value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        unsigned char byte;
        if (!ReadByte(byte)) return false;
        // The tenth byte holds the top bit alone.
        if (shift == 63 && byte > 1) return Fail(kDamaged);
        value |= uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) return true;
    }
    return Fail(kDamaged);
}

bool CInflatedStream::AtEnd()
{
    if (m_status != kOk) return false;
    if (m_next != m_end) return Fail(kDamaged);
    if (!m_ended) {
        if (!Inflate()) return false;
        if (m_next != m_end) return Fail(kDamaged);  // more bytes than were used
    }
    return m_zip.avail_in == 0 && m_inputLeft == 0 ? true : Fail(kDamaged);
}

// The next unpacked bytes; false when none come.
bool CInflatedStream::Refill()
{
    if (!Inflate()) return false;
    return m_next != m_end ? true : Fail(kDamaged);  // the stream ended too soon
}

// Unpacks into the output buffer until it holds at least a byte or the
// stream has ended; false when the stream is damaged or cannot be read.
bool CInflatedStream::Inflate()
{
    if (m_status != kOk) return false;
    m_zip.next_out = m_output.get();
    m_zip.avail_out = kBufferSize;
    while (m_zip.avail_out == kBufferSize && !m_ended) {
        if (m_zip.avail_in == 0 && !ReadInput()) return false;
        const int result = inflate(&m_zip, Z_NO_FLUSH);
        if (result == Z_STREAM_END) m_ended = true;
        else if (result == Z_MEM_ERROR) return Fail(kNoMemory);
        else if (result != Z_OK) return Fail(kDamaged);
    }
    m_next = m_output.get();
    m_end = m_zip.next_out;
    return true;
}

// Reads the stream's next compressed bytes from the patch file.
bool CInflatedStream::ReadInput()
{
    if (m_inputLeft == 0) return Fail(kDamaged);  // the bytes end before the stream
    const unsigned want = static_cast<unsigned>(std::min<uint64_t>(m_inputLeft, kBufferSize));
    m_patch->Seek(m_inputAt, CFile::begin);
    const unsigned read = m_patch->Read(m_input.get(), want);
    if (m_patch->GetError()) return Fail(kReadFailed);
    if (read != want) return Fail(kDamaged);  // the patch file is shorter than its header says
    m_inputAt += read;
    m_inputLeft -= read;
    m_zip.next_in = m_input.get();
    m_zip.avail_in = read;
    return true;
}

bool CInflatedStream::Fail(Status status)
{
    if (m_status == kOk) m_status = status;
    return false;
}

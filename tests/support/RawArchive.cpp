#include "RawArchive.h"

#include <zlib.h>

namespace sfxtest {

Bytes Deflate(const Bytes& data)
{
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes stream(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&stream[0]), &length,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  6) != Z_OK)
        throw std::runtime_error("compress2 failed");
    stream.resize(length);
    return stream;
}

int32_t RawArchive::AddStream(const Bytes& stream)
{
    const auto offset = static_cast<int32_t>(m_bytes.size());
    m_bytes += stream;
    return offset;
}

void RawArchive::AppendInt(int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) m_bytes += static_cast<char>((v >> shift) & 0xFF);
}

void RawArchive::AddRecord(int32_t offset, int32_t size, int32_t packedSize, const Bytes& name)
{
    AddRecord(offset, size, packedSize, name, static_cast<int32_t>(name.size()));
}

void RawArchive::AddRecord(int32_t offset, int32_t size, int32_t packedSize, const Bytes& name,
                           int32_t nameLength)
{
    AppendInt(offset);
    AppendInt(size);
    AppendInt(packedSize);
    m_bytes += name;
    AppendInt(nameLength);
    ++m_nRecords;
}

void RawArchive::AddFile(const Bytes& name, const Bytes& data)
{
    const Bytes stream = Deflate(data);
    const int32_t offset = AddStream(stream);
    m_pending.push_back({offset, static_cast<int32_t>(data.size()),
                         static_cast<int32_t>(stream.size()), name});
}

void RawArchive::AddTrailer(const Bytes& version, const Bytes& magic)
{
    for (const Pending& p : m_pending) AddRecord(p.offset, p.size, p.packedSize, p.name);
    m_pending.clear();
    AddTrailer(m_nRecords, version, magic);
}

void RawArchive::AddTrailer(int32_t count, const Bytes& version, const Bytes& magic)
{
    for (const Pending& p : m_pending) AddRecord(p.offset, p.size, p.packedSize, p.name);
    m_pending.clear();
    AppendInt(count);
    m_bytes += version;
    m_bytes += magic;
}

}  // namespace sfxtest

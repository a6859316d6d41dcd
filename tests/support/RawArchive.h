// Archives assembled byte by byte, independent of the builder, for exact
// layouts and for damaged inputs.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sfxtest {

// zlib stream of data at level 6, as the format requires.
Bytes Deflate(const Bytes& data);

class RawArchive {
public:
    explicit RawArchive(const Bytes& stub = Bytes(1000, 'S')) : m_bytes(stub) {}

    // Appends raw stream bytes; returns the offset where they start.
    int32_t AddStream(const Bytes& stream);
    // Appends a directory record.
    void AddRecord(int32_t offset, int32_t size, int32_t packedSize, const Bytes& name);
    void AddRecord(int32_t offset, int32_t size, int32_t packedSize, const Bytes& name,
                   int32_t nameLength);
    // Packs data as a stream and writes its record in one go.
    void AddFile(const Bytes& name, const Bytes& data);
    // Appends the trailer; the count defaults to the records added.
    void AddTrailer(const Bytes& version = "1.10", const Bytes& magic = "!ZOLT_SFX!");
    void AddTrailer(int32_t count, const Bytes& version = "1.10",
                    const Bytes& magic = "!ZOLT_SFX!");

    void AppendInt(int32_t value);
    const Bytes& bytes() const { return m_bytes; }

private:
    struct Pending {
        int32_t offset, size, packedSize;
        Bytes name;
    };
    Bytes m_bytes;
    std::vector<Pending> m_pending;  // AddFile records, written at the trailer
    int32_t m_nRecords = 0;
};

}  // namespace sfxtest

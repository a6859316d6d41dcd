// Turns the differ's triples into a patch's streams (PatchFormat.h), each
// deflated at level 9 while it is written, and puts the patch together.
#pragma once

#include "Differ.h"
#include "PatchFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

// One zlib stream being written.
class CDeflatedStream {
public:
    // Starts the stream; throws std::bad_alloc when zlib cannot.
    CDeflatedStream();
    ~CDeflatedStream();
    CDeflatedStream(const CDeflatedStream&) = delete;
    CDeflatedStream& operator=(const CDeflatedStream&) = delete;

    void Put(unsigned char byte)
    {
        if (m_used == kBufferSize) Deflate(Z_NO_FLUSH);
        m_buffer[m_used++] = byte;
    }
    void Put(const unsigned char* bytes, std::size_t count);
    void PutVarint(uint64_t value);
    // Ends the stream; its compressed bytes.
    const std::vector<unsigned char>& Finish();

private:
    void Deflate(int flush);

    static const unsigned kBufferSize = 64 * 1024;
    z_stream m_zip{};
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_used = 0;
    std::vector<unsigned char> m_packed;
};

class CPatchWriter : public CDiffSink {
public:
    // The files the triples refer to; both must outlive the object.
    CPatchWriter(const unsigned char* oldData, const unsigned char* newData);

    void Step(const DiffStep& step) override;

    // The whole patch: header's sizes and digests as given, stream lengths
    // filled in, and the streams.
    std::vector<unsigned char> Finish(PatchHeader header);

private:
    const unsigned char* m_old;
    const unsigned char* m_new;
    CDeflatedStream m_streams[kPatchStreamCount];
    uint64_t m_zeros = 0;  // zero difference bytes since the last non-zero one
};

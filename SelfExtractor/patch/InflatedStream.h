// One of a patch's zlib streams, unpacked in order straight from its bytes
// in the patch file, through buffers of a fixed size.
#pragma once

#include "PatchApplier.h"
#include "framework/File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <zlib.h>

class CInflatedStream {
public:
    CInflatedStream() = default;
    ~CInflatedStream();
    CInflatedStream(const CInflatedStream&) = delete;
    CInflatedStream& operator=(const CInflatedStream&) = delete;

    // Starts on the stream whose length bytes begin at offset in patch, which
    // must stay open while the stream is read; the stream seeks the file
    // before each read of its own. failure receives the first failure of this
    // and every later call (BadPatch, ReadError or OutOfMemory) unless it
    // holds one already; it may be shared by the streams of one patch. False
    // (OutOfMemory) when zlib cannot start.
    bool Open(CFile& patch, int64_t offset, uint64_t length, PatchResult& failure);

    // Reads count bytes into bytes. False when they cannot all be had; the
    // stream is then unusable.
    bool Read(unsigned char* bytes, std::size_t count);
    bool ReadByte(unsigned char& byte)
    {
        if (m_next == m_end && !Refill()) return false;
        byte = *m_next++;
        return true;
    }
    // Reads one variable-length integer (Varint.h). False also when it
    // does not fit a size_t (BadPatch): every valid count and seek of a
    // patch is bounded by a file that fits in memory.
    bool ReadVarint(std::size_t& value);

    // True when every unpacked byte has been read, the zlib stream ends there
    // and its end is the last of its bytes in the patch; false otherwise.
    bool AtEnd();

private:
    bool Refill();
    bool Inflate();
    bool Fail(PatchResult result);

    static const unsigned kBufferSize = 64 * 1024;

    PatchResult* m_failure = nullptr;
    z_stream m_zip{};
    bool m_started = false;
    bool m_ended = false;  // zlib saw the stream's end
    CFile* m_patch = nullptr;
    int64_t m_inputAt = 0;     // where the next compressed bytes lie in the patch
    uint64_t m_inputLeft = 0;  // compressed bytes not yet read
    std::unique_ptr<unsigned char[]> m_buffers;  // the compressed bytes, then the unpacked ones
    const unsigned char* m_next = nullptr;        // unread unpacked bytes
    const unsigned char* m_end = nullptr;
};

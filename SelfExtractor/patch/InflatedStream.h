// One of a patch's zlib streams, unpacked in order straight from its bytes
// in the patch file, through buffers of a fixed size.
#pragma once

#include "framework/File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <zlib.h>

class CInflatedStream {
public:
    // Why a call failed.
    enum Status {
        kOk,
        kDamaged,     // not a zlib stream, ended before the bytes asked for, or
                      // its bytes end in the patch file before the stream does
        kReadFailed,  // the patch file could not be read
        kNoMemory,
    };

    CInflatedStream() = default;
    ~CInflatedStream();
    CInflatedStream(const CInflatedStream&) = delete;
    CInflatedStream& operator=(const CInflatedStream&) = delete;

    // Starts on the stream whose length bytes begin at offset in patch, which
    // must stay open while the stream is read; the stream seeks the file
    // before each read of its own. False (kNoMemory) when zlib cannot start.
    bool Open(CFile& patch, int64_t offset, uint64_t length);

    // Reads count bytes into bytes. False when they cannot all be had (see
    // GetStatus); the stream is then unusable.
    bool Read(unsigned char* bytes, std::size_t count);
    bool ReadByte(unsigned char& byte)
    {
        if (m_next == m_end && !Refill()) return false;
        byte = *m_next++;
        return true;
    }
    // Reads one variable-length integer (PatchFormat.h). False also when it
    // is longer than 10 bytes or exceeds 64 bits (kDamaged).
    bool ReadVarint(uint64_t& value);

    // True when every unpacked byte has been read, the zlib stream ends there
    // and its end is the last of its bytes in the patch. False otherwise,
    // with kDamaged unless the file could not be read or memory ran out.
    bool AtEnd();

    Status GetStatus() const { return m_status; }

private:
    bool Refill();
    bool Inflate();
    bool ReadInput();
    bool Fail(Status status);

    static const unsigned kBufferSize = 64 * 1024;

    z_stream m_zip{};
    bool m_started = false;
    bool m_ended = false;  // zlib saw the stream's end
    Status m_status = kOk;
    CFile* m_patch = nullptr;
    int64_t m_inputAt = 0;     // where the next compressed bytes lie in the patch
    uint64_t m_inputLeft = 0;  // compressed bytes not yet read
    std::unique_ptr<unsigned char[]> m_input, m_output;
    const unsigned char* m_next = nullptr;  // unread unpacked bytes
    const unsigned char* m_end = nullptr;
};

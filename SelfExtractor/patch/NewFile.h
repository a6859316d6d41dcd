// The file that a patch makes: written in order through a buffer, hashed on
// the way, and removed when the object goes unless it is kept.
#pragma once

#include "ProgressReport.h"
#include "Sha256.h"
#include "framework/File.h"
#include "framework/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

class CNewFile {
public:
    // progress counts the bytes written.
    CNewFile(const CString& path, CProgressReport& progress) : m_path(path), m_progress(progress) {}
    ~CNewFile();
    CNewFile(const CNewFile&) = delete;
    CNewFile& operator=(const CNewFile&) = delete;

    // Creates the file (a file there is replaced), shared with nobody; false
    // when it cannot be.
    bool Create();
    // Room for the next at most want bytes in the buffer: where, and how
    // many in room (at least one for a want above 0).
    unsigned char* Room(uint64_t want, std::size_t& room)
    {
        room = static_cast<std::size_t>(std::min<uint64_t>(want, kBufferSize - m_used));
        return m_buffer.get() + m_used;
    }
    // Takes count bytes written into the room; false when a write failed.
    bool Commit(std::size_t count)
    {
        m_used += count;
        return m_used < kBufferSize || Flush();
    }
    // Writes the rest and closes the file; false when a write failed.
    bool Close();
    // The digest of all bytes written; false when hashing failed.
    bool Hash(Sha256Digest& digest) { return m_hash.Final(digest); }
    void Keep() { m_kept = true; }

private:
    bool Flush();

    static const unsigned kBufferSize = 64 * 1024;
    CString m_path;
    CProgressReport& m_progress;
    CFile m_file;
    CSha256 m_hash;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_created = false;
    bool m_kept = false;
};

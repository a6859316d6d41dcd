// A deflate stream with the format's parameters, ended on every way out.
#pragma once

#include "SfxFormat.h"

#include <cstdint>
#include <zlib.h>

// Starts deflate on stream at the format's level, or at the level given
// (method deflated, 32 KiB window, memory level 8, default strategy), and
// ends it when destroyed.
struct DeflateGuard {
    explicit DeflateGuard(z_stream& stream, int level = SFX_COMPRESSION_LEVEL) : m_stream(stream)
    {
        m_ok = deflateInit_(&m_stream, level, SFX_ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
    }
    ~DeflateGuard()
    {
        if (m_ok) deflateEnd(&m_stream);
    }
    DeflateGuard(const DeflateGuard&) = delete;
    DeflateGuard& operator=(const DeflateGuard&) = delete;

    z_stream& m_stream;
    bool m_ok;
};

// True when value can be stored as one of the format's sizes or offsets.
inline bool FitsInArchive(int64_t value) { return value >= 0 && value <= INT32_MAX; }

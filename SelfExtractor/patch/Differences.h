// The difference bytes of a patch (PatchFormat.h) as they are added to old
// bytes: zero runs from one stream, the non-zero bytes that end them from
// another.
#pragma once

#include "InflatedStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class CDifferences {
public:
    CDifferences(CInflatedStream& runs, CInflatedStream& bytes) : m_runs(runs), m_bytes(bytes) {}

    // Adds the next count difference bytes to bytes; false when a stream
    // fails (its status tells why).
    bool AddTo(unsigned char* bytes, std::size_t count)
    {
        std::size_t at = 0;
        while (at < count) {
            if (!m_inRun) {
                if (!m_runs.ReadVarint(m_zerosLeft)) return false;
                m_inRun = true;
            }
            const std::size_t skip = static_cast<std::size_t>(std::min<uint64_t>(m_zerosLeft, count - at));
            at += skip;
            m_zerosLeft -= skip;
            if (at == count) break;
            unsigned char difference;
            if (!m_bytes.ReadByte(difference)) return false;
            bytes[at++] += difference;
            m_inRun = false;
        }
        return true;
    }
    // True when no zero run reaches past the bytes taken.
    bool AtEnd() const { return m_zerosLeft == 0; }

private:
    CInflatedStream& m_runs;
    CInflatedStream& m_bytes;
    uint64_t m_zerosLeft = 0;
    bool m_inRun = false;
};

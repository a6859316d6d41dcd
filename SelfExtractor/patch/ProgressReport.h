// The applier's progress callback over its work: the old file read, then
// the new file written.
#pragma once

#include "PatchApplier.h"

#include <cstdint>

class CProgressReport {
public:
    // Work between two calls of the callback.
    static const uint64_t kStep = 256 * 1024;

    CProgressReport(PatchProgress callback, void* context) : m_callback(callback), m_context(context) {}

    // The whole work in bytes.
    void SetTotal(uint64_t total) { m_total = total; }
    // Counts bytes done; tells the callback the share done once kStep more
    // are done since it was told last, short of the end.
    void Add(uint64_t bytes)
    {
        m_done += bytes;
        if (m_callback && m_done - m_reported >= kStep && m_done < m_total) {
            m_reported = m_done;
            m_callback(Percent(m_done, m_total), m_context);
        }
    }
    // Tells the callback 100.
    void Finish()
    {
        if (m_callback) m_callback(100, m_context);
    }

private:
    // done * 100 / total (done below total) in 32-bit arithmetic: both are
    // halved until the product fits, so the 32-bit installer needs no 64-bit
    // division routine.
    static unsigned Percent(uint64_t done, uint64_t total)
    {
        while (total > UINT32_MAX / 100) {
            done >>= 1;
            total >>= 1;
        }
        return static_cast<uint32_t>(done) * 100u / static_cast<uint32_t>(total);
    }

    PatchProgress m_callback;
    void* m_context;
    uint64_t m_total = 0, m_done = 0, m_reported = 0;
};

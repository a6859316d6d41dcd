#include "ProgressBar.h"

#include "archive/SelfExtractor.h"

#include <algorithm>
#include <cstdio>

namespace {

const int kBarWidth = 24;
const auto kRedrawInterval = std::chrono::milliseconds(100);

// The unit that suits the whole, with its size in bytes.
struct Unit {
    const char* name;
    double bytes;
};

Unit UnitFor(int64_t total)
{
    if (total >= (int64_t{1} << 30)) return {"GiB", double(int64_t{1} << 30)};
    if (total >= (int64_t{1} << 20)) return {"MiB", double(int64_t{1} << 20)};
    if (total >= (int64_t{1} << 10)) return {"KiB", 1024.0};
    return {"B", 1.0};
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, int totalFiles, int64_t totalBytes)
    : m_out(out), m_nTotalFiles(totalFiles), m_nTotalBytes(totalBytes)
{
}

int ProgressBar::Callback(int nEvent, void* pData, void* pUser)
{
    static_cast<ProgressBar*>(pUser)->OnEvent(nEvent, pData);
    return 0;
}

void ProgressBar::OnEvent(int nEvent, void* pData)
{
    if (nEvent == SFX_EVT_FILE_START) {
        m_nCurrentSize = static_cast<const CArchiveEntry*>(pData)->m_nSize;
        m_nCurrentPercent = 0;
    } else if (nEvent == SFX_EVT_PROGRESS) {
        m_nCurrentPercent = *static_cast<const int*>(pData);
    } else if (nEvent == SFX_EVT_FILE_DONE) {
        ++m_nFilesDone;
        m_nBytesDone += m_nCurrentSize;
        m_nCurrentSize = 0;
        m_nCurrentPercent = 0;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_bDrawn && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    Draw();
}

std::string ProgressBar::Line() const
{
    const int64_t done = std::min(m_nTotalBytes, m_nBytesDone + m_nCurrentSize * m_nCurrentPercent / 100);
    const int percent = m_nTotalBytes > 0 ? static_cast<int>(done * 100 / m_nTotalBytes)
                                          : (m_nFilesDone == m_nTotalFiles ? 100 : 0);
    const int filled = percent * kBarWidth / 100;
    const Unit unit = UnitFor(m_nTotalBytes);

    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%4d%%  %d/%d files  %.1f/%.1f %s", percent, m_nFilesDone,
                  m_nTotalFiles, double(done) / unit.bytes, double(m_nTotalBytes) / unit.bytes, unit.name);
    return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]" + numbers;
}

void ProgressBar::Draw()
{
    const std::string line = Line();
    // Blanks wipe what a longer line before left behind.
    const std::size_t pad = m_nDrawnLength > line.size() ? m_nDrawnLength - line.size() : 0;
    m_out << '\r' << line << std::string(pad, ' ') << std::flush;
    m_nDrawnLength = line.size();
    m_bDrawn = true;
}

void ProgressBar::Finish()
{
    if (!m_bDrawn) return;
    Draw();
    m_out << '\n' << std::flush;
}

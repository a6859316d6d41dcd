// A one-line progress bar for a packing run: files and bytes done of the
// whole, redrawn in place at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

class ProgressBar {
public:
    ProgressBar(std::ostream& out, int totalFiles, int64_t totalBytes);

    // The packing's events, as an SFX_CALLBACK with the bar as pUser.
    static int Callback(int nEvent, void* pData, void* pUser);

    // The line as it stands, e.g. "[#####     ]  50%  2/4 files  1.5/3.0 MiB".
    std::string Line() const;

    // Draws the final state and ends the line, if anything was drawn.
    void Finish();

private:
    void OnEvent(int nEvent, void* pData);
    void Draw();

    std::ostream& m_out;
    const int m_nTotalFiles;
    const int64_t m_nTotalBytes;
    int m_nFilesDone = 0;
    int64_t m_nBytesDone = 0;     // of the files done
    int64_t m_nCurrentSize = 0;   // the file being packed
    int m_nCurrentPercent = 0;
    std::size_t m_nDrawnLength = 0;
    bool m_bDrawn = false;
    std::chrono::steady_clock::time_point m_lastDraw;
};

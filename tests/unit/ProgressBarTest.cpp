// The packer's progress bar: what it counts and what it leaves on the screen.
#include "ProgressBar.h"

#include "archive/SelfExtractor.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

void Raise(ProgressBar& bar, int event, CArchiveEntry& entry, int percent = 0)
{
    ProgressBar::Callback(event, event == SFX_EVT_PROGRESS ? static_cast<void*>(&percent) : &entry, &bar);
}

}  // namespace

TEST(ProgressBarTest, CountsFilesAndBytesAsTheEventsArrive)
{
    std::ostringstream screen;
    ProgressBar bar(screen, 2, 3 * 1024 * 1024);
    CArchiveEntry first, second;
    first.m_nSize = 1024 * 1024;
    second.m_nSize = 2 * 1024 * 1024;

    Raise(bar, SFX_EVT_FILE_START, first);
    EXPECT_EQ("[                        ]   0%  0/2 files  0.0/3.0 MiB", bar.Line());
    Raise(bar, SFX_EVT_PROGRESS, first, 50);
    EXPECT_EQ("[###                     ]  16%  0/2 files  0.5/3.0 MiB", bar.Line());
    Raise(bar, SFX_EVT_FILE_DONE, first);
    Raise(bar, SFX_EVT_FILE_START, second);
    Raise(bar, SFX_EVT_PROGRESS, second, 75);
    EXPECT_EQ("[###################     ]  83%  1/2 files  2.5/3.0 MiB", bar.Line());
    Raise(bar, SFX_EVT_FILE_DONE, second);
    EXPECT_EQ("[########################] 100%  2/2 files  3.0/3.0 MiB", bar.Line());

    // The first event draws at once; the final state ends the line.
    bar.Finish();
    const std::string text = screen.str();
    EXPECT_EQ(0u, text.find("\r[")) << text;
    EXPECT_EQ("\r" + bar.Line() + "\n", text.substr(text.rfind('\r')));
}

TEST(ProgressBarTest, EmptyFilesCountAsDoneAndNothingIsDrawnWithoutEvents)
{
    std::ostringstream screen;
    ProgressBar idle(screen, 1, 0);
    idle.Finish();
    EXPECT_EQ("", screen.str());

    ProgressBar bar(screen, 1, 0);
    CArchiveEntry empty;
    Raise(bar, SFX_EVT_FILE_START, empty);
    EXPECT_EQ("[                        ]   0%  0/1 files  0.0/0.0 B", bar.Line());
    Raise(bar, SFX_EVT_FILE_DONE, empty);
    EXPECT_EQ("[########################] 100%  1/1 files  0.0/0.0 B", bar.Line());
}

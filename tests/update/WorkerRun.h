// Runs an update thread routine on a job, as the copy pass does, and collects
// what the thread reports to a window of the test's own.
#pragma once

#include "update/UpdateJob.h"

#include <windows.h>

#include <vector>

// A message-only window of class className (registered on first use) whose
// procedure proc finds self in GWLP_USERDATA; null when none can be made.
HWND MakeMessageWindow(const char* className, WNDPROC proc, void* self);

struct Report {
    int result;
    LPARAM lParam;
};

class ReportWindow {
public:
    ReportWindow();
    ~ReportWindow();
    ReportWindow(const ReportWindow&) = delete;
    ReportWindow& operator=(const ReportWindow&) = delete;

    HWND Handle() const { return m_hWnd; }
    const std::vector<Report>& Reports() const { return m_reports; }

    // Starts routine on job on a thread of its own and dispatches messages
    // until the thread has ended.
    void Run(LPTHREAD_START_ROUTINE routine, UpdateJob& job);

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    HWND m_hWnd = nullptr;
    std::vector<Report> m_reports;
};

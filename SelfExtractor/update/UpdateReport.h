// An update thread's one report to the dialog, its last act.
#pragma once

#include "update/UpdateJob.h"

#include <windows.h>

// Sends result to the job's window and waits until the dialog has taken it.
// lParam carries the job, so that the dialog can tell the report of the
// thread it waits for from the late report of one it gave up. Returns the
// thread's exit code, 0.
inline DWORD ReportUpdateResult(UpdateJob& job, int result)
{
    ::SendMessageA(job.hWndNotify, WM_UPDATE_RESULT, static_cast<WPARAM>(result),
                   reinterpret_cast<LPARAM>(&job));
    return 0;
}

#include "WorkerRun.h"

#include <stdexcept>

namespace {
const char kClassName[] = "SfxTestReportWindow";
}

HWND MakeMessageWindow(const char* className, WNDPROC proc, void* self)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    ::RegisterClassA(&windowClass);  // fails harmlessly when registered before
    const HWND window = ::CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          windowClass.hInstance, nullptr);
    if (window) ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return window;
}

ReportWindow::ReportWindow()
{
    m_hWnd = MakeMessageWindow(kClassName, &ReportWindow::WindowProc, this);
    if (!m_hWnd) throw std::runtime_error("cannot create the report window");
}

ReportWindow::~ReportWindow() { ::DestroyWindow(m_hWnd); }

LRESULT CALLBACK ReportWindow::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<ReportWindow*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (self && message == WM_UPDATE_RESULT) {
        self->m_reports.push_back({static_cast<int>(wParam), lParam});
        return 1;
    }
    return ::DefWindowProcA(hWnd, message, wParam, lParam);
}

void ReportWindow::Run(LPTHREAD_START_ROUTINE routine, UpdateJob& job)
{
    job.hWndNotify = m_hWnd;
    DWORD id = 0;
    HANDLE thread = ::CreateThread(nullptr, 0, routine, &job, 0, &id);
    if (!thread) throw std::runtime_error("cannot start the update thread");
    while (::MsgWaitForMultipleObjects(1, &thread, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
    }
    ::CloseHandle(thread);
}

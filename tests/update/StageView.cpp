/*
 * Hands update reports and file-in-use questions that reach a window to the stage, and records its
 * boxes, so the stage runs without a dialog.
 */
#include "StageView.h"

#include "WorkerRun.h"

namespace sfxtest {

namespace {

const char kClassName[] = "SfxTestStageView";

}  // namespace

StageView::StageView() : m_hWnd(MakeMessageWindow(kClassName, &StageView::WindowProc, this)) {}

// The window goes while m_stage still exists, since WindowProc uses it.
StageView::~StageView()
{
    ::DestroyWindow(m_hWnd);
}

int StageView::ShowBox(const CString& text, const char* caption, UINT)
{
    // A null caption is kept as "Error": text "x" gives "Error: x".
    m_boxes.push_back(std::string(caption ? caption : "Error") + ": " + text.c_str());
    return IDOK;
}

void StageView::PumpMessages()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

LRESULT CALLBACK StageView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until the pointer is stored, so earlier messages get default handling.
    auto* view = reinterpret_cast<StageView*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // A report the stage does not recognise is neither counted nor passed on.
    if (view && message == WM_UPDATE_RESULT && view->m_stage.IsUpdateReport(lParam)) {
        ++view->m_nReports;
        return view->m_stage.OnUpdateResult(wParam, lParam);
    }
    if (view && message == WM_FILE_IN_USE)
        return static_cast<LRESULT>(view->m_stage.OnFileInUse(reinterpret_cast<const char*>(lParam)));
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace sfxtest

#include "Wnd.h"
#include "WinApp.h"

namespace {

// The window property that holds the object a window is routed to.
const char kObjectProperty[] = "SfxWindowObject";

}  // namespace

CWnd::~CWnd()
{
    if (m_hWnd) UnsubclassWindow();
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    return hWnd ? static_cast<CWnd*>(::GetPropA(hWnd, kObjectProperty)) : nullptr;
}

bool CWnd::SubclassWindow(HWND hWnd)
{
    if (m_hWnd || !::IsWindow(hWnd) || FromHandle(hWnd)) return false;
    if (!::SetPropA(hWnd, kObjectProperty, this)) return false;
    m_hWnd = hWnd;
    m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
        hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WndProc)));
    return true;
}

bool CWnd::SubclassDlgItem(int nID, const CWnd& parent)
{
    return SubclassWindow(parent.GetDlgItem(nID));
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    if (!hWnd) return nullptr;
    ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    ::RemovePropA(hWnd, kObjectProperty);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return hWnd;
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

CString CWnd::GetWindowText() const
{
    CString text(::GetWindowTextLengthA(m_hWnd) + 1, '\0');
    int length = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? length : 0);
    return text;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && OnCommand(wParam, lParam)) return 0;
    return DefWindowProc(message, wParam, lParam);
}

bool CWnd::OnCommand(WPARAM, LPARAM)
{
    return false;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hWnd) return 0;
    return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CWnd::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = FromHandle(hWnd);
    if (!pWnd) return ::DefWindowProcA(hWnd, message, wParam, lParam);
    LRESULT result = pWnd->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) pWnd->OnFinalMessage();
    return result;
}

void CWnd::ReportHandlerError(const CString& what)
{
    ::MessageBoxA(m_hWnd, what.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// The window is gone: the object lets go of it, and a main window that goes
// ends the application.
void CWnd::OnFinalMessage()
{
    UnsubclassWindow();
    CWinApp* app = CWinApp::GetApp();
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
}

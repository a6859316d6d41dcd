// A window object: one window handle and the routing of its messages.
//
// A CWnd is attached to an existing window by subclassing it: the object is
// stored with the window and every message goes to the virtual WindowProc;
// what a class does not handle goes on to the window's own procedure. The
// object lets go of the window when the window is destroyed or when the
// object goes, whichever comes first. Thin methods send one message or call
// one function each; plain API calls on m_hWnd mix freely with them.
// Methods named like a function that windows.h maps to its ANSI form
// (SendMessage, MessageBox, ...) take that form's name as well.
#pragma once

#include "String.h"

#include <windows.h>

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Routes hWnd's messages to this object. False when this object already
    // has a window or hWnd already belongs to an object.
    bool SubclassWindow(HWND hWnd);
    bool SubclassDlgItem(int nID, const CWnd& parent);
    // Gives the window its own procedure back; returns it.
    HWND UnsubclassWindow();
    // The object a window is routed to, or null.
    static CWnd* FromHandle(HWND hWnd);

    // Destroys the window; the main window's end ends the application.
    BOOL DestroyWindow();

    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }

    void SetWindowText(const CString& text) { ::SetWindowTextA(m_hWnd, text.c_str()); }
    CString GetWindowText() const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    // A message box owned by this window.
    int MessageBox(const CString& text, const char* caption = nullptr,
                   UINT type = MB_OK) const
    {
        return ::MessageBoxA(m_hWnd, text.c_str(), caption, type);
    }

    HWND m_hWnd = nullptr;

protected:
    // Every message of the window. The base sends WM_COMMAND to OnCommand
    // and everything else to the window's own procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A command or control notification; true when handled.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    // The window's own handling of a message (the procedure it had before).
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Reports an error that stopped a message handler (a file error, memory
    // run out): a message box owned by the window, with the system's error
    // caption and an exclamation icon.
    virtual void ReportHandlerError(const CString& what);

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnFinalMessage();

    WNDPROC m_pfnSuper = nullptr;
};

// Drawing contexts.
//
// CDCHandle refers to a context that someone else owns and carries the
// drawing methods; CDC owns an off-screen context and deletes it; CPaintDC
// begins a window's paint in its constructor and ends it in its destructor.
#pragma once

#include "GdiObject.h"
#include "String.h"

#include <utility>

class CWnd;

class CDCHandle {
public:
    explicit CDCHandle(HDC hDC = nullptr) : m_hDC(hDC) {}

    HDC GetSafeHdc() const { return m_hDC; }

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    int GetClipBox(RECT* rect) const { return ::GetClipBox(m_hDC, rect); }
    // Limits drawing to rgn (device units); null removes the limit.
    int SelectClipRgn(HRGN rgn) { return ::SelectClipRgn(m_hDC, rgn); }
    // Limits drawing to rect, given in logical units.
    int SelectClipRect(const RECT& rect);
    POINT SetWindowOrg(int x, int y);
    void LPtoDP(RECT* rect) const { ::LPtoDP(m_hDC, reinterpret_cast<POINT*>(rect), 2); }

    void FillSolidRect(const RECT& rect, COLORREF color);
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    int DrawText(const CString& text, RECT* rect, UINT format)
    {
        return ::DrawTextA(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
    }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL BitBlt(int x, int y, int width, int height, const CDCHandle& source, int xSource,
                int ySource, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, width, height, source.m_hDC, xSource, ySource, rop);
    }

protected:
    HDC m_hDC;
};

// An off-screen drawing context, deleted with the object.
class CDC : public CDCHandle {
public:
    CDC() = default;
    ~CDC() { DeleteDC(); }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    CDC(CDC&& other) noexcept : CDCHandle(std::exchange(other.m_hDC, nullptr)) {}
    CDC& operator=(CDC&& other) noexcept
    {
        if (this != &other) {
            DeleteDC();
            m_hDC = std::exchange(other.m_hDC, nullptr);
        }
        return *this;
    }

    // A memory context compatible with target (null: with the screen).
    bool CreateCompatibleDC(const CDCHandle* target);
    void DeleteDC();
};

// The paint of one WM_PAINT: BeginPaint now, EndPaint when the object goes.
class CPaintDC : public CDCHandle {
public:
    explicit CPaintDC(CWnd& wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

#include "DC.h"
#include "Wnd.h"

int CDCHandle::SelectClipRect(const RECT& rect)
{
    RECT device = rect;
    LPtoDP(&device);
    CRgn region(device);
    return SelectClipRgn(region);  // the context keeps a copy of the region
}

POINT CDCHandle::SetWindowOrg(int x, int y)
{
    POINT previous = {};
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return previous;
}

void CDCHandle::FillSolidRect(const RECT& rect, COLORREF color)
{
    CBrush brush(color);
    ::FillRect(m_hDC, &rect, brush);
}

bool CDC::CreateCompatibleDC(const CDCHandle* target)
{
    DeleteDC();
    m_hDC = ::CreateCompatibleDC(target ? target->GetSafeHdc() : nullptr);
    return m_hDC != nullptr;
}

void CDC::DeleteDC()
{
    if (m_hDC) ::DeleteDC(std::exchange(m_hDC, nullptr));
}

CPaintDC::CPaintDC(CWnd& wnd) : m_hWnd(wnd.m_hWnd)
{
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
}

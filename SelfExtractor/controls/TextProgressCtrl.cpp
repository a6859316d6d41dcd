#include "TextProgressCtrl.h"
#include "MemDC.h"

#include <climits>
#include <cstring>

namespace {

const UINT kTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;  // 0x25

// Truncation toward zero, held inside the range of int. One function for
// the bar's width and its percentage.
[[gnu::noinline]] int Truncate(double value)
{
    if (value <= INT_MIN) return INT_MIN;
    if (value >= INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl()
    : m_crBar(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crBack(::GetSysColor(COLOR_WINDOW)),
      m_crTextOnBack(::GetSysColor(COLOR_HIGHLIGHT)),
      m_crTextOnBar(::GetSysColor(COLOR_WINDOW))
{
}

CTextProgressCtrl::~CTextProgressCtrl() = default;

void CTextProgressCtrl::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
}

int CTextProgressCtrl::SetPos(int nPos)
{
    if (!::IsWindow(m_hWnd)) return -1;
    const int previous = m_nPosition;
    m_nPosition = nPos;

    RECT client;
    GetClientRect(&client);
    const int width = FilledWidth(client, Fraction());
    if (width != m_nFilledWidth) {
        m_nFilledWidth = width;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return previous;
}

int CTextProgressCtrl::StepIt()
{
    return SetPos(m_nPosition + m_nStep);
}

int CTextProgressCtrl::SetStep(int nStep)
{
    const int previous = m_nStep;
    m_nStep = nStep;
    return previous;
}

void CTextProgressCtrl::SetTextVisible(BOOL bVisible)
{
    if (::IsWindow(m_hWnd) && bVisible != m_bTextVisible) Invalidate(TRUE);
    m_bTextVisible = bVisible;
}

LRESULT CTextProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd();
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SIZE:
        return OnSize(wParam, lParam);
    case WM_SETTEXT:
        return OnSetText(reinterpret_cast<const char*>(lParam));
    case WM_GETTEXT:
        return OnGetText(wParam, reinterpret_cast<char*>(lParam));
    }
    return CProgressCtrl::WindowProc(message, wParam, lParam);
}

// The paint covers the whole bar, so there is nothing to erase.
LRESULT CTextProgressCtrl::OnEraseBkgnd()
{
    return TRUE;
}

void CTextProgressCtrl::OnPaint()
{
    CPaintDC paint(*this);
    if (m_nLower >= m_nUpper) return;

    RECT client;
    GetClientRect(&client);
    const double fraction = Fraction();
    __CMemDC dc(paint);

    RECT filled = client;
    filled.right = client.left + FilledWidth(client, fraction);
    dc.FillSolidRect(filled, m_crBar);
    RECT unfilled = client;
    unfilled.left = filled.right;
    dc.FillSolidRect(unfilled, m_crBack);

    if (m_bTextVisible) {
        const CString text = Text(fraction);
        dc.SetBkMode(TRANSPARENT);
        // Over each part of the bar in the colour that shows on it.
        const struct {
            const RECT& clip;
            COLORREF color;
        } parts[] = {{filled, m_crTextOnBar}, {unfilled, m_crTextOnBack}};
        for (const auto& part : parts) {
            dc.SelectClipRect(part.clip);
            dc.SetTextColor(part.color);
            dc.DrawText(text, &client, kTextFormat);
        }
        dc.SelectClipRgn(nullptr);
    }
}

// A new size makes the next SetPos repaint whatever width it computes.
LRESULT CTextProgressCtrl::OnSize(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProc(WM_SIZE, wParam, lParam);
    m_nFilledWidth = -1;
    return result;
}

LRESULT CTextProgressCtrl::OnSetText(const char* text)
{
    const LRESULT result = DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    const bool differs = text ? m_strCaption != text : !m_strCaption.empty();
    if (differs) {
        m_strCaption = text ? text : "";
        Invalidate(TRUE);
    }
    return result;
}

// Copies the caption (never the percentage). A caption that does not fit is
// cut so that the buffer still ends with a zero byte.
LRESULT CTextProgressCtrl::OnGetText(WPARAM size, char* buffer)
{
    if (!buffer || size == 0) return 0;
    const size_t length = m_strCaption.size() < size ? m_strCaption.size() : size - 1;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, m_strCaption.data(), length);
    return static_cast<LRESULT>(length);
}

double CTextProgressCtrl::Fraction() const
{
    const double span = static_cast<double>(m_nUpper) - m_nLower;
    if (span == 0) return 0.0;
    return (static_cast<double>(m_nPosition) - m_nLower) / span;
}

int CTextProgressCtrl::FilledWidth(const RECT& client, double fraction) const
{
    return Truncate(fraction * static_cast<double>(client.right - client.left));
}

CString CTextProgressCtrl::Text(double fraction) const
{
    if (!m_strCaption.empty()) return m_strCaption;
    char percent[16];
    ::wsprintfA(percent, "%d%%", Truncate(fraction * 100.0));
    return percent;
}

// A progress bar that shows its percentage, or a caption, as text.
//
// Attached to a native progress window, it keeps its own range and position
// and draws the bar itself: a filled part in the highlight colour, the rest
// in the window colour, and the text centred over both, in the colour of the
// other part on each side. It repaints from SetPos only when the filled width
// in pixels changes. The native window keeps its default range 0 to 100 and
// position 0, which is what GetRange reports.
#pragma once

#include "framework/Controls.h"

#include "framework/String.h"

class CTextProgressCtrl : public CProgressCtrl {
public:
    CTextProgressCtrl();
    ~CTextProgressCtrl() override;

    // Stores the bounds; the next repaint shows them. The drawing needs
    // nLower < nUpper: with any other range the bar draws nothing.
    void SetRange(int nLower, int nUpper);
    // Stores the position (not clamped to the range) and repaints at once if
    // the filled width changed. Returns the previous position, or -1 without
    // a window (nothing changes then).
    int SetPos(int nPos);
    // SetPos(position + step); no wrap-around at the upper bound.
    int StepIt();
    // Returns the previous step.
    int SetStep(int nStep);
    // Whether any text is drawn; invalidates the bar when the value changes.
    void SetTextVisible(BOOL bVisible = TRUE);

    int m_nPosition = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    CString m_strCaption;           // drawn instead of the percentage unless empty
    BOOL m_bTextVisible = TRUE;
    int m_nFilledWidth = -1;        // last width from SetPos; -1: none since creation or resize
    COLORREF m_crBar;               // filled part
    COLORREF m_crBack;              // unfilled part
    COLORREF m_crTextOnBack;        // text over the unfilled part
    COLORREF m_crTextOnBar;         // text over the filled part

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    LRESULT OnEraseBkgnd();
    void OnPaint();
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetText(const char* text);
    LRESULT OnGetText(WPARAM size, char* buffer);

    // The position's share of the range; 0 for an empty range.
    double Fraction() const;
    // The width of the filled part in a client area width pixels wide.
    int FilledWidth(const RECT& client, double fraction) const;
    CString Text(double fraction) const;
};

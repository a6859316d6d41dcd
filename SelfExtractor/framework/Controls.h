// Wrappers for standard controls. They own nothing: each is attached to a
// control of a dialog (see ExchangeControl) and each method sends one message.
#pragma once

#include "Wnd.h"

#include <commctrl.h>

// A push button.
class CButton : public CWnd {
};

// The system's progress bar (window class "msctls_progress32").
class CProgressCtrl : public CWnd {
public:
    void SetRange(int nLower, int nUpper) { SendMessage(PBM_SETRANGE32, nLower, nUpper); }
    void GetRange(int& nLower, int& nUpper) const
    {
        PBRANGE range = {};
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        nLower = range.iLow;
        nUpper = range.iHigh;
    }
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, nPos)); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, nStep)); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

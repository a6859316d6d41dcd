// A modal dialog from a template in the program's resources, with data
// exchange between member variables and the dialog's controls.
//
// DoModal creates the dialog, runs its own message loop until EndDialog (or
// until the window is destroyed), then destroys the window. The dialog's
// messages reach WindowProc from WM_INITDIALOG on; derived classes handle
// what they need in a switch and pass the rest to CDialog::WindowProc, which
// leaves it to the system's dialog handling.
#pragma once

#include "Wnd.h"

#include "String.h"

class CDialog;

// One run of a dialog's DoDataExchange: which dialog, which direction.
class CDataExchange {
public:
    CDataExchange(CDialog& dialog, bool bSaveAndValidate)
        : m_dialog(dialog), m_bSaveAndValidate(bSaveAndValidate)
    {
    }

    CDialog& m_dialog;
    const bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
};

// Control binding: attaches control to the dialog's control nID the first time.
void ExchangeControl(CDataExchange* pDX, int nID, CWnd& control);
// Text exchange between value and the text of control nID.
void ExchangeText(CDataExchange* pDX, int nID, CString& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog; returns the value given to EndDialog, IDABORT when the
    // window was destroyed another way, -1 when it could not be created.
    INT_PTR DoModal();
    // Ends the modal loop; DoModal then returns nResult.
    void EndDialog(int nResult);
    // Runs DoDataExchange: true reads the controls, false writes them.
    bool UpdateData(bool bSaveAndValidate = true);

    // Set before DoModal: the dialog is made without its template's visible
    // style, so that it runs without ever being shown.
    bool m_bHidden = false;

protected:
    // Runs the first data exchange (writing); true lets the system set the focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // IDCANCEL (the Exit/Cancel button, Esc, the close box): ends the dialog.
    virtual void OnCancel();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;

    const UINT m_nIDTemplate;
    CWnd* const m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Makes the window from the template, without its visible style when hidden.
    void Create(HWND hOwner);
    void RunModalLoop();

    bool m_bEndModal = false;
    INT_PTR m_nModalResult = -1;
};

#include "Dialog.h"

#include "SystemDlls.h"

#include <cstring>
#include <memory>

namespace {

// Dialog templates may name the common controls' window classes.
void RegisterCommonControls()
{
    static const bool registered = [] {
        INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS};
        return sysdll::InitCommonControlsEx(&classes) != FALSE;
    }();
    (void)registered;
}

}  // namespace

void ExchangeControl(CDataExchange* pDX, int nID, CWnd& control)
{
    if (!control.m_hWnd) control.SubclassDlgItem(nID, pDX->m_dialog);
}

void ExchangeText(CDataExchange* pDX, int nID, CString& value)
{
    HWND hControl = pDX->m_dialog.GetDlgItem(nID);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextA(hControl, value.c_str());
        return;
    }
    CString text(::GetWindowTextLengthA(hControl) + 1, '\0');
    text.resize(::GetWindowTextA(hControl, &text[0], static_cast<int>(text.size())));
    value = text;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
    if (m_hWnd) DestroyWindow();
}

INT_PTR CDialog::DoModal()
{
    RegisterCommonControls();
    HWND hOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    m_bEndModal = false;
    m_nModalResult = IDABORT;
    Create(hOwner);
    if (!m_hWnd) return -1;

    const bool disableOwner = hOwner && ::IsWindowEnabled(hOwner);
    if (disableOwner) ::EnableWindow(hOwner, FALSE);
    RunModalLoop();
    if (disableOwner) ::EnableWindow(hOwner, TRUE);
    if (m_hWnd) DestroyWindow();
    return m_nModalResult;
}

void CDialog::Create(HWND hOwner)
{
    HINSTANCE module = ::GetModuleHandleA(nullptr);
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    if (!m_bHidden) {
        ::CreateDialogParamA(module, MAKEINTRESOURCEA(m_nIDTemplate), hOwner, &CDialog::DialogProc, self);
        return;
    }
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(m_nIDTemplate), MAKEINTRESOURCEA(5));  // RT_DIALOG
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = found ? ::SizeofResource(module, found) : 0;
    if (!bytes || size < sizeof(DLGTEMPLATE)) return;
    // The style stands first in a plain template and after the version,
    // signature, help id and extended style (12 bytes) in an extended one.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::memcpy(copy.get(), bytes, size);
    const bool extended = size >= 16 && copy[2] == 0xFF && copy[3] == 0xFF;
    DWORD style;
    unsigned char* at = copy.get() + (extended ? 12 : 0);
    std::memcpy(&style, at, sizeof style);
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(at, &style, sizeof style);
    ::CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(copy.get()), hOwner,
                                 &CDialog::DialogProc, self);
}

// Until EndDialog or the window's end. A WM_QUIT ends the loop too and is
// posted again for the loop further out.
void CDialog::RunModalLoop()
{
    MSG msg;
    while (!m_bEndModal && m_hWnd) {
        const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!m_hWnd || !::IsDialogMessageA(m_hWnd, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    m_bEndModal = true;
    if (m_hWnd) ::PostMessageA(m_hWnd, WM_NULL, 0, 0);  // wakes the modal loop
}

bool CDialog::UpdateData(bool bSaveAndValidate)
{
    CDataExchange exchange(*this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return true;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

bool CDialog::OnCommand(WPARAM wParam, LPARAM)
{
    if (LOWORD(wParam) != IDCANCEL || HIWORD(wParam) != BN_CLICKED) return false;
    // As the system's dialog manager does: no cancel while that button is disabled.
    HWND hCancel = GetDlgItem(IDCANCEL);
    if (!hCancel || ::IsWindowEnabled(hCancel)) OnCancel();
    return true;
}

// The system calls this for the dialog's messages. From WM_INITDIALOG on the
// window is routed to the object; until then the system's handling stands.
INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_INITDIALOG) return FALSE;
    auto* pDialog = reinterpret_cast<CDialog*>(lParam);
    if (!pDialog->SubclassWindow(hWnd)) return FALSE;
    return pDialog->WindowProc(message, wParam, lParam);
}

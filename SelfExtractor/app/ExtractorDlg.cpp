#include "ExtractorDlg.h"

#include "framework/DC.h"
#include "framework/File.h"
#include "framework/ResourceString.h"
#include "framework/RunLog.h"
#include "framework/Warning.h"
#include "update/CopyDestination.h"
#include "update/FileRules.h"

namespace {

void PrepareBar(CTextProgressCtrl& bar)
{
    bar.SetTextVisible(TRUE);
    bar.SetStep(1);
    bar.ShowWindow(SW_HIDE);
}

// True, after a log line naming both, when two of the archive's entries
// would be placed as one file of the product: the one placed later would
// silently replace the other. Such an archive was not made by the packer.
bool IsDamagedPayload(const CSelfExtractor& archive)
{
    CArray<CString> names;
    for (int index = 0; index < archive.m_nCount; ++index) names.push_back(archive.m_entries[index].m_strName);
    SharedDestination shared;
    if (!FindSharedDestination(names, shared)) return false;
    RunLog("entries %s and %s would both be placed as %s (component %s): the archive is damaged",
           names[shared.first].c_str(), names[shared.second].c_str(), shared.destination.path,
           shared.destination.component);
    return true;
}

}  // namespace

CExtractorDlg::CExtractorDlg(CWnd* pParent)
    : CDialog(IDD_EXTRACTOR_DIALOG, pParent),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME)))
{
}

void CExtractorDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    ExchangeControl(pDX, IDC_UPDATE, m_btnUpdate);
    ExchangeControl(pDX, IDC_FILE_PROGRESS, m_progressFile);
    ExchangeControl(pDX, IDC_TOTAL_PROGRESS, m_progressTotal);
    ExchangeText(pDX, IDC_STATUS, m_strStatus);
    ExchangeText(pDX, IDC_CURRENT_FILE, m_strCurrentFile);
    ExchangeText(pDX, IDC_MESSAGE, m_strMessage);
    ExchangeControl(pDX, IDCANCEL, m_btnExit);
}

LRESULT CExtractorDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(OnQueryDragIcon());
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_UPDATE_RESULT:  // also DM_SETDEFID, which goes on to the dialog manager
        if (IsUpdateReport(lParam)) return OnUpdateResult(wParam, lParam);
        break;
    case WM_FILE_IN_USE:
        return static_cast<LRESULT>(m_updateStage.OnFileInUse(reinterpret_cast<const char*>(lParam)));
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_UPDATE && HIWORD(wParam) == BN_CLICKED) {
            OnBnClickedUpdate();
            return 0;
        }
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// Shows the dialog in its opening state: window icons, both bars hidden, and
// either the message that there is nothing to install or, with a fresh
// temporary folder made, the invitation to update.
BOOL CExtractorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    PrepareBar(m_progressTotal);
    PrepareBar(m_progressFile);

    const int read = ReadPayloadDirectory();
    RunLog("archive: %d entries (result %d)", m_extractor.m_nCount, read);
    UINT message = IDS_READY;
    DWORD refusal = ERROR_SUCCESS;
    if (read == SFX_ERR_BAD_ARCHIVE) {
        message = IDS_NO_DATA;
        refusal = ERROR_INSTALL_PACKAGE_INVALID;
    } else if (!PrepareTempFolder()) {
        message = IDS_ERR_INTERNAL;
        refusal = ERROR_INSTALL_FAILURE;
    }
    LoadResourceString(m_strMessage, message);
    if (refusal != ERROR_SUCCESS) {
        m_btnUpdate.EnableWindow(FALSE);
        State().Refuse(refusal);
    }
    UpdateData(false);
    // Unattended, nobody clicks: the run starts, or the dialog ends when it
    // has nothing to run.
    if (m_runMode != RunMode::Interactive) {
        const int command = m_btnUpdate.IsWindowEnabled() ? IDC_UPDATE : IDCANCEL;
        ::PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    }
    return TRUE;
}

// The payload is read from the installer's own file through one handle, held
// from here to the end: the file cannot be renamed or changed meanwhile, and
// what was read at the start is what is unpacked. A file that cannot be
// opened so, or that is not the running program, is a damaged payload; so
// is one that would place two entries as one file.
int CExtractorDlg::ReadPayloadDirectory()
{
    if (m_extractor.OpenArchive(m_payloadFile)) {
        const int read = m_extractor.ReadDirectory(m_payloadFile);
        return read == SFX_OK && IsDamagedPayload(m_extractor) ? SFX_ERR_BAD_ARCHIVE : read;
    }
    RunLog("the installer's own file %s cannot be read, or is not the running program",
           m_extractor.GetArchivePath().c_str());
    return SFX_ERR_BAD_ARCHIVE;
}

void CExtractorDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

// Minimised, the dialog draws its icon centred in the client area.
void CExtractorDlg::OnPaint()
{
    if (!IsIconic()) {
        DefWindowProc(WM_PAINT, 0, 0);
        return;
    }
    CPaintDC dc(*this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT client;
    GetClientRect(&client);
    const POINT at = CenteredIconOrigin(client, ::GetSystemMetrics(SM_CXICON),
                                        ::GetSystemMetrics(SM_CYICON));
    dc.DrawIcon(at.x, at.y, m_hIcon);
}

HICON CExtractorDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

// Closing is refused while an update thread runs, and waits for the end of a
// run that is under way: the run still uses the dialog after every message
// it pumps.
void CExtractorDlg::OnClose()
{
    if (m_dwWorkerThreadId != 0 && m_hWorkerThread != nullptr) return;
    if (m_bRunning) {
        m_bClosePending = true;
        return;
    }
    DestroyWindow();
}

// The run: finishes what an earlier run left half-way, unpacks the payload
// into the temporary folder with live progress, installs it, and removes the
// folder. A payload that did not unpack whole is not installed; nothing is
// unpacked while an earlier run's changes cannot be finished. An unattended
// run ends the dialog when it is over.
void CExtractorDlg::OnBnClickedUpdate()
{
    CRunScope run(*this);
    State().Start();
    m_btnExit.EnableWindow(FALSE);
    m_btnUpdate.EnableWindow(FALSE);
    if (RecoverEarlierRun()) UnpackAndInstall();  // J10 (update/UndoJournal.h)
    State().Finish();

    RemoveTempFolder(true);
    m_btnExit.EnableWindow(TRUE);
    TakeFocusBack();
    if (m_runMode != RunMode::Interactive) EndDialog(IDOK);
}

void CExtractorDlg::UnpackAndInstall()
{
    m_progressTotal.SetRange(0, m_extractor.m_nCount);
    m_progressTotal.ShowWindow(SW_SHOW);
    m_progressFile.ShowWindow(SW_SHOW);
    m_strCurrentFile = "Current File";
    UpdateData(false);

    // Patches unpack into a folder of their own, which the engine does not make.
    if (m_extractor.HasPatches())
        ::CreateDirectoryA(InFolder(m_strTempFolder.c_str(), SFX_PATCH_FOLDER).c_str(), nullptr);
    bool errorReported = false;
    const int result = ExtractPayload(errorReported);

    m_progressTotal.ShowWindow(SW_HIDE);
    m_progressFile.ShowWindow(SW_HIDE);
    m_strCurrentFile.clear();
    m_strStatus.clear();
    UpdateData(false);
    if (result == SFX_OK)
        InstallUpdatesOrFail(m_strTempFolder.c_str());
    else
        ReportExtractionFailure(result, errorReported);
}

// A console program that an update ran may have taken the activation with
// it: with no window in the foreground, the dialog takes it back (the system
// allows that then). The request is dated by the thread's last message, and
// a display server ignores one older than the console's last focus change:
// a message of now goes first. Exit then becomes the focused default button,
// so that Enter leaves.
void CExtractorDlg::TakeFocusBack()
{
    if (m_runMode != RunMode::Quiet && !::GetForegroundWindow()) {
        MSG now;
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
        ::PeekMessageA(&now, m_hWnd, WM_NULL, WM_NULL, PM_REMOVE);
        ::SetForegroundWindow(m_hWnd);
        ::SetFocus(nullptr);
    }
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_btnExit.m_hWnd), TRUE);
}

// A read, write or seek that fails ends the extraction where it happens; the
// file error is reported as a handler's error is.
int CExtractorDlg::ExtractPayload(bool& errorReported)
{
    const int result = m_extractor.ExtractAll(m_payloadFile, m_strTempFolder, &ExtractCallback, this);
    if (const CFileException* error = m_extractor.GetFileError()) {
        ReportHandlerError(error->what());
        errorReported = true;
    }
    RunLog("extraction result: %d", result);
    return result;
}

void CExtractorDlg::InstallUpdatesOrFail(const char* folder)
{
    m_updateStage.InstallUpdates(folder);
    if (State().OutOfMemory()) ReportHandlerError(kOutOfMemoryText);
}

void CExtractorDlg::ReportExtractionFailure(int result, bool errorReported)
{
    UINT text = IDS_ERR_INTERNAL;
    if (result == SFX_ERR_BAD_ARCHIVE || result == SFX_ERR_EMPTY) text = IDS_ERR_NO_DATA;
    if (result == SFX_ERR_OUTPUT_FILE) text = IDS_ERR_OUTPUT_FILE;
    LoadResourceString(m_strMessage, text);
    UpdateData(false);
    if (errorReported)
        State().NoteFailure(ERROR_INSTALL_FAILURE);  // a file could not be written; its box has been shown
    else
        m_updateStage.Warn(m_strMessage, ExtractionExitCode(result));
}

void CExtractorDlg::ReportHandlerError(const CString& what)
{
    ShowBox(what, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

int CExtractorDlg::ShowBox(const CString& text, const char* caption, UINT type)
{
    RunLog("%s: %s", caption ? caption : "Error", text.c_str());
    return m_runMode == RunMode::Interactive ? MessageBox(text, caption, type) : 0;
}

// A quiet run's window is never shown: its texts change, and nothing of it is
// drawn.
bool CExtractorDlg::Drawn() const
{
    return m_runMode != RunMode::Quiet;
}

void CExtractorDlg::ShowMessage(const CString& text)
{
    m_strMessage = text;
    if (Drawn()) UpdateData(false);
}

void CExtractorDlg::AddToMessage(const char* text)
{
    m_strMessage += text;
    if (Drawn()) UpdateData(false);
}

// The total bar counts the pass's updates from wherever its range stands,
// without its percentage.
void CExtractorDlg::ShowUpdatesRunning()
{
    m_strCurrentFile.clear();
    m_strStatus = "Installing updates...";
    m_strMessage = "Please wait until all updates finish.";
    if (!Drawn()) return;
    m_progressTotal.ShowWindow(SW_SHOW);
    UpdateData(false);
    int lower = 0;
    m_progressTotal.GetRange(lower, m_nPassUpper);
    m_progressTotal.SetPos(lower);
    m_progressTotal.SetTextVisible(FALSE);
}

void CExtractorDlg::ShowUpdateDone()
{
    if (Drawn()) m_progressTotal.StepIt();
}

void CExtractorDlg::ShowUpdatesFinished(bool rescale)
{
    m_strStatus = "Finished.";
    LoadResourceString(m_strMessage, IDS_COMPLETED);
    if (!Drawn()) return;
    if (rescale) m_progressTotal.SetRange(0, m_nPassUpper = 10);
    m_progressTotal.SetPos(m_nPassUpper);
    UpdateData(false);
}

void CExtractorDlg::ShowFileWork(const char* line)
{
    m_strCurrentFile = line ? line : "";
    if (!Drawn()) return;
    UpdateData(false);
    m_progressFile.SetPos(0);
    m_progressFile.ShowWindow(line ? SW_SHOW : SW_HIDE);
}

// As while unpacking: the window stays alive, then the bar moves.
void CExtractorDlg::ShowFileProgress(unsigned percent)
{
    int shown = static_cast<int>(percent);
    ExtractCallback(SFX_EVT_PROGRESS, &shown, this);
}

void CExtractorDlg::PumpMessages()
{
    ExtractCallback(0, this, nullptr);
}

// The temporary folder goes with the dialog when no run removed it: left
// without a run, or after a run that a file error stopped.
void CExtractorDlg::OnDestroy()
{
    RemoveTempFolder(false);
}

int CExtractorDlg::ExtractCallback(int nEvent, void* pData, void* pUser)
{
    auto* pDlg = static_cast<CExtractorDlg*>(pUser);
    if (!pDlg || pDlg->PumpIsDue()) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    if (!pDlg) return 0;
    if (nEvent == SFX_EVT_FILE_DONE)
        RunLog("unpacked %s", static_cast<CArchiveEntry*>(pData)->m_strName.c_str());
    if (!pDlg->Drawn()) return 0;

    switch (nEvent) {
    case SFX_EVT_FILE_START:
        pDlg->m_strCurrentFile = "Extracting ";
        pDlg->m_strCurrentFile += static_cast<CArchiveEntry*>(pData)->FileName();
        pDlg->UpdateData(false);
        break;
    case SFX_EVT_FILE_DONE:
        pDlg->m_progressTotal.StepIt();
        break;
    case SFX_EVT_PROGRESS:
        pDlg->m_progressFile.SetPos(*static_cast<int*>(pData));
        break;
    }
    return 0;
}

// The engine reports every 4096 bytes of its input, and a look at an empty
// message queue costs a round trip to the window system: the queue is drained
// on the first event and then at most every 10 ms, which keeps the window as
// alive for a person as draining it on every event.
bool CExtractorDlg::PumpIsDue()
{
    const ULONGLONG now = ::GetTickCount64();
    if (now < m_nextPump) return false;
    m_nextPump = now + kPumpInterval;
    return true;
}

CExtractorDlg::CRunScope::CRunScope(CExtractorDlg& dlg) : m_dlg(dlg)
{
    m_dlg.m_bRunning = true;
}

CExtractorDlg::CRunScope::~CRunScope()
{
    m_dlg.m_bRunning = false;
    if (m_dlg.m_bClosePending && m_dlg.m_hWnd) {
        m_dlg.m_bClosePending = false;
        ::PostMessageA(m_dlg.m_hWnd, WM_CLOSE, 0, 0);
    }
}

DWORD ExtractionExitCode(int result)
{
    switch (result) {
    case SFX_OK:
        return ERROR_SUCCESS;
    case SFX_ERR_OPEN_ARCHIVE:
    case SFX_ERR_BAD_ARCHIVE:
    case SFX_ERR_EMPTY:
    case SFX_ERR_INPUT_FILE:
    case SFX_ERR_OUTPUT_FILE:  // a stream that does not unpack to its declared file
        return ERROR_INSTALL_PACKAGE_INVALID;
    default:
        return ERROR_INSTALL_FAILURE;
    }
}

POINT CenteredIconOrigin(const RECT& client, int cxIcon, int cyIcon)
{
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    return POINT{(width - cxIcon + 1) / 2, (height - cyIcon + 1) / 2};
}

#include "ExtractorApp.h"
#include "ExtractorDlg.h"
#include "SingleRun.h"

#include "framework/AnsiText.h"
#include "framework/Module.h"
#include "framework/RunLog.h"
#include "framework/Security.h"
#include "framework/SystemDlls.h"

#include <cstring>
#include <memory>

CExtractorApp theApp;

namespace {

// For the log only: arguments are joined by one space without quotes, so one that contains a space
// looks like two.
CString Joined(const CArray<CString>& args)
{
    CString text;
    for (const CString& arg : args) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

// The version text of the program's own version resource (English (United
// Kingdom), Unicode); empty when it has none.
CString OwnVersionText(const CString& path)
{
    DWORD handle = 0;
    const DWORD size = sysdll::GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return CString();
    std::unique_ptr<char[]> info(new char[size]);
    char* text = nullptr;
    UINT length = 0;
    if (!sysdll::GetFileVersionInfoA(path.c_str(), 0, size, info.get()) ||
        !sysdll::VerQueryValueA(info.get(), "\\StringFileInfo\\080904b0\\FileVersion",
                          reinterpret_cast<void**>(&text), &length) ||
        !text)
        return CString();
    // text points into info, so it is copied before that buffer is freed; strnlen leaves out the
    // terminating null that length may count.
    return CString(text, ::strnlen(text, length));
}

}  // namespace

BOOL CExtractorApp::InitInstance()
{
    const CommandLineOptions options = ParseCommandLine(m_arguments);
    // Opened before the first RunLog call, so that the start line reaches the file.
    if (!options.strLogFile.empty()) OpenRunLog(options.strLogFile);
    const CString path = GetModuleFilePath();
    RunLog("start %s, switches \"%s\", version %s", path.c_str(), Joined(m_arguments).c_str(),
           OwnVersionText(path).c_str());
    m_nExitCode = RunWith(options);
    RunLog("exit code %d", m_nExitCode);
    CloseRunLog();
    return FALSE;
}

int CExtractorApp::RunWith(const CommandLineOptions& options)
{
    const bool quiet = options.mode == RunMode::Quiet;
    if (!options.bUnderstood) {
        RunLog("the command line is not understood");
        if (!quiet) ShowUsage(MB_ICONEXCLAMATION);
        return ERROR_INVALID_COMMAND_LINE;
    }
    if (options.bHelp) {
        if (!quiet) ShowUsage(MB_ICONINFORMATION);
        return ERROR_SUCCESS;
    }
    const CSingleRun single(IsProcessElevated());
    if (single.IsHeldElsewhere()) {
        RunLog("another run of this installer is under way");
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    CExtractorDlg dlg;
    dlg.m_runMode = options.mode;
    dlg.m_bHidden = quiet;
    dlg.m_bSoleRun = single.IsOwned();
    m_pMainWnd = &dlg;
    const INT_PTR shown = dlg.DoModal();
    m_pMainWnd = nullptr;
    if (shown == -1) {
        // Nobody was asked anything: no user left, the run failed.
        RunLog("the installer's window could not be created (error %lu)", ::GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    return static_cast<int>(dlg.m_dwExitCode);
}

void CExtractorApp::ShowUsage(UINT icon) const
{
    ::MessageBoxA(nullptr, UsageText(NameOf(GetModuleFilePath().c_str())).c_str(), "Fabrimo 7571 Update",
                  MB_OK | icon);
}

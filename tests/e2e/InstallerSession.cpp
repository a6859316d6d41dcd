#include "InstallerSession.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace sfxtest {

namespace {

const char kCaption[] = "Fabrimo 7571 Update";

struct WindowSearch {
    DWORD processId;
    HWND owner;         // null: a top-level dialog with the installer's caption
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId != search->processId || !::IsWindowVisible(window)) return TRUE;
    char caption[64] = "";
    ::GetWindowTextA(window, caption, sizeof caption);
    const bool match = search->owner ? ::GetWindow(window, GW_OWNER) == search->owner
                                     : std::string(caption) == kCaption;
    if (!match) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindWindowOf(DWORD processId, HWND owner)
{
    WindowSearch search{processId, owner};
    ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowText(HWND window)
{
    char text[512] = "";
    ::SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

}  // namespace

InstallerSession::InstallerSession(const std::string& program)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::vector<char> commandLine(program.begin(), program.end());
    commandLine.push_back('\0');
    if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &m_process))
        throw std::runtime_error("cannot start " + program);
    for (int tries = 0; tries < 300 && !m_dialog; ++tries) {
        m_dialog = FindWindowOf(m_process.dwProcessId, nullptr);
        if (!m_dialog) ::Sleep(50);
    }
    if (!m_dialog) throw std::runtime_error("no dialog from " + program);
    ::WaitForInputIdle(m_process.hProcess, 5000);
}

InstallerSession::~InstallerSession()
{
    if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(m_process.hProcess, 1);
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
}

std::string InstallerSession::Text(int controlId) const
{
    return WindowText(::GetDlgItem(m_dialog, controlId));
}

bool InstallerSession::Enabled(int controlId) const
{
    return ::IsWindowEnabled(::GetDlgItem(m_dialog, controlId)) != FALSE;
}

bool InstallerSession::Visible(int controlId) const
{
    return ::IsWindowVisible(::GetDlgItem(m_dialog, controlId)) != FALSE;
}

bool InstallerSession::Focused(int controlId) const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(m_process.dwThreadId, &info) &&
           info.hwndFocus == ::GetDlgItem(m_dialog, controlId);
}

void InstallerSession::Click(int controlId)
{
    ::PostMessageA(::GetDlgItem(m_dialog, controlId), BM_CLICK, 0, 0);
}

void InstallerSession::AnswerBoxes()
{
    HWND box = FindWindowOf(m_process.dwProcessId, m_dialog);
    if (!box) return;
    m_boxes.push_back(WindowText(box) + ": " + WindowText(::GetDlgItem(box, 0xFFFF)));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    for (int tries = 0; tries < 100 && ::IsWindow(box); ++tries) ::Sleep(20);
}

bool InstallerSession::WaitForDone(DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        AnswerBoxes();
        if (Enabled(IDCANCEL) && !Enabled(1000)) return true;
        ::Sleep(50);
    }
    return false;
}

int InstallerSession::Exit()
{
    Click(IDCANCEL);
    if (::WaitForSingleObject(m_process.hProcess, 15000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(m_process.hProcess, &code);
    return static_cast<int>(code);
}

std::vector<std::string> TempRunFolders()
{
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name.rfind("temp_", 0) == 0) folders.push_back(entry.path().string());
    }
    return folders;
}

}  // namespace sfxtest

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

// A primary token of the limited twin linked to this process's token.
HANDLE LimitedToken()
{
    HANDLE own = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &own))
        throw std::runtime_error("cannot open the test's token");
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    const BOOL known = ::GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    ::CloseHandle(own);
    if (!known) throw std::runtime_error("the test's token has no linked token");
    HANDLE primary = nullptr;
    const BOOL made = ::DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr,
                                         SecurityImpersonation, TokenPrimary, &primary);
    ::CloseHandle(linked.LinkedToken);
    if (!made) throw std::runtime_error("cannot make a primary token of the linked token");
    return primary;
}

std::vector<std::string> RunFoldersIn(const std::string& parent)
{
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name.rfind("temp_", 0) == 0) folders.push_back(entry.path().string());
    }
    return folders;
}

}  // namespace

InstallerSession::InstallerSession(const std::string& program, Rights rights)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::vector<char> commandLine(program.begin(), program.end());
    commandLine.push_back('\0');
    const std::string folder = std::filesystem::path(program).parent_path().string();
    const HANDLE token = rights == Rights::Limited ? LimitedToken() : nullptr;
    const BOOL started =
        token ? ::CreateProcessAsUserA(token, program.c_str(), commandLine.data(), nullptr, nullptr,
                                       FALSE, 0, nullptr, folder.c_str(), &startup, &m_process)
              : ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, folder.c_str(), &startup, &m_process);
    if (token) ::CloseHandle(token);
    if (!started) throw std::runtime_error("cannot start " + program);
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

bool InstallerSession::Elevated() const
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(m_process.hProcess, TOKEN_QUERY, &token))
        throw std::runtime_error("cannot open the installer's token");
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL known = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    if (!known) throw std::runtime_error("the installer's token does not tell its elevation");
    return elevation.TokenIsElevated != 0;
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

std::string UserTempFolder()
{
    char temp[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, temp);
    return std::filesystem::path(temp).parent_path().string();
}

std::string WindowsTempFolder()
{
    char root[MAX_PATH] = "";
    ::GetEnvironmentVariableA("SystemRoot", root, MAX_PATH);
    return std::string(root) + "\\Temp";
}

std::vector<std::string> TempRunFolders()
{
    std::vector<std::string> folders = RunFoldersIn(UserTempFolder());
    for (const std::string& folder : RunFoldersIn(WindowsTempFolder())) folders.push_back(folder);
    return folders;
}

}  // namespace sfxtest

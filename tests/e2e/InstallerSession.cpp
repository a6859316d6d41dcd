#include "InstallerSession.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// A window's text, asked of its program; a program that is busy (for long
// on a slow machine) is asked again, for at most 30 s.
std::string WindowText(HWND window)
{
    char text[2048] = "";
    for (int tries = 0; tries < 6; ++tries) {
        if (::SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                  SMTO_NORMAL, 5000, nullptr) ||
            !::IsWindow(window))
            break;
    }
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

// Starts program in its own folder, as the shell does when the user opens it
// there, with the command-line arguments args.
PROCESS_INFORMATION Start(const std::string& program, const std::string& args,
                          InstallerSession::Rights rights, DWORD creationFlags = 0)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    const std::string line = "\"" + program + "\"" + (args.empty() ? "" : " " + args);
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    const std::string folder = std::filesystem::path(program).parent_path().string();
    const HANDLE token = rights == InstallerSession::Rights::Limited ? LimitedToken() : nullptr;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        token ? ::CreateProcessAsUserA(token, program.c_str(), commandLine.data(), nullptr, nullptr,
                                       FALSE, creationFlags, nullptr, folder.c_str(), &startup,
                                       &process)
              : ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 creationFlags, nullptr, folder.c_str(), &startup, &process);
    if (token) ::CloseHandle(token);
    if (!started) throw std::runtime_error("cannot start " + program);
    return process;
}

struct VisibleWindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

// A window-enumeration callback: stdcall, which a lambda is not in 32-bit code.
BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<VisibleWindowSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && ::IsWindowVisible(window)) search->found.push_back(window);
    return TRUE;
}

// Every visible top-level window of a process.
std::vector<HWND> VisibleWindowsOf(DWORD processId)
{
    VisibleWindowSearch search{processId, {}};
    ::EnumWindows(&CollectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

UnattendedRun RunUnattended(const std::string& program, const std::string& args, DWORD timeoutMs,
                            const std::function<void()>& beforeStart)
{
    const PROCESS_INFORMATION process = Start(program, args, InstallerSession::Rights::Own,
                                              beforeStart ? CREATE_SUSPENDED : 0);
    if (beforeStart) {
        beforeStart();
        ::ResumeThread(process.hThread);
    }
    UnattendedRun run;
    std::vector<HWND> answered;
    const DWORD start = ::GetTickCount();
    while (::WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT &&
           ::GetTickCount() - start < timeoutMs) {
        for (HWND window : VisibleWindowsOf(process.dwProcessId)) {
            run.windowSeen = true;
            const std::string caption = WindowText(window);
            if (!::IsWindow(window)) continue;
            if (caption == kCaption && ::GetWindow(window, GW_OWNER) == nullptr &&
                ::GetDlgItem(window, 1000)) {
                run.dialogSeen = true;
                continue;
            }
            if (std::find(answered.begin(), answered.end(), window) != answered.end()) continue;
            answered.push_back(window);
            const std::string text = WindowText(::GetDlgItem(window, 0xFFFF));
            if (!::IsWindow(window)) continue;  // gone while it was read
            run.boxes.push_back(caption + ": " + text);
            ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
        ::TerminateProcess(process.hProcess, 1);
    else
        ::GetExitCodeProcess(process.hProcess, &run.exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return run;
}

InstallerSession::InstallerSession(const std::string& program, Rights rights)
    : m_process(Start(program, "", rights))
{
    WaitForDialog();
}

InstallerSession::InstallerSession(const std::wstring& program)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + program + L"\"";
    const std::wstring folder = std::filesystem::path(program).parent_path().wstring();
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &m_process))
        throw std::runtime_error("cannot start a program of a wide path");
    WaitForDialog();
}

void InstallerSession::WaitForDialog()
{
    for (int tries = 0; tries < 300 && !m_dialog; ++tries) {
        m_dialog = FindWindowOf(m_process.dwProcessId, nullptr);
        if (!m_dialog) ::Sleep(50);
    }
    if (!m_dialog) throw std::runtime_error("no dialog from the installer");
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
    const int button = m_answer ? m_answer(m_boxes.back()) : IDOK;
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    for (int tries = 0; tries < 100 && ::IsWindow(box); ++tries) ::Sleep(20);
}

bool InstallerSession::WaitForDone(DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        AnswerBoxes();
        if (Enabled(IDCANCEL) && !Enabled(1000)) {
            // Exit is enabled a moment before the run's handler ends (focus,
            // folder removal): a message sent now is taken after it.
            ::SendMessageTimeoutA(m_dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, nullptr);
            return true;
        }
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

void SaveScreen(const std::string& name)
{
    char folder[MAX_PATH] = "";
    const DWORD length = ::GetEnvironmentVariableA("SFX_SCREENSHOT_DIR", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    ::Sleep(500);  // the last paint of the windows shown
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD size = static_cast<DWORD>((width * 3 + 3) & ~3) * height;

    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP picture = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                         DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, picture);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    ::GdiFlush();

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + size;
    std::ofstream out(std::string(folder) + "\\" + name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    if (bits) out.write(static_cast<const char*>(bits), size);

    ::SelectObject(memory, old);
    ::DeleteObject(picture);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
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

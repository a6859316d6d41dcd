#include "ModalRun.h"

#include <utility>

namespace sfxtest {

namespace {

const std::function<void()>* g_body = nullptr;
CDialog* g_ending = nullptr;

void CALLBACK RunBody(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    if (const std::function<void()>* body = std::exchange(g_body, nullptr)) (*body)();
}

// Timers come after posted messages: this ends the dialog once those are done.
void CALLBACK EndDialogLater(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    if (CDialog* dlg = std::exchange(g_ending, nullptr)) dlg->EndDialog(kEndedByTest);
}

struct OwnedDialogSearch {
    HWND owner, found;
};

// A window-enumeration callback: stdcall, which a lambda is not in 32-bit code.
BOOL CALLBACK MatchOwnedDialog(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<OwnedDialogSearch*>(data);
    char name[16] = "";
    ::GetClassNameA(window, name, sizeof(name));
    if (std::string(name) != "#32770" || ::GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

int WithinModalLoop(const std::function<void()>& body, const std::function<int()>& run)
{
    g_body = &body;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, &RunBody);
    const int result = run();
    if (g_body) ::KillTimer(nullptr, timer);  // the loop never ran
    g_body = nullptr;
    return result;
}

int RunDialog(CDialog& dlg, const std::function<void()>& body)
{
    UINT_PTR ending = 0;
    const int result = WithinModalLoop(
        [&] {
            body();
            if (!dlg.m_hWnd) return;
            g_ending = &dlg;
            ending = ::SetTimer(nullptr, 0, 10, &EndDialogLater);
        },
        [&] { return static_cast<int>(dlg.DoModal()); });
    if (g_ending) ::KillTimer(nullptr, ending);
    g_ending = nullptr;
    TakeQuitMessage();
    return result;
}

bool TakeQuitMessage()
{
    MSG quit;
    return ::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

HWND FindOwnedDialog(HWND owner)
{
    OwnedDialogSearch search = {owner, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &MatchOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ItemText(HWND dialog, int id)
{
    char text[512] = "";
    ::GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

}  // namespace sfxtest

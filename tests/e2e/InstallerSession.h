// Drives a running installer as a person would: finds its dialog by caption,
// reads its texts and buttons, presses buttons, answers its warning boxes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace sfxtest {

class InstallerSession {
public:
    // The rights the installer starts with: the test's own token (elevated
    // under Wine), or the limited token linked to it, as the program runs for
    // a user when elevation is turned off.
    enum class Rights { Own, Limited };

    // Starts program in its own folder, as the shell does when the user opens
    // it there, and waits for its dialog; throws when none appears.
    explicit InstallerSession(const std::string& program, Rights rights = Rights::Own);
    // The same for a program whose path the ANSI code page cannot spell.
    explicit InstallerSession(const std::wstring& program);
    // Ends the program if it still runs.
    ~InstallerSession();
    InstallerSession(const InstallerSession&) = delete;
    InstallerSession& operator=(const InstallerSession&) = delete;

    HWND Dialog() const { return m_dialog; }
    // Whether the installer's process token is elevated.
    bool Elevated() const;
    std::string Text(int controlId) const;
    bool Enabled(int controlId) const;
    bool Visible(int controlId) const;
    bool Focused(int controlId) const;

    // Clicks a button as a person would.
    void Click(int controlId);
    // Waits until the run is over (Exit enabled again), answering every
    // box on the way with the button that AnswerBoxesWith chose (OK without
    // one); false on a time-out.
    bool WaitForDone(DWORD timeoutMs = 60000);
    // The button (IDOK, IDABORT, ...) for each box, told "caption: text".
    void AnswerBoxesWith(std::function<int(const std::string& box)> answer) { m_answer = std::move(answer); }
    // "caption: text" of every box answered so far.
    const std::vector<std::string>& Boxes() const { return m_boxes; }
    // Clicks Exit and waits for the program to end; returns its exit code,
    // or -1 when it did not end.
    int Exit();

private:
    void WaitForDialog();
    void AnswerBoxes();

    PROCESS_INFORMATION m_process = {};
    HWND m_dialog = nullptr;
    std::vector<std::string> m_boxes;
    std::function<int(const std::string& box)> m_answer;
};

// Saves the whole screen as a 24-bit picture, name.bmp, in the folder that
// SFX_SCREENSHOT_DIR names (for runs on a display); nothing when it is unset.
void SaveScreen(const std::string& name);

// The user's temporary directory and the Windows temporary folder
// (%SystemRoot%\Temp), each without its trailing backslash.
std::string UserTempFolder();
std::string WindowsTempFolder();

// The folders named "temp_..." directly under either of them.
std::vector<std::string> TempRunFolders();

// How a program run without a person went, as the window list showed it.
struct UnattendedRun {
    DWORD exitCode = STILL_ACTIVE;   // the full exit code; STILL_ACTIVE when it did not end
    bool dialogSeen = false;         // the installer's dialog was visible at some moment
    bool windowSeen = false;         // any window of the program was visible at some moment
    std::vector<std::string> boxes;  // "caption: text" of every box, each answered with OK
};

// Runs program with args until it ends (at most timeoutMs), polling the
// window list all the while; nothing is clicked but OK on boxes. beforeStart,
// when given, runs while the new process is still suspended: its program
// image is loaded, and not one of its instructions has run.
UnattendedRun RunUnattended(const std::string& program, const std::string& args,
                            DWORD timeoutMs = 60000,
                            const std::function<void()>& beforeStart = nullptr);

}  // namespace sfxtest

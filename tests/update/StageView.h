// The update stage without a dialog: a view that keeps what the stage shows,
// answers every box with OK, and whose message-only window takes the update
// threads' reports for the stage.
#pragma once

#include "update/UpdateStage.h"

#include <string>
#include <vector>

namespace sfxtest {

class StageView : public CUpdateView {
public:
    StageView();
    ~StageView();
    StageView(const StageView&) = delete;
    StageView& operator=(const StageView&) = delete;

    CUpdateStage m_stage{*this};
    int m_nReports = 0;                  // reports taken for the stage
    std::vector<std::string> m_shown;    // what the stage showed, in order: "running", "done", ...
    std::vector<std::string> m_boxes;    // "caption: text"
    std::string m_message;               // the message line
    bool m_bUnattended = false;

    HWND NotifyWindow() override { return m_hWnd; }
    bool Unattended() override { return m_bUnattended; }
    void ShowMessage(const CString& text) override { m_message = text.c_str(); }
    void AddToMessage(const char* text) override { m_message += text; }
    void ShowUpdatesRunning() override { m_shown.push_back("running"); }
    void ShowUpdateDone() override { m_shown.push_back("done"); }
    void ShowUpdatesFinished(bool) override { m_shown.push_back("finished"); }
    void ShowFileWork(const char* line) override { m_shown.push_back(line ? std::string("file ") + line : "file end"); }
    void ShowFileProgress(unsigned) override {}
    int ShowBox(const CString& text, const char* caption, UINT) override;
    void PumpMessages() override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
};

}  // namespace sfxtest

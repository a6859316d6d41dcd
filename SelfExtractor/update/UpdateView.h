// What the update stage shows, and the window it reports to: the stage
// decides, its view only draws. The installer's dialog is the view; a test
// can be one without a dialog.
#pragma once

#include "framework/String.h"

#include <windows.h>

// Sent by an update thread whose file is in use to the view's window: lParam
// the file's path; the answer is an InUseAnswer (update/FilesInUse.h).
const unsigned WM_FILE_IN_USE = 0x8000 + 1;  // WM_APP + 1

class CUpdateView {
public:
    // The window that receives WM_UPDATE_RESULT and WM_FILE_IN_USE, owns the
    // shell's operations, and whose thread runs the stage.
    virtual HWND NotifyWindow() = 0;
    // Nobody answers boxes: the run is passive or quiet.
    virtual bool Unattended() = 0;

    // The message line says text, or text is added to it.
    virtual void ShowMessage(const CString& text) = 0;
    virtual void AddToMessage(const char* text) = 0;

    // The updates of a pass: they begin ("Installing updates..." and the
    // total bar from its start), one more is done, all are done ("Finished."
    // and the bar full: at the upper bound it had when the pass began, or,
    // with rescale, on a scale of ten from which the next pass counts again).
    virtual void ShowUpdatesRunning() = 0;
    virtual void ShowUpdateDone() = 0;
    virtual void ShowUpdatesFinished(bool rescale) = 0;

    // Work on one file with its own progress: begins with the current-file
    // line saying line, or ends when line is null; stands at percent.
    virtual void ShowFileWork(const char* line) = 0;
    virtual void ShowFileProgress(unsigned percent) = 0;

    // A box: logged, shown unless unattended; returns the button chosen (0
    // when not shown).
    virtual int ShowBox(const CString& text, const char* caption, UINT type) = 0;
    // Dispatches every pending message of the calling thread.
    virtual void PumpMessages() = 0;

protected:
    ~CUpdateView() = default;
};

// Running modal windows from a test: a body that runs inside the modal loop.
#pragma once

#include "framework/Dialog.h"

#include <functional>
#include <string>

namespace sfxtest {

// Calls run(), which enters a modal message loop, and calls body once from
// inside that loop (from a timer message). Returns what run() returned.
int WithinModalLoop(const std::function<void()>& body, const std::function<int()>& run);

// Runs dlg modally with body inside its loop. A dialog that the body leaves
// open is ended with kEndedByTest once the messages that the body posted
// have been handled. Returns DoModal's value.
const int kEndedByTest = 0x7E57;
int RunDialog(CDialog& dlg, const std::function<void()>& body);

// Removes a WM_QUIT from the thread's queue; true when there was one.
bool TakeQuitMessage();

// A dialog window of this thread owned by owner (a message box), or null.
HWND FindOwnedDialog(HWND owner);

// The text of a dialog's control.
std::string ItemText(HWND dialog, int id);

}  // namespace sfxtest

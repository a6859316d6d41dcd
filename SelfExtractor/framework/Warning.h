// The program's warnings: a message box owned by a window, with the caption
// "Warning", an exclamation icon and an OK button.
#pragma once

#include "Wnd.h"

#include "String.h"

const char WARNING_CAPTION[] = "Warning";
const UINT WARNING_TYPE = MB_OK | MB_ICONEXCLAMATION;  // 0x30

int ShowWarning(const CWnd& owner, const CString& text);

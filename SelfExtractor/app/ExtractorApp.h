// The installer's application object: runs the main dialog, then ends.
#pragma once

#include "framework/WinApp.h"

class CExtractorApp : public CWinApp {
public:
    // Runs the main dialog modally; always false, so the program ends when
    // the dialog has ended instead of entering a message loop.
    BOOL InitInstance() override;
};

extern CExtractorApp theApp;

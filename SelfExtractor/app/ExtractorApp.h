// The installer's application object: reads the switches, runs the main
// dialog, and ends with the run's outcome as the process's exit code.
#pragma once

#include "app/CommandLine.h"
#include "framework/WinApp.h"

class CExtractorApp : public CWinApp {
public:
    // Runs the installer; always false, so the program ends when the dialog
    // has ended instead of entering a message loop. The exit code is the
    // Windows Installer's value for the outcome.
    BOOL InitInstance() override;

private:
    // What the switches ask for; returns the exit code.
    int RunWith(const CommandLineOptions& options);
    void ShowUsage(UINT icon) const;
};

extern CExtractorApp theApp;

// The installer's switches, for deployment tools that run it unattended.
#pragma once

#include "framework/Array.h"
#include "framework/String.h"

enum class RunMode {
    Interactive,  // the dialog waits for Update and shows its warnings in boxes
    Passive,      // the dialog shows the progress, runs at once and closes itself
    Quiet,        // no window and no box at all
};

struct CommandLineOptions {
    bool bUnderstood = true;   // false: an unknown switch, a stray argument or a missing FILE
    bool bHelp = false;        // /? or /help
    RunMode mode = RunMode::Interactive;
    CString strLogFile;        // /log FILE; empty: no log
};

// Reads the program's arguments (without the program's own name). Switches
// begin with '/' or '-' and are matched in any case: /quiet (/q), /passive,
// /log FILE (/l FILE), /? (/help). /quiet wins over /passive whichever comes
// first; a second /log replaces the first. FILE is the argument after /log
// unless that begins with '/' or '-': such an argument is a switch, and FILE
// is missing. Anything else, a plain argument included, is not understood;
// the switches read so far still count, so that a quiet run stays quiet when
// it reports the error.
CommandLineOptions ParseCommandLine(const CArray<CString>& args);

// The text of the usage box, naming the program as programName.
CString UsageText(const CString& programName);

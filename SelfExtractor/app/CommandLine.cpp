/*
 * Turns the program's arguments into options and supplies the text that explains them. The list is
 * read once from left to right, and SwitchName judges both the current argument and the one after
 * /log, so both places agree on what a switch is. An error clears bUnderstood without ending the
 * loop, so a caller has to check that flag before acting on the rest.
 */
#include "CommandLine.h"

#include <cctype>

namespace {

// The switch's name in lower case without its '/' or '-'; empty for a plain
// argument.
CString SwitchName(const CString& arg)
{
    // A lone "/" or "-" counts as a plain argument, so "/log -" takes "-" as FILE.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return CString();
    CString name = arg.substr(1);
    // The cast to unsigned char matters: tolower is undefined for the negative values a signed
    // char can hold.
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

}  // namespace

CommandLineOptions ParseCommandLine(const CArray<CString>& args)
{
    CommandLineOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const CString name = SwitchName(args[i]);
        if (name == "quiet" || name == "q") {
            options.mode = RunMode::Quiet;
        } else if (name == "passive") {
            if (options.mode != RunMode::Quiet) options.mode = RunMode::Passive;
        } else if (name == "log" || name == "l") {
            // A switch where FILE belongs is read as the switch it is.
            if (i + 1 == args.size() || args[i + 1].empty() || !SwitchName(args[i + 1]).empty()) {
                // The index stays put, so the next argument is still read by itself: "/log /quiet"
                // clears bUnderstood and then sets Quiet.
                options.bUnderstood = false;
            } else {
                // Steps over FILE, which the loop would otherwise reject as a plain argument.
                options.strLogFile = args[++i];
            }
        } else if (name == "?" || name == "help") {
            options.bHelp = true;
        } else {
            options.bUnderstood = false;
        }
    }
    return options;
}

CString UsageText(const CString& programName)
{
    // The codes are plain text here: a change to an exit code elsewhere has to be repeated in this
    // list.
    return "Usage: " + programName + " [/quiet | /passive] [/log FILE]\n"
           "\n"
           "/quiet, /q\tNo window and no message box: the update runs at once.\n"
           "/passive\tThe progress is shown, the update runs at once and the window closes by itself.\n"
           "/log, /l FILE\tAppends a log of the run to FILE.\n"
           "/?, /help\tShows this text.\n"
           "\n"
           "Switches begin with / or - and may be written in any case. Without switches the "
           "update waits for a click on Update.\n"
           "\n"
           "Exit codes:\n"
           "0\tThe update finished and no update failed.\n"
           "1602\tLeft with Exit before the update ran, or stopped at a file in use.\n"
           "1603\tAn update failed, or a file could not be written while unpacking.\n"
           "1605\tVELMORA Fabrimo is not installed, or no supported version of it.\n"
           "1618\tAnother run of this installer is under way.\n"
           "1620\tThe installer carries no data or its payload is damaged.\n"
           "1639\tThe command line is not understood.\n"
           "3010\tThe update finished; Windows must be restarted to complete it.";
}

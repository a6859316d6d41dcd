// The installer's switches as deployment tools give them.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    CArray<CString> args;
    bool understood;
    bool help;
    RunMode mode;
    const char* logFile;
};

}  // namespace

TEST(CommandLineTest, ReadsTheSwitchesInAnyCaseWithSlashOrDash)
{
    const Case cases[] = {
        {{}, true, false, RunMode::Interactive, ""},
        {{"/quiet"}, true, false, RunMode::Quiet, ""},
        {{"-Q"}, true, false, RunMode::Quiet, ""},
        {{"/PASSIVE"}, true, false, RunMode::Passive, ""},
        {{"/quiet", "/passive"}, true, false, RunMode::Quiet, ""},
        {{"-passive", "/q"}, true, false, RunMode::Quiet, ""},
        {{"/log", "C:\\logs\\run.log"}, true, false, RunMode::Interactive, "C:\\logs\\run.log"},
        {{"/q", "-L", "a b.log"}, true, false, RunMode::Quiet, "a b.log"},
        {{"/l", "first.log", "/log", "second.log"}, true, false, RunMode::Interactive, "second.log"},
        {{"/?"}, true, true, RunMode::Interactive, ""},
        {{"-HELP", "/quiet"}, true, true, RunMode::Quiet, ""},
        // Not understood; what was read before still counts.
        {{"/bogus"}, false, false, RunMode::Interactive, ""},
        {{"/quiet", "/quietly"}, false, false, RunMode::Quiet, ""},
        {{"quiet"}, false, false, RunMode::Interactive, ""},
        {{"/"}, false, false, RunMode::Interactive, ""},
        {{"/passive", "/log"}, false, false, RunMode::Passive, ""},
        {{"/log", ""}, false, false, RunMode::Interactive, ""},
        // A switch where FILE belongs is a missing FILE, and still counts:
        // an unattended run that misses its log stays unattended.
        {{"/log", "/quiet"}, false, false, RunMode::Quiet, ""},
        {{"/l", "-Passive", "run.log"}, false, false, RunMode::Passive, ""},
        {{"/q", "extra"}, false, false, RunMode::Quiet, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const CString& arg : c.args) line += "[" + std::string(arg.c_str()) + "]";
        SCOPED_TRACE(line);
        const CommandLineOptions options = ParseCommandLine(c.args);
        EXPECT_EQ(c.understood, options.bUnderstood);
        EXPECT_EQ(c.help, options.bHelp);
        EXPECT_EQ(c.mode, options.mode);
        EXPECT_EQ(c.logFile, options.strLogFile);
    }
}

TEST(CommandLineTest, UsageNamesTheProgramEverySwitchAndEveryExitCode)
{
    const std::string usage = UsageText("FabrimoUpdate.exe");
    EXPECT_EQ(0u, usage.find("Usage: FabrimoUpdate.exe [/quiet | /passive] [/log FILE]"));
    for (const char* item : {"/quiet, /q", "/passive", "/log, /l FILE", "/?, /help", "0\t",
                             "1602\t", "1603\t", "1605\t", "1618\t", "1620\t", "1639\t", "3010\t"})
        EXPECT_NE(std::string::npos, usage.find(item)) << item;
}

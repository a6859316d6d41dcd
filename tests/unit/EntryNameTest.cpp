#include "archive/EntryName.h"

#include <gtest/gtest.h>

TEST(EntryNameTest, PlainNamesAndNamesThatLeaveTheFolder)
{
    const char* plain[] = {"a.txt", "Tool.ex_", "3Help.chm", "..hidden", "a..b", "CONSOLE.txt",
                           "COM10", "LPT", "nul_x", "Data_Table.BIN", "x y.txt", "COM\xB4",
                           "LPT\xBC.txt", "COM\xB9\xB9", " lead.txt", "a.b.c", "x\x7F.txt",
                           "caf\xE9.txt", "[1]+{2}~#%&'=;,.txt"};
    for (const char* name : plain) EXPECT_TRUE(IsPlainFileName(name)) << name;

    const char* unsafe[] = {"", ".", "..", "a/b", "a\\b", "c:x", "CON", "con.txt", "Prn.log",
                            "AUX", "NUL", "nul.tar.gz", "COM1", "com9.dat", "LPT1", "lpt5.x",
                            "CON .txt", "COM0", "lpt0.txt", "COM\xB9", "com\xB2.log", "COM\xB3",
                            "LPT\xB9.x", "Lpt\xB2", "LPT\xB3 .dat"};
    for (const char* name : unsafe) EXPECT_FALSE(IsPlainFileName(name)) << name;
}

// What Windows cannot create: its forbidden characters, control characters,
// and names that end in a dot or a space (it would drop them).
TEST(EntryNameTest, NamesWindowsCannotCreate)
{
    const char* refused[] = {"a<b", "a>b", "a\"b", "a|b", "a?b.txt", "*.txt", "tab\there",
                             "new\nline", "\x01", "x\x1F", "readme.", "readme ", "a. ", "a .",
                             "...", "   "};
    for (const char* name : refused) EXPECT_FALSE(IsPlainFileName(name)) << name;
}

TEST(EntryNameTest, DeviceNames)
{
    const char* devices[] = {"CON", "con.txt", "Aux.x.y", "NUL ", "COM1", "lpt\xB3", "PRN  .log"};
    for (const char* name : devices) EXPECT_TRUE(IsDeviceName(name)) << name;
    const char* others[] = {"CONSOLE", "COM10", "LPT", "xCON", "COM", "COM\xB4", ""};
    for (const char* name : others) EXPECT_FALSE(IsDeviceName(name)) << name;
}

TEST(EntryNameTest, NamesThatWindowsTakesForOne)
{
    const char* same[][2] = {{"a.txt", "a.txt"}, {"a.txt", "A.TXT"}, {"Read_Me.Ex_", "rEAD_mE.eX_"},
                             {"", ""}, {"Z@[`{", "z@[`{"}};
    for (const auto& pair : same) EXPECT_TRUE(IsSameFileName(pair[0], pair[1])) << pair[0];
    // Only A to Z fold: '@' and '`', '[' and '{' stay apart, and so do names
    // of different lengths.
    const char* other[][2] = {{"a.txt", "b.txt"}, {"a.txt", "a.txt2"}, {"a", ""}, {"@", "`"},
                              {"[", "{"}, {"a.txt", "a.txt "}};
    for (const auto& pair : other) EXPECT_FALSE(IsSameFileName(pair[0], pair[1])) << pair[0];
}

#include "archive/EntryName.h"

#include <gtest/gtest.h>

TEST(EntryNameTest, PlainNamesAndNamesThatLeaveTheFolder)
{
    const char* plain[] = {"a.txt", "Tool.ex_", "3Help.chm", "..hidden", "a..b", "CONSOLE.txt",
                           "COM10", "LPT", "nul_x", "Data_Table.BIN", "x y.txt", "COM\xB4",
                           "LPT\xBC.txt", "COM\xB9\xB9"};
    for (const char* name : plain) EXPECT_TRUE(IsPlainFileName(name)) << name;

    const char* unsafe[] = {"", ".", "..", "a/b", "a\\b", "c:x", "CON", "con.txt", "Prn.log",
                            "AUX", "NUL", "nul.tar.gz", "COM1", "com9.dat", "LPT1", "lpt5.x",
                            "CON .txt", "COM0", "lpt0.txt", "COM\xB9", "com\xB2.log", "COM\xB3",
                            "LPT\xB9.x", "Lpt\xB2", "LPT\xB3 .dat"};
    for (const char* name : unsafe) EXPECT_FALSE(IsPlainFileName(name)) << name;
}

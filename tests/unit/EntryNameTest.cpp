#include "archive/EntryName.h"

#include <gtest/gtest.h>

TEST(EntryNameTest, PlainNamesAndNamesThatLeaveTheFolder)
{
    const char* plain[] = {"a.txt", "Tool.ex_", "3Help.chm", "..hidden", "a..b", "CONSOLE.txt",
                           "COM0", "COM10", "LPT", "nul_x", "Data_Table.BIN", "x y.txt"};
    for (const char* name : plain) EXPECT_TRUE(IsPlainFileName(name)) << name;

    const char* unsafe[] = {"", ".", "..", "a/b", "a\\b", "c:x", "CON", "con.txt", "Prn.log",
                            "AUX", "NUL", "nul.tar.gz", "COM1", "com9.dat", "LPT1", "lpt5.x",
                            "CON .txt"};
    for (const char* name : unsafe) EXPECT_FALSE(IsPlainFileName(name)) << name;
}

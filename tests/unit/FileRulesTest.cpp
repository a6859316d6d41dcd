// Where an update file's name sends it: the pure name rules.
#include "update/FileRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the start folder into a local buffer because AppendMappedName appends to the text already
// there. EXPECT_TRUE does not end the helper, so after a refusal the caller still compares
// whatever the buffer holds.
std::string Mapped(const char* name, const char* start = "C:\\P\\")
{
    char destination[260];
    std::strcpy(destination, start);
    EXPECT_TRUE(AppendMappedName(name, destination, sizeof destination)) << name;
    return destination;
}

// LowerFromLastDot edits its argument in place, so the literal is copied first. The path must fit
// 260 bytes with its terminator, as strcpy checks nothing.
std::string Folded(const char* path)
{
    char buffer[260];
    std::strcpy(buffer, path);
    LowerFromLastDot(buffer);
    return buffer;
}

std::string ExeRenamed(const char* path)
{
    char buffer[260];
    std::strcpy(buffer, path);
    ReplaceExUnderscore(buffer);
    return buffer;
}

}  // namespace

// Only the first underscore matters: it becomes the backslash between folder and file, or vanishes
// when it begins or ends the name.
TEST(FileRulesTest, UnderscoreMapping)
{
    EXPECT_EQ("C:\\P\\Data\\Table.bin", Mapped("Data_Table.bin"));
    EXPECT_EQ("C:\\P\\Readme.txt", Mapped("_Readme.txt"));
    // A leading underscore is used up as the first one, so the later one survives. This is how a
    // file with an underscore in its name lands directly in the start folder.
    EXPECT_EQ("C:\\P\\a_b.txt", Mapped("_a_b.txt"));
    EXPECT_EQ("C:\\P\\a\\b_c.dat", Mapped("a_b_c.dat"));
    EXPECT_EQ("C:\\P\\abc", Mapped("abc_"));
    EXPECT_EQ("C:\\P\\plain.txt", Mapped("plain.txt"));
    EXPECT_EQ("C:\\P\\", Mapped("_"));
}

TEST(FileRulesTest, AppendingNeverPassesTheBuffer)
{
    char destination[16] = "C:\\P\\";  // room for 10 more characters
    // The mapped text has 9 characters, so with the 5 of the start and the terminator it takes 15
    // of the 16 bytes.
    EXPECT_TRUE(AppendMappedName("abcd_efgh", destination, sizeof destination));
    EXPECT_STREQ("C:\\P\\abcd\\efgh", destination);

    // The names map to 11, 11, 11 and 12 characters, one or two more than fit. Dropping the
    // underscore of the last two does not save enough.
    const char* tooLong[] = {"abcd_efghij", "abcdefghijk", "_abcdefghijk", "abcdefghijkl_"};
    for (const char* name : tooLong) {
        char small[16] = "C:\\P\\";
        EXPECT_FALSE(AppendMappedName(name, small, sizeof small)) << name;
        // A refusal leaves the destination as it was. For "abcd_efghij" the folder part alone
        // would fit, yet not even that may be left behind.
        EXPECT_STREQ("C:\\P\\", small) << name;
    }
    // 5 + 5 characters and the terminator fill the 11 bytes exactly; after that even one more
    // character is refused and the text stays.
    char exact[11] = "abcde";
    EXPECT_TRUE(AppendText(exact, sizeof exact, "fghij"));
    EXPECT_FALSE(AppendText(exact, sizeof exact, "k"));
    EXPECT_STREQ("abcdefghij", exact);
}

TEST(FileRulesTest, FoldingTouchesOnlyTheTextFromTheLastDot)
{
    EXPECT_EQ("C:\\Tmp.Dir\\Data_Table.bin", Folded("C:\\Tmp.Dir\\Data_Table.BIN"));
    EXPECT_EQ("C:\\T\\Names.language", Folded("C:\\T\\Names.LANGUAGE"));
    EXPECT_EQ("C:\\T\\x.LANGUAGE.bak", Folded("C:\\T\\x.LANGUAGE.BAK"));
    EXPECT_EQ("C:\\T.dir\\noext", Folded("C:\\T.DIR\\NOEXT"));  // the dot is in the folder
    EXPECT_EQ("C:\\T\\NOEXT", Folded("C:\\T\\NOEXT"));
    // An array, since the text is changed in place. The hyphen also ends the hex escape, which
    // would otherwise take in the digits 0 and 9.
    char text[] = "AbZ\xC4-09";
    EXPECT_STREQ("abz\xC4-09", LowerInPlace(text));  // only A to Z
}

TEST(FileRulesTest, ExUnderscoreBecomesExe)
{
    EXPECT_EQ("C:\\P\\Tool.exe", ExeRenamed("C:\\P\\Tool.ex_"));
    // The ending matches in either case but is always written in lower case. It keeps its length,
    // so the path never grows.
    EXPECT_EQ("C:\\P\\System\\Tool.exe", ExeRenamed("C:\\P\\System\\Tool.EX_"));
    EXPECT_EQ("C:\\P\\Tool.ex_x", ExeRenamed("C:\\P\\Tool.ex_x"));
    EXPECT_EQ("C:\\P\\Tool.exe_", ExeRenamed("C:\\P\\Tool.exe_"));
    EXPECT_EQ("C:\\P.dir\\Tool", ExeRenamed("C:\\P.dir\\Tool"));
    EXPECT_EQ("C:\\P\\ex_", ExeRenamed("C:\\P\\ex_"));
}

// Dot entries are decided first, then a leading 3 or 4, then ".language" anywhere in the name, and
// last ".pdsn". Another order would give "x.language.pdsn" a different kind.
TEST(FileRulesTest, KindsInTheirOrder)
{
    struct Case {
        const char* name;
        // Whether a leading 3 or 4 counts; without it "3Names.language" is judged by its
        // extension.
        bool digits;
        UpdateFileKind kind;
    };
    const Case cases[] = {
        {".", true, UpdateFileKind::DirectoryEntry},
        {"..", true, UpdateFileKind::DirectoryEntry},
        {"...x", false, UpdateFileKind::DirectoryEntry},
        {".cfg", true, UpdateFileKind::OtherFile},
        {"3Help.chm", true, UpdateFileKind::SystemFile},
        {"4Help.chm", true, UpdateFileKind::SystemFile4},
        {"3Names.language", true, UpdateFileKind::SystemFile},
        {"3Names.language", false, UpdateFileKind::LanguageFile},
        {"Names.language", true, UpdateFileKind::LanguageFile},
        {"x.language.pdsn", true, UpdateFileKind::LanguageFile},
        {"Sample.pdsn", true, UpdateFileKind::DesignFile},
        {"Sample.PDSN", true, UpdateFileKind::OtherFile},  // the caller folds first
        {"Data_Table.bin", true, UpdateFileKind::OtherFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.kind, ClassifyUpdateFile(c.name, c.digits)) << c.name << " " << c.digits;
}

TEST(FileRulesTest, LeadingNumberOfARequiredVersion)
{
    struct Case {
        const char* text;
        int32_t number;
    };
    // Leading blanks and a sign are accepted, reading stops at the first other character, and no
    // digits give 0. Leading zeros do not mean octal, and values beyond 32 bits stop at the
    // nearest limit.
    const Case cases[] = {{"125", 125},     {"  125abc", 125}, {"\t+7.1", 7},  {"-3", -3},
                          {"v125", 0},      {"", 0},           {"4.7.1", 4},   {"00130", 130},
                          {"99999999999", INT32_MAX},          {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(c.number, LeadingNumber(c.text)) << c.text;
}

TEST(FileRulesTest, NameIsTheTextAfterTheLastBackslash)
{
    EXPECT_STREQ("Tool.ex_", NameAfterLastBackslash("C:\\T\\Tool.ex_"));
    EXPECT_STREQ("", NameAfterLastBackslash("C:\\T\\"));
    // No backslash gives null, while a path ending in one gives an empty string, so callers must
    // tell the two apart.
    EXPECT_EQ(nullptr, NameAfterLastBackslash("Tool.ex_"));
}

TEST(FileRulesTest, APathInAFolderHasOneBackslashBetween)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
    const Case cases[] = {{"C:\\T", "a.txt", "C:\\T\\a.txt"}, {"C:\\T\\", "a.txt", "C:\\T\\a.txt"},
                          {"C:\\", "*.*", "C:\\*.*"},          {"C:\\T", "", "C:\\T\\"},
                          {"C:\\T", "~programs", "C:\\T\\~programs"}};
    for (const Case& c : cases) EXPECT_EQ(c.path, InFolder(c.folder, c.name)) << c.folder << " + " << c.name;
}

// A directory search for "*.exe" also finds long names by their short ones
// ("Tool.exe_" is "TOOL~1.EXE"): only the name's own extension counts.
TEST(FileRulesTest, ExtensionsOfTheNamesOwn)
{
    struct Case {
        const char* name;
        const char* extension;
        bool has;
    };
    const Case cases[] = {
        {"Tool.exe", ".exe", true},         {"TOOL.EXE", ".exe", true},
        {"Tool.ExE", ".exe", true},         {".exe", ".exe", true},
        {"Tool.exe_", ".exe", false},       {"Tool.exex", ".exe", false},
        {"Tool.ex", ".exe", false},         {"Tool", ".exe", false},
        {"exe", ".exe", false},             {"Tool.exe.txt", ".exe", false},
        {"Tool.txt.exe", ".exe", true},     {"Tool.", ".exe", false},
        {"a.xparams", ".xparams", true},    {"A.XPARAMS", ".xparams", true},
        {"a.xparamsx", ".xparams", false},  {"a.xparam", ".xparams", false},
        {"a.xpa", ".xparams", false},       {"Setup.txt", ".txt", true},
        {"Setup.txt2", ".txt", false},      {"C:\\T.exe\\noext", ".exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.has, HasExtension(c.name, c.extension)) << c.name << " " << c.extension;
}

TEST(FileRulesTest, UpdateProgramsByTheTextAfterTheLastDot)
{
    struct Case {
        const char* path;
        bool program;
    };
    const Case cases[] = {
        {"C:\\T\\Setup.exe", true},     {"C:\\T\\SETUP.EXE", true},  {"C:\\T\\a.ExE", true},
        {"C:\\T\\Setup.exe.txt", false}, {"C:\\T\\Setup.ex_", false}, {"C:\\T\\.exe", true},
        {"C:\\T.exe\\noext", false},   // the text after the last dot is "exe\noext"
        {"C:\\Tmp.d\\exe", false},     {"C:\\T\\exe", false},       {"C:\\T\\a.exe1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.program, IsUpdateProgramPath(c.path)) << c.path;
}

TEST(FileRulesTest, DeleteLinesMustStayInsideTheFolder)
{
    // Dots inside a longer name, as in "a..b.pdsn" or "..name", do not climb. Wildcards and both
    // kinds of slash are accepted.
    const char* inside[] = {"old.pdsn", "*.tmp", "sub\\old.pdsn", "sub/*.*", "a..b.pdsn",
                            ".hidden", "sub\\.\\x", "x\\ \\y", "..name"};
    for (const char* line : inside) EXPECT_TRUE(IsDeleteLineInsideFolder(line)) << line;

    // Depth decides: "sub\..\..\x" goes 1, 0, -1 and leaves the folder, while "sub\.." ends on the
    // folder itself, which is refused too. Trailing blanks do not disguise "..", and any colon,
    // for a drive or a stream, is refused.
    const char* outside[] = {"", " ", ".", ".\\", "..", "..\\x", "sub\\..\\..\\x", "x/../../y",
                             "...", ". .\\x", "\\Windows\\x", "/etc/x", "\\\\server\\share\\x",
                             "C:\\x", "C:x", "x:stream", "sub\\..", "a\\.. "};
    for (const char* line : outside) EXPECT_FALSE(IsDeleteLineInsideFolder(line)) << '"' << line << '"';
}

TEST(FileRulesTest, PathsThatNameADevice)
{
    // Windows reserves these names in any case and with any extension, so each part of the path
    // counts, folders included, up to its dot and without trailing blanks: "Con .ini" is "Con".
    const char* devices[] = {"C:\\P\\a\\NUL.dll", "C:\\P\\System\\nul.dll", "C:\\P\\Sub\\CON.ini",
                             "C:\\P\\AUX", "C:\\P\\com1.txt", "C:\\P\\LPT9\\x.dat", "C:\\P\\Con .ini"};
    for (const char* path : devices) EXPECT_TRUE(PathNamesADevice(path)) << path;
    // The whole stem must match: "COM10" has a digit too many, "3NUL" one in front, and in "a.NUL"
    // the name is only the extension.
    const char* files[] = {"C:\\P\\a\\NULL.dll", "C:\\P\\System\\3NUL.dll", "C:\\P\\Sub_CON.ini",
                           "C:\\P\\COM10.txt", "C:\\P\\a.NUL", "C:\\P\\xCON\\y", "C:\\P\\"};
    for (const char* path : files) EXPECT_FALSE(PathNamesADevice(path)) << path;
}

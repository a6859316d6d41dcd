// Where the copy pass places a payload file by its name, and the payloads in
// which two files would be placed as one.
#include "update/CopyDestination.h"
#include "update/ProductCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char UPDATE[] = "update";
const char DESIGNER[] = "designer";
const char DESIGNS[] = "designs";
const char NONE[] = "not placed";

// The component's short name and the path, as one text: "update System\a.dll".
std::string Destination(const char* file, CopyPassMode mode, std::string* folded = nullptr)
{
    char buffer[UPDATE_PATH_SIZE];
    std::strcpy(buffer, file);
    CopyDestination destination;
    EXPECT_TRUE(FindCopyDestination(buffer, mode, destination)) << file;
    if (folded) *folded = buffer;
    if (!destination.component) return NONE;
    const char* component = destination.component == UPDATE_FILE_COMPONENT           ? UPDATE
                            : destination.component == DESIGN_WORKER_COMPONENT       ? DESIGNER
                            : destination.component == DESIGN_FILES_FOLDER_COMPONENT ? DESIGNS
                                                                                     : "?";
    return std::string(component) + " " + destination.path;
}

std::string In(const char* component, const char* path) { return std::string(component) + " " + path; }

}  // namespace

TEST(CopyDestinationTest, EachNameInBothModes)
{
    struct Case {
        const char* name;
        std::string allFiles;
        std::string designFilesOnly;
    };
    const Case cases[] = {
        {"3Help.chm", In(UPDATE, "System\\Help.chm"), NONE},
        {"4Help.chm", In(UPDATE, "System.4\\Help.chm"), NONE},
        {"3Data.BIN", In(UPDATE, "System\\Data.BIN"), NONE},  // the digit rule skips the folding
        {"3Tool.EX_", In(UPDATE, "System\\Tool.exe"), NONE},
        {"3Names.language", In(UPDATE, "System\\Names.language"), In(DESIGNER, "languages\\3Names.language")},
        {"Tool.ex_", In(UPDATE, "Tool.exe"), NONE},
        {"Tool_x.EX_", In(UPDATE, "Tool\\x.exe"), NONE},
        {"Names.LANGUAGE", In(UPDATE, "languages\\Names.language"), In(DESIGNER, "languages\\Names.language")},
        {"x.language.ex_", In(UPDATE, "languages\\x.language.exe"), In(DESIGNER, "languages\\x.language.ex_")},
        {"x.LANGUAGE.Bak", In(UPDATE, "x.LANGUAGE.bak"), NONE},
        {"Sample.PDSN", In(DESIGNS, "Sample.pdsn"), In(DESIGNS, "Sample.pdsn")},
        {"a_b.pdsn", In(DESIGNS, "a_b.pdsn"), In(DESIGNS, "a_b.pdsn")},  // no underscore folder
        {"3a.pdsn", In(UPDATE, "System\\a.pdsn"), In(DESIGNS, "3a.pdsn")},
        {"Data_Table.BIN", In(UPDATE, "Data\\Table.bin"), NONE},
        {"a_b_c.dat", In(UPDATE, "a\\b_c.dat"), NONE},
        {"_Readme.txt", In(UPDATE, "Readme.txt"), NONE},
        {"_a_b.txt", In(UPDATE, "a_b.txt"), NONE},
        {"abc_", In(UPDATE, "abc"), NONE},
        {".cfg", In(UPDATE, ".cfg"), NONE},
        {".", NONE, NONE},
        {"..", NONE, NONE},
        {"..x", NONE, NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.allFiles, Destination(c.name, CopyPassMode::AllFiles)) << c.name;
        EXPECT_EQ(c.designFilesOnly, Destination(c.name, CopyPassMode::DesignFilesOnly)) << c.name;
    }
}

// The rule folds the path it is given from its last dot, as the workers fold
// their job's path, which may hold a dot in a folder.
TEST(CopyDestinationTest, FoldsThePathAsTheWorkersDo)
{
    std::string folded;
    EXPECT_EQ(In(UPDATE, "readme"), Destination("C:\\T.DIR\\README", CopyPassMode::AllFiles, &folded));
    EXPECT_EQ("C:\\T.dir\\readme", folded);
    EXPECT_EQ(In(UPDATE, "System\\Tool.exe"), Destination("C:\\T.DIR\\3Tool.EX_", CopyPassMode::AllFiles, &folded));
    EXPECT_EQ("C:\\T.DIR\\3Tool.EX_", folded);
    EXPECT_EQ(NONE, Destination("C:\\T.DIR\\3Tool.EX_", CopyPassMode::DesignFilesOnly, &folded));
    EXPECT_EQ("C:\\T.DIR\\3Tool.ex_", folded);  // no digit rules: folded
}

TEST(CopyDestinationTest, APathThatDoesNotFitIsNotPlaced)
{
    const std::string fits(UPDATE_PATH_SIZE - 1 - std::strlen("System\\"), 'n');
    char file[UPDATE_PATH_SIZE];
    CopyDestination destination;
    std::strcpy(file, ("3" + fits).c_str());
    EXPECT_TRUE(FindCopyDestination(file, CopyPassMode::AllFiles, destination));
    EXPECT_EQ("System\\" + fits, destination.path);
    std::strcpy(file, ("3" + fits + "n").c_str());
    EXPECT_FALSE(FindCopyDestination(file, CopyPassMode::AllFiles, destination));
    EXPECT_EQ(nullptr, destination.component);
    std::strcpy(file, (std::string(UPDATE_PATH_SIZE - 10, 'n') + ".language").c_str());
    EXPECT_FALSE(FindCopyDestination(file, CopyPassMode::DesignFilesOnly, destination));
    EXPECT_EQ(nullptr, destination.component);
}

TEST(CopyDestinationTest, TwoFilesPlacedAsOne)
{
    struct Case {
        CArray<CString> names;
        std::size_t first, second;
        CopyPassMode mode;
        const char* path;
    };
    const Case cases[] = {
        {{"3a.dll", "System_a.dll"}, 0, 1, CopyPassMode::AllFiles, "System\\a.dll"},
        {{"Twice.txt", "_Twice.txt"}, 0, 1, CopyPassMode::AllFiles, "Twice.txt"},
        {{"x.bin", "A.TXT", "a.txt"}, 1, 2, CopyPassMode::AllFiles, "A.txt"},
        {{"3A.DLL", "system_a.dll"}, 0, 1, CopyPassMode::AllFiles, "System\\A.DLL"},
        {{"a.txt", "a.txt_"}, 0, 1, CopyPassMode::AllFiles, "a.txt"},  // a trailing underscore goes
        {{"Tool.ex_", "Tool.exe_"}, 0, 1, CopyPassMode::AllFiles, "Tool.exe"},
        {{"4x.txt", "System.4_x.txt"}, 0, 1, CopyPassMode::AllFiles, "System.4\\x.txt"},
        {{"3a.dll|patch", "System_a.dll"}, 0, 1, CopyPassMode::AllFiles, "System\\a.dll"},
        {{"Data_Table.bin", "x.dat", "Data_Table.BIN|patch"}, 0, 2, CopyPassMode::AllFiles, "Data\\Table.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.names[0].c_str()) + " ... " + c.names[c.names.size() - 1].c_str());
        SharedDestination shared;
        ASSERT_TRUE(FindSharedDestination(c.names, shared));
        EXPECT_EQ(c.first, shared.first);
        EXPECT_EQ(c.second, shared.second);
        EXPECT_EQ(c.mode, shared.mode);
        EXPECT_STREQ(c.path, shared.destination.path);
    }
}

TEST(CopyDestinationTest, FilesWithPlacesOfTheirOwn)
{
    const CArray<CString> payloads[] = {
        {"Tool.exe", "Tool.ex_"},                    // the program is run, not placed
        {"Tool.exe", "Tool.txt", "_Tool.txt"},       // Tool.txt is the program's parameter file
        {"TOOL.EXE", "tool.TXT", "_Tool.txt"},
        {"clean.xparams", "_clean.xparams"},         // delete lists are read, not placed
        {"a.language", "a.pdsn"},
        {"3a.dll", "4a.dll", "a.dll", "System.5_a.dll"},
        {"x_Names.language", "Names.language"},      // other folders
        {"..", "."},
        {"a.txt", "a.txt.bak", "a_txt"},
    };
    for (const CArray<CString>& names : payloads) {
        SharedDestination shared;
        EXPECT_FALSE(FindSharedDestination(names, shared))
            << names[shared.first].c_str() << " and " << names[shared.second].c_str();
    }

    // A parameter file is consumed only beside its program.
    SharedDestination shared;
    EXPECT_TRUE(FindSharedDestination({"Tool.txt", "_Tool.txt"}, shared));
    EXPECT_TRUE(FindSharedDestination({"Tool.txt", "Tool.ex_", "_Tool.txt"}, shared));
}

// Reading parameter files into update jobs.
#include "update/ParamFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ReadResult {
    UpdateJob job;
    CandidateSet candidates;
    int productCount = -1;
    std::unique_ptr<DeleteList> deleteList;

    std::vector<std::string> Args() const
    {
        std::vector<std::string> args;
        for (const auto& slot : job.szArgs) args.emplace_back(slot);
        return args;
    }
};

// Reads text as a parameter file.
void Read(const std::string& text, ReadResult& result)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    ReadParamLines(file, result.job, {result.candidates, result.productCount, result.deleteList});
    std::fclose(file);
}

const char kCode[] = "{A1C3E5F7-0B2D-4F61-8A9C-1E3D5F7A9B0C}";

}  // namespace

TEST(ParamFileTest, CommentsProductAndArguments)
{
    ReadResult r;
    Read(std::string("// first comment\n//second\n?A ") + kCode + "\n/S\n/V/qr\n", r);
    EXPECT_STREQ(kCode, r.job.szProductCode);
    EXPECT_EQ((std::vector<std::string>{"/S", "/V/qr", "", "", ""}), r.Args());
    EXPECT_EQ(CandidateSet{kCode}, r.candidates);
    EXPECT_EQ(1, r.productCount);
    EXPECT_FALSE(r.job.bSkipCopy);
}

TEST(ParamFileTest, ProductValueLosesOneLeadingBlankOnly)
{
    struct Case {
        std::string line, code;
    };
    const Case cases[] = {
        {std::string("?A ") + kCode, kCode},
        {std::string("?A  ") + kCode, std::string(" ") + kCode},
        {std::string("?a ") + kCode, kCode},
        {std::string("?A\t") + kCode, std::string("\t") + kCode},
        {std::string("?A") + kCode, kCode},
        {"?A " + std::string(60, 'x'), std::string(39, 'x')},  // cut to the field
    };
    for (const Case& c : cases) {
        ReadResult r;
        Read(c.line + "\n", r);
        EXPECT_EQ(c.code, r.job.szProductCode) << c.line;
        EXPECT_EQ(CandidateSet{c.code}, r.candidates) << c.line;
    }
}

TEST(ParamFileTest, EachProductLineRaisesTheTally)
{
    ReadResult r;
    Read("?A {2}\n?A {1}\n?A {2}\n", r);
    EXPECT_STREQ("{2}", r.job.szProductCode);  // the last one stands
    EXPECT_EQ((CandidateSet{"{1}", "{2}"}), r.candidates);
    EXPECT_EQ(3, r.productCount);

    ReadResult counted;
    counted.productCount = 0;
    Read("?A {1}\n", counted);
    EXPECT_EQ(1, counted.productCount);
}

TEST(ParamFileTest, FlagsVersionAndNote)
{
    ReadResult r;
    r.job.bSkipCopyOnError = true;
    Read("?b\n?C\n?E\n?F \t 4.7\n?M  \tA note \n?G ignored\n?1 ignored\n? \n", r);
    EXPECT_TRUE(r.job.bSkipCopy);
    EXPECT_TRUE(r.job.bDesignFilesOnly);
    EXPECT_FALSE(r.job.bSkipCopyOnError);
    EXPECT_STREQ("4.7", r.job.szVersion);
    EXPECT_EQ("A note ", r.job.strNote);
    EXPECT_EQ("", r.Args()[0]);
    EXPECT_EQ(-1, r.productCount);

    ReadResult longVersion;
    Read("?F " + std::string(200, '7') + "\n", longVersion);
    EXPECT_EQ(std::string(127, '7'), longVersion.job.szVersion);
}

TEST(ParamFileTest, ArgumentLinesEndAfterTheFifth)
{
    ReadResult r;
    Read("one\n/two\n\nfour\nfive\nsix\n?B\n", r);
    EXPECT_EQ((std::vector<std::string>{"one", "/two", "", "four", "five"}), r.Args());
    EXPECT_FALSE(r.job.bSkipCopy);  // never read
}

TEST(ParamFileTest, DeleteListTakesTheLaterPlainLines)
{
    ReadResult r;
    Read("arg\n?D\nold.pdsn\n\nsub\\*.tmp\n?B\n", r);
    EXPECT_EQ((std::vector<std::string>{"arg", "", "", "", ""}), r.Args());
    ASSERT_TRUE(r.deleteList);
    EXPECT_EQ((DeleteList{"old.pdsn", "", "sub\\*.tmp"}), *r.deleteList);
    EXPECT_EQ(3, r.job.nDeleteCount);
    EXPECT_TRUE(r.job.bHasDeleteList);
    EXPECT_EQ(r.deleteList.get(), r.job.pDeleteList);
    EXPECT_TRUE(r.job.bSkipCopy);

    ReadResult late;
    Read("1\n2\n3\n4\n5\n?D\nx.pdsn\n", late);
    EXPECT_FALSE(late.job.bHasDeleteList);
    EXPECT_FALSE(late.deleteList);

    ReadResult twice;
    Read("?D\na\n?D\nb\n", twice);
    EXPECT_EQ((DeleteList{"b"}), *twice.deleteList);
    EXPECT_EQ(1, twice.job.nDeleteCount);
}

TEST(ParamFileTest, LongLinesAreReadInPiecesOf259)
{
    ReadResult r;
    Read(std::string(300, 'a') + "\nlast", r);
    EXPECT_EQ(std::string(259, 'a'), r.Args()[0]);
    EXPECT_EQ(std::string(41, 'a'), r.Args()[1]);
    EXPECT_EQ("last", r.Args()[2]);  // no final line feed
}

// A program's parameter file: its name's last dot decides, a dot of the
// folder never does.
TEST(ParamFileTest, TheParameterFileOfAProgram)
{
    struct Case {
        const char* program;
        const char* paramFile;  // null: none
    };
    const Case cases[] = {
        {"C:\\run\\Setup.exe", "C:\\run\\Setup.txt"},
        {"C:\\run\\Tool.v2.EXE", "C:\\run\\Tool.v2.txt"},
        {"C:\\run\\Setup.", "C:\\run\\Setup.txt"},
        {"C:\\my.run\\Setup", nullptr},
        {"Setup", nullptr},
    };
    for (const Case& c : cases) {
        CString paramFile = "unchanged";
        EXPECT_EQ(c.paramFile != nullptr, ParamFileOf(c.program, paramFile)) << c.program;
        EXPECT_EQ(c.paramFile ? c.paramFile : "unchanged", paramFile) << c.program;
    }
}

// Parameter lists with delete lists, applied by the second pass to the
// installed product's design files folder. The pass runs on the update stage
// alone, with a view that keeps what it shows instead of a dialog.
#include "InstalledProducts.h"
#include "HeldFile.h"
#include "StageView.h"
#include "UpdateRun.h"
#include "framework/RunLog.h"
#include "framework/FileFind.h"
#include "support/InstallerTexts.h"

#include <cstring>

using namespace sfxtest;
using namespace testproducts;
namespace fs = std::filesystem;

class DeleteListPassTest : public UpdateRunTest {
protected:
    // Runs the second pass; returns the version it hands on.
    std::string RunPass()
    {
        StageView view;
        CUpdateStage& stage = view.m_stage;
        stage.State().Start();  // as when the run starts
        char buffer[128] = {};
        stage.ProcessDeleteLists(Payload("").c_str(), buffer);
        stage.FinishChanges();  // the deletions are kept
        EXPECT_EQ(0, view.m_nReports);  // no thread is started
        EXPECT_EQ(nullptr, stage.m_pDeleteList);
        EXPECT_TRUE(view.m_shown.empty()) << "the pass shows no updates running";
        EXPECT_TRUE(view.m_boxes.empty());
        return buffer;
    }
};

TEST_F(DeleteListPassTest, DeletesTheListedFilesInsideTheDesignFolderOnly)
{
    for (const char* name : {"old1.pdsn", "old2.tmp", "keep.pdsn", "sub\\x.tmp", "sub\\keep.pdsn"})
        PutInProduct(std::string("Designs\\") + name, "design");
    PutInProduct("Designs\\ro.pdsn", "read-only", true);
    PutInProduct("canary.txt", "outside the design folder");
    const std::string absolute = InProduct("canary.txt");
    AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?F 4.7\n?D\n"
                             "old1.pdsn\n*.tmp\nro.pdsn\nsub\\*.tmp\n"
                             "..\\canary.txt\nsub\\..\\..\\canary.txt\n" + absolute + "\n" +
                             absolute.substr(2) + "\n\n.\n");

    EXPECT_EQ("4.7", RunPass());
    for (const char* gone : {"old1.pdsn", "old2.tmp", "ro.pdsn", "sub\\x.tmp"})
        EXPECT_FALSE(ProductHas(std::string("Designs\\") + gone)) << gone;
    for (const char* kept : {"keep.pdsn", "sub\\keep.pdsn", "Designs.ini"})
        EXPECT_TRUE(ProductHas(std::string("Designs\\") + kept)) << kept;
    EXPECT_TRUE(ProductHas("canary.txt")) << "a line reached outside the design folder";
    EXPECT_FALSE(fs::exists(Payload("clean.xparams"))) << "the list is deleted once read";
}

TEST_F(DeleteListPassTest, ListsThatDeleteNothing)
{
    struct Case {
        const char* what;
        std::string list;
    };
    const Case cases[] = {
        {"?D after five argument lines", "?A " + std::string(FABRIMO) + "\n1\n2\n3\n4\n5\n?D\nold.pdsn\n"},
        {"a product without the design files component", "?A " + std::string(LITE) + "\n?D\nold.pdsn\n"},
        {"a product that is not installed", "?A " + std::string(FABRIMO_THIRD) + "\n?D\nold.pdsn\n"},
        {"no product named", "?D\nold.pdsn\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutInProduct("Designs\\old.pdsn", "design");
        AddFile("list.xparams", c.list);
        EXPECT_EQ("", RunPass());
        EXPECT_TRUE(ProductHas("Designs\\old.pdsn"));
    }
}

// The version handed on is that of the list read last, in the order of the
// folder's search.
TEST_F(DeleteListPassTest, TheLastListReadGivesTheVersion)
{
    AddFile("first.xparams", "?F 5\n");
    AddFile("second.xparams", "?M no version\n");
    CFileFind find;
    ASSERT_TRUE(find.FindFirst(Payload("*.xparams").c_str()));
    std::string last = find.GetFileName();
    while (find.FindNext()) last = find.GetFileName();
    find.Close();

    EXPECT_EQ(last == "first.xparams" ? "5" : "", RunPass());
}

// A list whose path does not fit 259 characters is not read: it hands on an
// empty version, as a list that cannot be opened does, and counts as a failure.
TEST_F(DeleteListPassTest, AListWhosePathDoesNotFitIsAFailure)
{
    AddFile("first.xparams", "?F 5\n");
    const std::string longName = std::string(260 - Payload("").size() - 8, 'z') + ".xparams";
    AddFile(longName, "?F 7\n");
    ASSERT_EQ(260u, Payload(longName).size());
    CFileFind find;
    ASSERT_TRUE(find.FindFirst(Payload("*.xparams").c_str()));
    std::string last = find.GetFileName();
    while (find.FindNext()) last = find.GetFileName();
    find.Close();

    StageView view;
    char version[128] = "unset";
    view.m_stage.ProcessDeleteLists(Payload("").c_str(), version);
    EXPECT_FALSE(view.m_stage.State().m_bUpdateFailed);  // shown and cleared
    EXPECT_EQ(last == longName ? "" : "5", std::string(version));
    EXPECT_EQ((std::vector<std::string>{kFailedBox}), view.m_boxes);
    EXPECT_TRUE(fs::exists(Payload(longName)));
}

// A listed file that another program holds open without sharing cannot be
// deleted: the run fails, the log names the file, and the file deleted
// before it is back.
TEST_F(DeleteListPassTest, AListedFileThatCannotBeDeletedFailsTheRun)
{
    PutInProduct("Designs\\held.pdsn", "design in use");
    PutInProduct("Designs\\free.pdsn", "design");
    AddFile("clean.xparams", "?A " + std::string(FABRIMO) + "\n?D\nfree.pdsn\nheld.pdsn\nmissing.pdsn\n");
    HeldFile held(HeldFile::How::OpenWithoutSharing, InProduct("Designs\\held.pdsn"));
    ASSERT_TRUE(held.Held());
    const std::string log = PathOf("run.log");
    ASSERT_TRUE(OpenRunLog(log));
    StageView view;
    CUpdateStage& stage = view.m_stage;
    stage.State().Start();  // as when the run starts
    char version[128] = {};
    stage.ProcessDeleteLists(Payload("").c_str(), version);
    EXPECT_TRUE(stage.State().ChangesRefused());
    stage.FinishChanges();
    const DWORD exitCode = stage.State().ExitCode();
    EXPECT_EQ(std::vector<std::string>{kFailedBox}, view.m_boxes);
    EXPECT_EQ("design", ReadBytes(InProduct("Designs\\free.pdsn")));
    CloseRunLog();
    held.Release();
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), exitCode);
    EXPECT_TRUE(ProductHas("Designs\\held.pdsn"));
    const std::string text = ReadBytes(log);
    EXPECT_NE(std::string::npos, text.find("held.pdsn could not be deleted")) << text;
    EXPECT_EQ(std::string::npos, text.find("missing.pdsn could not")) << "a file that is not there is no failure";
}

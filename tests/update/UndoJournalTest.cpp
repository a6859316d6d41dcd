// The journal of changes on real files: what it undoes and what it keeps.
// (A run ended half-way is undone by the next: tests/e2e.)
#include "update/UndoJournal.h"

#include "support/TestFiles.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace sfxtest;
namespace fs = std::filesystem;

class UndoJournalTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(m_folder / "product" / "sub");
        fs::create_directories(m_folder / "journals");
        m_place.parent = PathOf("journals") + "\\";
        m_place.hive = HKEY_CURRENT_USER;
        RecoverInterruptedRun(m_place.hive);  // none should be there; a failed test's is gone
        WriteBytes(Product("a.txt"), "old a");
        WriteBytes(Product("ro.txt"), "old read-only");
        ::SetFileAttributesA(Product("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
        WriteBytes(Product("sub\\b.txt"), "old b");
        WriteBytes(PathOf("new.bin"), "new");
        m_before = State();
    }
    void TearDown() override
    {
        for (const auto& entry : fs::recursive_directory_iterator(m_folder))
            ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        TempFolderTest::TearDown();
    }

    std::string Product(const std::string& name) const { return PathOf("product\\" + name); }

    // Every file and folder below the product with its contents and attributes.
    std::map<std::string, std::string> State() const
    {
        std::map<std::string, std::string> state;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder / "product")) {
            const std::string path = entry.path().string();
            state[path] = (entry.is_regular_file() ? ReadBytes(path) : std::string("(folder)")) + "|" +
                          std::to_string(::GetFileAttributesA(path.c_str()));
        }
        return state;
    }

    // Makes every kind of change: replaces, places new, deletes a file and a folder.
    void ChangeEverything(CUndoJournal& journal)
    {
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("a.txt").c_str()));
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("ro.txt").c_str()));
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("fresh.txt").c_str()));
        EXPECT_TRUE(journal.Remove(Product("sub").c_str()));
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("sub").c_str()));  // a file where the folder was
        EXPECT_EQ("new", ReadBytes(Product("a.txt")));
        EXPECT_EQ("new", ReadBytes(Product("sub")));
    }

    JournalPlace m_place;
    std::map<std::string, std::string> m_before;
};

TEST_F(UndoJournalTest, UndoPutsBackEveryFileWithItsAttributes)
{
    CUndoJournal journal(m_place);
    ChangeEverything(journal);
    journal.Undo();
    EXPECT_EQ(m_before, State());
    EXPECT_TRUE(fs::is_empty(m_folder / "journals")) << "the journal is gone";
    EXPECT_FALSE(journal.Replace(PathOf("new.bin").c_str(), Product("a.txt").c_str()))
        << "a change after the undo began is refused";
    EXPECT_EQ("old a", ReadBytes(Product("a.txt")));
}

TEST_F(UndoJournalTest, CommitKeepsTheChangesAndLeavesNothingAside)
{
    {
        CUndoJournal journal(m_place);
        ChangeEverything(journal);
        journal.Commit();
        EXPECT_FALSE(journal.RestartNeeded());
    }  // the journal's end undoes nothing once committed
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(m_folder / "product"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "fresh.txt", "ro.txt", "sub"}), names);
    EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
    EXPECT_FALSE(RecoverInterruptedRun(m_place.hive));
}

// Changes recorded ahead, all at once: the destinations found as recorded
// add nothing to the journal; one placed twice gets a record of its own.
// Undone, the product is as it was; committed, nothing is left aside. Ahead
// records whose change never came (an existing and a missing file) change
// nothing either way.
TEST_F(UndoJournalTest, ChangesRecordedAheadAreUndoneAndCommittedLikeAnyOther)
{
    const auto journalSize = [&] {
        std::uintmax_t size = 0;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder / "journals"))
            if (entry.is_regular_file()) size += entry.file_size();
        return size;
    };
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "undone");
        CUndoJournal journal(m_place);
        CArray<CString> destinations;
        for (const char* name : {"a.txt", "fresh.txt", "fresh.txt", "ro.txt", "sub\\b.txt", "never.txt"})
            destinations.push_back(Product(name));
        journal.Expect(destinations);
        const std::uintmax_t recorded = journalSize();
        ASSERT_LT(0u, recorded);
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("a.txt").c_str()));
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("fresh.txt").c_str()));
        EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("ro.txt").c_str()));
        EXPECT_EQ(recorded, journalSize()) << "found as recorded ahead: no record more";
        WriteBytes(PathOf("newer.bin"), "newer");
        EXPECT_TRUE(journal.Replace(PathOf("newer.bin").c_str(), Product("fresh.txt").c_str()));  // placed twice
        EXPECT_LT(recorded, journalSize());
        EXPECT_EQ("newer", ReadBytes(Product("fresh.txt")));

        if (!commit) {
            journal.Undo();
            EXPECT_EQ(m_before, State());
            EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
            continue;
        }
        journal.Commit();
        EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder / "product"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt", "fresh.txt", "ro.txt", "sub"}), names);
        EXPECT_EQ("old b", ReadBytes(Product("sub\\b.txt")));
    }
}

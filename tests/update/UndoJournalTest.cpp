// The journal of changes on real files: what it undoes and what it keeps.
// (A run ended half-way is undone by the next: tests/e2e.)
#include "update/UndoJournal.h"

#include "HeldFile.h"
#include "framework/Module.h"
#include "support/TestFiles.h"
#include "update/UpdateProgram.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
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

    // The folder that the registry names as the journal's; empty: none.
    std::string NamedJournal() const
    {
        char value[MAX_PATH] = "";
        DWORD size = sizeof value - 1;
        HKEY key = nullptr;
        if (::RegOpenKeyExA(m_place.hive, "Software\\VELMORA\\Fabrimo Update", 0,
                            KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return "";
        if (::RegQueryValueExA(key, "Journal", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS)
            value[0] = '\0';
        ::RegCloseKey(key);
        return value;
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
    EXPECT_EQ(Recovery::None, RecoverInterruptedRun(m_place.hive));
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
        CArray<CString> sources, destinations;
        for (const char* name : {"a.txt", "fresh.txt", "fresh.txt", "ro.txt", "sub\\b.txt", "never.txt"}) {
            sources.push_back(PathOf("new.bin"));
            destinations.push_back(Product(name));
        }
        journal.Expect(sources, destinations);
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

// A journal whose name the registry refuses could not be found after a
// crash: no change is made, not even later. (Wine does not enforce a key's
// security against the administrator that the tests run as, so the refusal
// here is a key handle that is no longer open.)
TEST_F(UndoJournalTest, AJournalThatCannotBeNamedTakesNoChange)
{
    HKEY closed = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &closed));
    ::RegCloseKey(closed);
    m_place.hive = closed;
    {
        CUndoJournal journal(m_place);
        EXPECT_FALSE(journal.Replace(PathOf("new.bin").c_str(), Product("fresh.txt").c_str()));
        EXPECT_FALSE(journal.Replace(PathOf("new.bin").c_str(), Product("a.txt").c_str()));
        EXPECT_FALSE(journal.Remove(Product("sub").c_str()));
        EXPECT_EQ(m_before, State());
    }
    EXPECT_EQ(m_before, State());
    EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
}

namespace {

// Answers, as the dialog does through its window, from the thread that
// undoes the journal: the answer comes only after that thread's undo.
class AnswerAfterUndo : public CFileInUseHandler {
public:
    AnswerAfterUndo() : asking(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
                        undone(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~AnswerAfterUndo()
    {
        ::CloseHandle(asking);
        ::CloseHandle(undone);
    }
    InUseAnswer FileInUse(const char*) override
    {
        ::SetEvent(asking);
        answeredAfterUndo = ::WaitForSingleObject(undone, 10000) == WAIT_OBJECT_0;
        return answeredAfterUndo ? InUseAnswer::Retry : InUseAnswer::Cancel;
    }
    HANDLE asking, undone;
    bool answeredAfterUndo = false;
};

struct ReplaceCall {
    CUndoJournal* journal;
    std::string source, destination;
    bool placed = true;
};

DWORD WINAPI ReplaceOnThread(LPVOID param)
{
    auto* call = static_cast<ReplaceCall*>(param);
    call->placed = call->journal->Replace(call->source.c_str(), call->destination.c_str());
    return 0;
}

}  // namespace

// A worker asks about a file in use while the dialog's thread undoes the
// journal: the question is asked without the journal's lock, so the undo
// goes ahead at once, and the worker's change is refused afterwards.
TEST_F(UndoJournalTest, AnUndoNeverWaitsForAWorkerThatAsksAboutAFileInUse)
{
    HeldFile held(HeldFile::How::OpenWithoutSharing, Product("a.txt"));
    ASSERT_TRUE(held.Held());
    AnswerAfterUndo handler;
    CUndoJournal journal(m_place);
    journal.SetInUseHandler(&handler);
    EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("fresh.txt").c_str()));
    ReplaceCall call{&journal, PathOf("new.bin"), Product("a.txt")};
    const HANDLE worker = ::CreateThread(nullptr, 0, ReplaceOnThread, &call, 0, nullptr);
    ASSERT_NE(nullptr, worker);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(handler.asking, 10000));
    journal.Undo();
    ::SetEvent(handler.undone);
    ::WaitForSingleObject(worker, INFINITE);
    ::CloseHandle(worker);
    EXPECT_TRUE(handler.answeredAfterUndo) << "the undo waited for the question";
    EXPECT_FALSE(call.placed);
    held.Release();
    EXPECT_EQ(m_before, State());
}

// New files that programs hold while the run undoes. A loaded image cannot
// be deleted but can be renamed: it is moved out of the way and goes at the
// next restart, and the old file is back at once. A file opened without
// sharing can be neither: the journal and its name stay, a recovery while
// it is held leaves them too, and the first recovery after the program let
// go puts the product back as it was.
TEST_F(UndoJournalTest, AChangeThatCannotBeTakenBackIsNeverForgotten)
{
    const fs::path bin = fs::path(GetModuleFilePath().c_str()).parent_path();
    WriteBytes(Product("Tool.dll"), ReadBytes(bin / "versioned_120.exe"));
    const auto before = State();
    {
        CUndoJournal journal(m_place);
        ASSERT_TRUE(journal.Replace((bin / "versioned_130.exe").string().c_str(), Product("Tool.dll").c_str()));
        HeldFile loaded(HeldFile::How::LoadedImage, Product("Tool.dll"));
        ASSERT_TRUE(loaded.Held());
        journal.Undo();
        EXPECT_EQ(ReadBytes(bin / "versioned_120.exe"), ReadBytes(Product("Tool.dll")));
        EXPECT_EQ("", NamedJournal());
    }
    char windows[MAX_PATH] = {};
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string wineboot = std::string(windows) + "\\system32\\wineboot.exe";
    RunProgramAndWait(wineboot.c_str(), "wineboot.exe -r");
    EXPECT_EQ(before, State()) << "the moved-away new file went at the restart";

    {
        CUndoJournal journal(m_place);
        ASSERT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("fresh.txt").c_str()));
        ASSERT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("a.txt").c_str()));
        HeldFile open(HeldFile::How::OpenWithoutSharing, Product("a.txt"));
        ASSERT_TRUE(open.Held());
        journal.Undo();
        EXPECT_EQ(3u, fs::file_size(Product("a.txt"))) << "the new file, held, stays";
        EXPECT_FALSE(fs::exists(Product("fresh.txt"))) << "what could be taken back is";
        EXPECT_NE("", NamedJournal()) << "the journal is forgotten";
        EXPECT_EQ(Recovery::Incomplete, RecoverInterruptedRun(m_place.hive));
        EXPECT_NE("", NamedJournal());
        open.Release();
        EXPECT_EQ(Recovery::Done, RecoverInterruptedRun(m_place.hive));
    }
    EXPECT_EQ(before, State());
    EXPECT_EQ("", NamedJournal());
    EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
}

// Journals that older installers left are still carried out: records with
// a checksum (kind, path and moved-aside path of MAX_PATH characters each,
// then the CRC-32 of those), and before them records without one. Their new
// files' records name no bytes: whatever stands at such a path goes, as it
// did. The product comes back as it was before that run.
TEST_F(UndoJournalTest, AJournalOfAnOlderInstallerIsStillUndone)
{
    struct CheckedRecord {
        char kind;
        char path[MAX_PATH];
        char aside[MAX_PATH];
        uint32_t crc;
    };
    const std::string aside = Product("~fbu0123456789ABCDEF.old");
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "with checksums" : "without checksums");
        CheckedRecord records[2] = {};
        records[0].kind = 'a';
        std::strcpy(records[0].path, Product("a.txt").c_str());
        std::strcpy(records[0].aside, aside.c_str());
        records[1].kind = 'n';
        std::strcpy(records[1].path, Product("fresh.txt").c_str());
        std::string bytes;
        for (CheckedRecord& record : records) {
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&record.kind), 1);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(record.path), sizeof record.path);
            record.crc = crc32(crc, reinterpret_cast<const Bytef*>(record.aside), sizeof record.aside);
            bytes.append(reinterpret_cast<const char*>(&record), checked ? sizeof record : 1 + 2 * MAX_PATH);
        }
        // What the older run did before it was ended.
        ASSERT_TRUE(::MoveFileA(Product("a.txt").c_str(), aside.c_str()));
        WriteBytes(Product("a.txt"), "new");
        WriteBytes(Product("fresh.txt"), "new");
        const fs::path folder = m_folder / "journals" / "FabrimoUndo_0123456789ABCDEF";
        fs::create_directories(folder);
        WriteBytes(folder / "changes.journal", bytes);
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(m_place.hive, "Software\\VELMORA\\Fabrimo Update", 0, nullptr,
                                                   0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        const std::string name = folder.string();
        ::RegSetValueExA(key, "Journal", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                         static_cast<DWORD>(name.size() + 1));
        ::RegCloseKey(key);

        EXPECT_EQ(Recovery::Done, RecoverInterruptedRun(m_place.hive));
        EXPECT_EQ(m_before, State());
        EXPECT_EQ("", NamedJournal());
        EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
    }
}

// New files recorded ahead whose paths another program takes before the run
// places them: one the run never reaches, one the run finds there and moves
// aside like any file it replaces. The undo puts back what the other program
// made and deletes only the new file that the run placed.
TEST_F(UndoJournalTest, AnUndoDeletesOnlyTheNewFilesThatTheRunPlaced)
{
    CUndoJournal journal(m_place);
    CArray<CString> sources, destinations;
    for (const char* name : {"fresh.txt", "never.txt", "mine.txt"}) {
        sources.push_back(PathOf("new.bin"));
        destinations.push_back(Product(name));
    }
    journal.Expect(sources, destinations);
    WriteBytes(Product("fresh.txt"), "theirs, made before the run reached it");
    WriteBytes(Product("never.txt"), "theirs, where the run never came");
    EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("fresh.txt").c_str()));
    EXPECT_TRUE(journal.Replace(PathOf("new.bin").c_str(), Product("mine.txt").c_str()));
    EXPECT_EQ("new", ReadBytes(Product("fresh.txt")));
    EXPECT_EQ("new", ReadBytes(Product("mine.txt")));

    journal.Undo();
    EXPECT_EQ("theirs, made before the run reached it", ReadBytes(Product("fresh.txt")));
    EXPECT_EQ("theirs, where the run never came", ReadBytes(Product("never.txt")));
    fs::remove(Product("fresh.txt"));
    fs::remove(Product("never.txt"));
    EXPECT_EQ(m_before, State());
    EXPECT_TRUE(fs::is_empty(m_folder / "journals"));
}

// The placing worker looked and found no file; another program made one
// before the new file's rename: the rename never replaces it, the placing
// fails, and the undo leaves the other program's file and nothing of the
// run's.
TEST_F(UndoJournalTest, ANewFileNeverReplacesOneMadeAfterTheLook)
{
    CUndoJournal journal(m_place);
    WriteBytes(Product("late.txt"), "theirs, made after the look");
    EXPECT_FALSE(journal.Replace(PathOf("new.bin").c_str(), Product("late.txt").c_str(), false));
    EXPECT_EQ("theirs, made after the look", ReadBytes(Product("late.txt")));

    journal.Undo();
    EXPECT_EQ("theirs, made after the look", ReadBytes(Product("late.txt")));
    fs::remove(Product("late.txt"));
    EXPECT_EQ(m_before, State());
}

#include "UndoJournal.h"

#include "archive/EntryName.h"
#include "framework/AnsiText.h"
#include "framework/RunLog.h"
#include "framework/Security.h"
#include "framework/ShellFileOp.h"
#include "update/InstallerKey.h"

#include <ntsecapi.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>

static_assert(JOURNAL_PATH_SIZE == MAX_PATH, "a record's paths are the system's");

namespace {

const char kValue[] = "Journal";
const char kJournalFile[] = "\\changes.journal";

// A file that a scanner or a closing program holds for a moment gets this
// many tries at being taken back, this far apart.
const int kTakeBackTries = 3;
const DWORD kTakeBackPause = 300;

// A file's CRC-32 is taken this many bytes at a time.
const DWORD kCrcBlock = 64 * 1024;

// Threads that flush the placed files besides the committing one.
const DWORD kFlushThreads = 7;

// A journal's folder gets this many names drawn; 64 random bits are taken
// only by one who made them on purpose after seeing them.
const int kFolderDraws = 8;

// Appends 16 random hexadecimal digits to text; names made from them are
// checked to be new.
char* AppendRandom(char* text)
{
    DWORD random[2] = {static_cast<DWORD>(::GetTickCount64()), ::GetCurrentThreadId()};
    RtlGenRandom(random, sizeof random);
    ::wsprintfA(text + std::strlen(text), "%08lX%08lX", random[0], random[1]);
    return text;
}

// path's moved-aside name in its own folder into aside (MAX_PATH + 32):
// "~fbu", 16 random hexadecimal digits and ".old" (J4). False when it is too
// long for a path.
bool AsideName(const char* path, char* aside)
{
    std::strcpy(aside, FolderOf(path).c_str());
    std::strcat(aside, "~fbu");
    std::strcat(AppendRandom(aside), ".old");
    return std::strlen(aside) < MAX_PATH;
}

// The name in path's folder that a new file is copied under before it is
// renamed to path, into made (MAX_PATH + 32): a moved-aside name with ".new"
// for ".old". False when it is too long for a path.
bool NewName(const char* path, char* made)
{
    if (!AsideName(path, made)) return false;
    std::strcpy(made + std::strlen(made) - 4, ".new");
    return true;
}

DWORD Attributes(const char* path) { return ::GetFileAttributesA(path); }
bool Exists(const char* path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }
bool IsFolder(const char* path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteAnyFile(const char* path)
{
    ::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileA(path) != FALSE;
}

// Deletes a moved-aside file or folder; a file still in use goes at the next
// restart. True when it waits for the restart.
bool DeleteMovedAside(const char* aside)
{
    const DWORD attributes = Attributes(aside);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ShellDeleteSilently(aside);
        if (Exists(aside)) RunLog("could not delete %s", aside);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesA(aside, FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileA(aside)) return false;
    if (::MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        RunLog("%s is in use: it is deleted at the next restart", aside);
        return true;
    }
    RunLog("could not delete %s", aside);
    return false;
}

// Clears path, a file that stands where an undo must put the old one back:
// deleted, or, when a program holds it so that it cannot be (a loaded
// image), renamed aside in its folder and deleted at the next restart. False
// when it stays where it is; restart becomes true when it waits for the
// restart.
bool ClearTheWay(const char* path, bool& restart)
{
    if (!Exists(path) || DeleteAnyFile(path)) return true;
    char away[MAX_PATH + 32];
    if (!AsideName(path, away) || !::MoveFileA(path, away)) {
        RunLog("undo: %s is in use and cannot be moved (error %lu)", path, ::GetLastError());
        return false;
    }
    if (::MoveFileExA(away, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        RunLog("undo: %s is in use: moved to %s, deleted at the next restart", path, away);
    else
        RunLog("undo: %s is in use: moved to %s, which could not be scheduled for deletion", path, away);
    restart = true;
    return true;
}

// The size and CRC-32 of the file at path; the error when it cannot be read.
DWORD ReadFileCrc(const char* path, uint64_t& size, uint32_t& crc)
{
    size = 0;
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
    std::unique_ptr<Bytef[]> block(new Bytef[kCrcBlock]);
    uLong sum = crc32(0, Z_NULL, 0);
    DWORD error = ERROR_SUCCESS;
    for (DWORD read = 0;; size += read) {
        if (!::ReadFile(file, block.get(), kCrcBlock, &read, nullptr)) error = ::GetLastError();
        if (error || !read) break;
        sum = crc32(sum, block.get(), read);
    }
    ::CloseHandle(file);
    crc = static_cast<uint32_t>(sum);
    return error;
}

// Renames the open file to destination, never replacing a file there. The
// name goes to the system in its own form of a full path (\??\C:\...), which
// the call takes as it is on every version of Windows.
bool RenameOpenFile(HANDLE file, const char* destination)
{
    struct {
        FILE_RENAME_INFO info;
        WCHAR rest[4 + MAX_PATH];
    } rename;
    rename.info.ReplaceIfExists = FALSE;
    rename.info.RootDirectory = nullptr;
    std::memcpy(rename.info.FileName, L"\\??\\", 4 * sizeof(WCHAR));
    const int length = ::MultiByteToWideChar(CP_ACP, 0, destination, -1, rename.info.FileName + 4, MAX_PATH);
    rename.info.FileNameLength = static_cast<DWORD>(length + 3) * sizeof(WCHAR);  // without the terminator
    return length > 0 && ::SetFileInformationByHandle(file, FileRenameInfo, &rename, sizeof rename);
}

// Copies source to made, a name that must not exist yet, and renames that
// file to destination through one handle: a rename by name would open it
// once more and look for destination twice. False, with the system's error,
// when a step fails; what was made under made is the undo's to delete.
bool CopyThenRename(const char* source, const char* made, const char* destination)
{
    if (!::CopyFileA(source, made, TRUE)) return false;
    HANDLE copy = ::CreateFileA(made, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool placed = copy != INVALID_HANDLE_VALUE && RenameOpenFile(copy, destination);
    if (copy != INVALID_HANDLE_VALUE) ::CloseHandle(copy);
    return placed;
}

// The record of a new file that source is about to be placed as at
// destination: the name that it is copied under first, source's size and its
// CRC-32. False, logged, when no such name fits a path or source cannot be
// read.
bool NewFileRecord(const char* source, const char* destination, JournalRecord& record)
{
    char made[MAX_PATH + 32];
    if (!NewName(destination, made)) {
        RunLog("%s cannot be placed: its folder's path is too long", destination);
        return false;
    }
    uint64_t size = 0;
    uint32_t crc = 0;
    if (const DWORD error = ReadFileCrc(source, size, crc)) {
        RunLog("%s cannot be read (error %lu)", source, error);
        return false;
    }
    FillJournalRecord(record, JOURNAL_NEW, destination, made, size, crc);
    return true;
}

// Takes back a moved-aside file: it comes back over what stands in its
// place. A change whose moved-aside file is not there was never made (its
// record precedes the rename) or was taken back already. False when it could
// not be taken back.
bool TakeBackAside(const char* path, const char* aside, bool& restart)
{
    if (!Exists(aside)) return true;  // J3
    const bool folder = IsFolder(aside);
    if (!folder && !ClearTheWay(path, restart)) {
        RunLog("undo: could not restore %s from %s", path, aside);
        return false;
    }
    if (::MoveFileExA(aside, path, 0)) {  // J6: a rename keeps the attributes
        RunLog("undo: restored %s", path);
        return true;
    }
    RunLog("undo: could not restore %s from %s (error %lu)", path, aside, ::GetLastError());
    return false;
}

// Takes back a new file: the name it was copied under goes, and so does the
// file at its path when that holds the bytes that the run placed; a file that
// another program made there, before or after the run was ended, stays. A
// record of an earlier form names no bytes: whatever stands at the path goes.
// False when it could not be taken back, or the file cannot be read to tell.
bool TakeBackNew(const JournalRecord& record, bool& restart)
{
    const bool known = NamesNewFileBytes(record);  // J5
    if (known && !ClearTheWay(record.aside, restart)) return false;  // J4
    if (!Exists(record.path)) return true;
    uint64_t size = 0;
    uint32_t crc = 0;
    if (known) {
        if (const DWORD error = ReadFileCrc(record.path, size, crc)) {
            RunLog("undo: %s cannot be read (error %lu)", record.path, error);
            return false;
        }
        if (size != record.size || crc != record.fileCrc) {  // J3, J5
            RunLog("undo: %s is not the file that the run placed: it stays", record.path);
            return true;
        }
    }
    if (!ClearTheWay(record.path, restart)) return false;
    RunLog("undo: removed %s", record.path);
    return true;
}

// Carries out count records: with committed, deletes what they moved aside;
// otherwise takes back every change, the last first, trying again a little
// later what could not be taken back. False when a change still could not be
// taken back. restart becomes true when a file waits for a restart.
bool CarryOut(JournalRecord* records, DWORD count, bool committed, bool& restart)
{
    bool complete = false;
    for (int attempt = 0; attempt < kTakeBackTries && !complete; ++attempt) {
        if (attempt) ::Sleep(kTakeBackPause);
        complete = true;
        for (DWORD i = count; i-- > 0;) {  // J6
            JournalRecord& record = records[i];
            record.path[MAX_PATH - 1] = record.aside[MAX_PATH - 1] = '\0';
            if (committed && record.kind == JOURNAL_ASIDE)  // J7
                restart = DeleteMovedAside(record.aside) || restart;
            else if (!committed && record.kind == JOURNAL_ASIDE)
                complete = TakeBackAside(record.path, record.aside, restart) && complete;
            else if (!committed && record.kind == JOURNAL_NEW)
                complete = TakeBackNew(record, restart) && complete;
        }
    }
    return complete;
}

bool Committed(const JournalRecord* records, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        if (records[i].kind == JOURNAL_COMMIT) return true;
    return false;
}

// What stands at a destination: nothing, a folder, a file that can be
// replaced, or one in use. Open for writing and deleting (what the rename
// aside needs), a loaded image or a file opened without delete sharing
// refuses; moved aside, a loaded image stays loaded until its program ends.
// One open answers both questions; a read-only file or a folder, which
// cannot be opened for writing, takes a second look.
enum class Destination { Missing, Folder, Free, InUse };

Destination Probe(const char* path, DWORD access = GENERIC_WRITE | DELETE)
{
    HANDLE probe = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return Destination::Free;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return Destination::InUse;
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return Destination::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Destination::Folder;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && access != DELETE) return Probe(path, DELETE);
    return Destination::Free;  // refused for another reason: the rename aside tells
}

// The registry value that names the journal's folder, in three jobs: the
// next run reads it, a journal names its folder before its first record
// (J2), and a finished journal forgets it.

// The folder that the registry names as hive's journal, into folder
// (MAX_PATH); false when it names none.
bool ReadJournalName(HKEY hive, char* folder)
{
    CString named;
    if (!CInstallerKey(hive).Read(kValue, REG_SZ, named) || named.empty() || named.size() >= MAX_PATH) return false;
    std::strcpy(folder, named.c_str());
    return true;
}

// Names folder as hive's journal, flushed to the disk; false when the name
// could not be written.
bool NameJournal(HKEY hive, const char* folder) { return CInstallerKey(hive).Write(kValue, REG_SZ, folder); }

// A name left after its journal has gone only costs the next run a look.
void ForgetJournalName(HKEY hive) { CInstallerKey(hive).Delete(kValue); }

// The journal's folder name: "FabrimoUndo_" and 16 random hexadecimal digits.
bool DrawJournalFolderName(char* name)
{
    std::strcpy(name, "FabrimoUndo_");
    AppendRandom(name);
    return true;
}

void JournalFile(const char* folder, char* file)
{
    ::wsprintfA(file, "%s%s", folder, kJournalFile);
}

// Removes the journal in folder and its name.
void RemoveJournal(HKEY hive, const char* folder)
{
    char file[MAX_PATH + 32];
    JournalFile(folder, file);
    ::DeleteFileA(file);
    ::RemoveDirectoryA(folder);
    ForgetJournalName(hive);
}

// Reads the journal file in folder (ParseJournal), logging what it finds.
// Opened without write sharing, so that a journal that is still written is
// refused; whatever holds it (the run mutex keeps other runs away: a
// scanner, a backup, an editor), nothing is done while it does.
// Recovery::Done when it was read, also when there is no such file;
// Recovery::Incomplete when it cannot be read, never an empty journal (J8).
Recovery ReadJournal(const char* folder, ParsedJournal& journal)
{
    char file[MAX_PATH + 32];
    JournalFile(folder, file);
    HANDLE handle =
        ::CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Recovery::Done;
        RunLog("the journal %s cannot be opened (error %lu)%s", file, error,
               error == ERROR_SHARING_VIOLATION ? ": another program holds it" : "");
        return Recovery::Incomplete;
    }
    // A journal of 4 GB or more is no journal this installer wrote: unreadable.
    LARGE_INTEGER length{};
    const bool sized = ::GetFileSizeEx(handle, &length) && length.QuadPart < INVALID_FILE_SIZE;
    const DWORD size = length.LowPart;
    std::unique_ptr<char[]> bytes(new char[sized ? size + 1 : 1]);
    DWORD read = 0;
    const bool readAll = sized &&
                         (!size || (::ReadFile(handle, bytes.get(), size, &read, nullptr) && read == size));
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!readAll) {
        RunLog("the journal %s cannot be read (error %lu)", file, error);
        return Recovery::Incomplete;
    }
    journal = ParseJournal(bytes.get(), size);
    if (journal.form != JournalForm::Present) RunLog("the journal was written by an older installer");
    if (!journal.whole)
        RunLog("the journal's record %lu does not verify: it and those after it were never carried out",
               static_cast<unsigned long>(journal.count + 1));
    return Recovery::Done;
}

}  // namespace

CUndoJournal::CUndoJournal(const JournalPlace& place) : m_place(place)
{
    ::InitializeCriticalSection(&m_lock);
}

CUndoJournal::~CUndoJournal()
{
    Undo();
    ::DeleteCriticalSection(&m_lock);
}

// Made with the first change: a fresh folder, the journal file in it, and the
// registry value that names the folder, flushed before any record. Without
// the name, nothing could find the journal after a crash: no change is made.
bool CUndoJournal::Open()
{
    if (m_hFile != INVALID_HANDLE_VALUE) return true;
    if (m_szFolder[0] || m_place.parent.size() + 40 >= MAX_PATH) return false;  // failed before, or no room
    const CSecurityDescriptor descriptor(m_place.folderSddl ? m_place.folderSddl : "");
    SECURITY_ATTRIBUTES attributes = descriptor.Attributes();
    char file[MAX_PATH + 32];
    // A descriptor that cannot be built makes no folder, rather than one with
    // the default security.
    if (!m_place.folderSddl || descriptor.IsValid())
        CreateFreshFolder(m_place.parent.c_str(), DrawJournalFolderName, kFolderDraws,
                          m_place.folderSddl ? &attributes : nullptr, m_szFolder);  // J4, J12
    JournalFile(m_szFolder, file);
    if (m_szFolder[0])
        m_hFile = ::CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (m_hFile != INVALID_HANDLE_VALUE && NameJournal(m_place.hive, m_szFolder)) return true;  // J2
    RunLog("the journal of changes cannot be written under %s, or not named in the registry",
           m_place.parent.c_str());
    if (m_hFile != INVALID_HANDLE_VALUE) ::CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    if (m_szFolder[0]) {
        ::DeleteFileA(file);
        ::RemoveDirectoryA(m_szFolder);
    }
    m_szFolder[0] = '?';  // not made again
    return false;
}

bool CUndoJournal::Append(const JournalRecord* records, DWORD count)
{
    DWORD written = 0;
    const DWORD size = count * sizeof(JournalRecord);
    if (!m_bBroken && !(::WriteFile(m_hFile, records, size, &written, nullptr) && written == size &&
                        ::FlushFileBuffers(m_hFile)))
        m_bBroken = true;  // J1
    if (m_bBroken) return false;
    for (DWORD i = 0; i < count; ++i) m_written.push_back(records[i]);
    return true;
}

// One record, on the disk before the change it describes is made (J1).
bool CUndoJournal::Write(char kind, const char* path, const char* aside)
{
    if (!Open()) return false;
    JournalRecord record;
    FillJournalRecord(record, kind, path, aside);
    return Append(&record, 1);
}

void CUndoJournal::Expect(const CArray<CString>& sources, const CArray<CString>& destinations)
{
    ::EnterCriticalSection(&m_lock);
    if (Accepting() && !destinations.empty() && Open()) {
        std::unique_ptr<JournalRecord[]> records(new JournalRecord[destinations.size()]);
        CArray<CString> recordedSources;
        DWORD count = 0;
        char aside[MAX_PATH + 32];
        for (std::size_t i = 0; i < destinations.size(); ++i) {
            const char* path = destinations[i].c_str();
            JournalRecord& record = records[count];
            const bool exists = Exists(path);
            if (exists ? !AsideName(path, aside) : !NewFileRecord(sources[i].c_str(), path, record))
                continue;  // left to a record of its own
            if (exists) FillJournalRecord(record, JOURNAL_ASIDE, path, aside);
            recordedSources.push_back(sources[i]);
            ++count;
        }
        if (Append(records.get(), count)) {  // J1: one flush before the pass's first change
            m_ahead = std::move(records);
            m_aheadSources = std::move(recordedSources);
            m_nAhead = count;
            m_nextAhead = 0;
        }
    }
    ::LeaveCriticalSection(&m_lock);
}

const JournalRecord* CUndoJournal::TakeAhead(const char* path, const char* source)
{
    for (DWORD n = 0; n < m_nAhead; ++n) {
        const DWORD at = (m_nextAhead + n) % m_nAhead;
        JournalRecord& record = m_ahead[at];
        if (!record.kind || std::strcmp(record.path, path) != 0) continue;
        const bool fits = source ? record.kind == JOURNAL_NEW && IsSameFileName(m_aheadSources[at].c_str(), source)
                                 : record.kind == JOURNAL_ASIDE;
        record.kind = 0;  // taken
        m_nextAhead = (at + 1) % m_nAhead;
        return fits ? &record : nullptr;
    }
    return nullptr;
}

// Renames path, in its folder, to a name that the journal records first and
// that did not exist (the rename fails rather than take an existing name).
bool CUndoJournal::MoveAside(const char* path)
{
    const JournalRecord* ahead = TakeAhead(path, nullptr);
    if (ahead && ::MoveFileA(path, ahead->aside)) return true;
    char aside[MAX_PATH + 32];
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!AsideName(path, aside)) {
            RunLog("%s cannot be moved aside: its folder's path is too long", path);
            return false;
        }
        if (!Write(JOURNAL_ASIDE, path, aside)) return false;  // J1
        if (::MoveFileA(path, aside)) return true;              // J4
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            RunLog("%s cannot be moved aside (error %lu)", path, error);
            return false;
        }
    }
    return false;
}

// Copies source under the name that the journal records first, then renames
// it to destination: a run ended half-way through the copy leaves that name,
// never part of a file at destination, and a file that another program made
// at destination meanwhile stays (the rename fails rather than replace it).
bool CUndoJournal::PlaceNew(const char* source, const char* destination)
{
    const JournalRecord* record = TakeAhead(destination, source);
    JournalRecord own;
    if (!record) {
        if (!Open() || !NewFileRecord(source, destination, own) || !Append(&own, 1)) return false;  // J1
        record = &own;
    }
    if (CopyThenRename(source, record->aside, destination)) return true;  // J4, J5
    RunLog("%s cannot be placed (error %lu)", destination, ::GetLastError());
    return false;
}

// The handler may wait for the thread that is about to close the journal
// (the dialog answers through its window, whose thread may be undoing):
// it is asked with the lock let go.
InUseAnswer CUndoJournal::AskInUse(const char* destination)
{
    ::LeaveCriticalSection(&m_lock);
    const InUseAnswer answer = m_pInUse->FileInUse(destination);
    ::EnterCriticalSection(&m_lock);
    return answer;
}

bool CUndoJournal::Replace(const char* source, const char* destination, bool installed)
{
    ::EnterCriticalSection(&m_lock);
    Destination found = Accepting() && installed ? Probe(destination) : Destination::Missing;
    while (Accepting() && found == Destination::InUse && m_pInUse) {
        const InUseAnswer answer = AskInUse(destination);
        if (!Accepting()) break;  // closed while the handler was asked
        if (answer == InUseAnswer::ReplaceNow) break;
        if (answer == InUseAnswer::Cancel) {
            RunLog("the update was cancelled at %s, which is in use", destination);
            m_bCancelled = true;
            break;
        }
        found = Probe(destination);
    }
    bool placed = false;
    if (Accepting() && found == Destination::Folder) {
        RunLog("%s is a folder: no file is placed there", destination);
    } else if (Accepting()) {
        placed = found == Destination::Missing ? PlaceNew(source, destination)
                                               : MoveAside(destination) && ::CopyFileA(source, destination, TRUE);
    }
    if (placed) m_placed.push_back(destination);
    if (placed && found == Destination::InUse) {
        RunLog("%s is in use: replaced, a restart finishes the update", destination);
        m_bRestartNeeded = true;
    }
    ::LeaveCriticalSection(&m_lock);
    return placed;
}

bool CUndoJournal::Remove(const char* path)
{
    ::EnterCriticalSection(&m_lock);
    const bool removed = Accepting() && MoveAside(path);
    ::LeaveCriticalSection(&m_lock);
    return removed;
}

void CUndoJournal::Commit() { Finish(true); }

void CUndoJournal::Undo() { Finish(false); }

namespace {

// The placed files, flushed by several threads that take them in turn.
struct FlushShare {
    const CArray<CString>* paths;
    volatile LONG next;
};

// A file's data is on the disk only once flushed; renamed and sized, it may
// hold nothing after a power loss. What cannot be opened to be flushed is
// logged: it was placed all the same.
DWORD WINAPI FlushShared(LPVOID param)
{
    FlushShare& share = *static_cast<FlushShare*>(param);
    for (LONG at; (at = ::InterlockedIncrement(&share.next) - 1) < static_cast<LONG>(share.paths->size());) {
        const char* path = (*share.paths)[at].c_str();
        HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool flushed = file != INVALID_HANDLE_VALUE && ::FlushFileBuffers(file);
        if (!flushed) RunLog("%s could not be flushed to the disk (error %lu)", path, ::GetLastError());
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
    return 0;
}

}  // namespace

// Flushes that wait at the same time are written together by the file
// system, in one commit of its own journal: the files are flushed by this
// thread and kFlushThreads more, each taking the next file. A thread that
// cannot be started leaves its share to the others.
void CUndoJournal::FlushPlaced()
{
    FlushShare share{&m_placed, 0};
    HANDLE threads[kFlushThreads];
    DWORD started = 0;
    while (started < kFlushThreads &&
           (threads[started] = ::CreateThread(nullptr, 0, FlushShared, &share, 0, nullptr)) != nullptr)
        ++started;
    FlushShared(&share);
    if (started) ::WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    while (started) ::CloseHandle(threads[--started]);
}

// Carries out what the run wrote, from memory: the journal file is for a
// crash. A commit whose record could not be written keeps its changes all
// the same. An undo that cannot take back every change keeps the journal and
// its name for the next run, which finds the records on the disk.
void CUndoJournal::Finish(bool commit)
{
    ::EnterCriticalSection(&m_lock);
    if (!m_bClosed) {
        m_bClosed = true;  // J11
        if (m_hFile != INVALID_HANDLE_VALUE) {
            if (commit) {
                FlushPlaced();  // J7
                Write(JOURNAL_COMMIT, nullptr);
            }
            ::CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
            bool restart = false;
            if (CarryOut(m_written.begin(), static_cast<DWORD>(m_written.size()), commit, restart)) {
                RemoveJournal(m_place.hive, m_szFolder);
            } else {
                m_bKept = true;  // J8
                RunLog("the journal %s stays: the next run takes back what is left", m_szFolder);
            }
            if (restart) m_bRestartNeeded = true;
        }
    }
    ::LeaveCriticalSection(&m_lock);
}

Recovery RecoverInterruptedRun(HKEY hive)
{
    char folder[MAX_PATH];
    if (!ReadJournalName(hive, folder)) return Recovery::None;
    RunLog("a run that was ended half-way left its journal in %s", folder);
    ParsedJournal journal;
    Recovery recovery = ReadJournal(folder, journal);
    const DWORD count = static_cast<DWORD>(journal.count);
    const bool committed = Committed(journal.records.get(), count);
    bool restart = false;
    if (recovery == Recovery::Done && !CarryOut(journal.records.get(), count, committed, restart))
        recovery = Recovery::Incomplete;  // J8
    if (recovery == Recovery::Done) {
        RemoveJournal(hive, folder);
        RunLog(committed ? "its changes are kept; what it moved aside is deleted" : "its changes are undone");
    } else {
        RunLog("its changes cannot all be undone yet: the journal stays");
    }
    return recovery;
}

#include "UndoJournal.h"

#include "framework/ShellFileOp.h"
#include "framework/AnsiText.h"
#include "framework/RunLog.h"
#include "framework/Security.h"

#include <ntsecapi.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>

// Records of a fixed size, each before the change it describes: 'a' with
// the path and its moved-aside path before a file is moved aside, 'n' with
// the path before a file is placed where none was, 'c' once every change is
// made. Each ends with the CRC-32 of its kind, path and moved-aside path.
struct CUndoJournal::Record {
    char kind;
    char path[MAX_PATH];
    char aside[MAX_PATH];
    uint32_t crc;
};
using Record = CUndoJournal::Record;

namespace {

const char kKey[] = "Software\\VELMORA\\Fabrimo Update";
const char kValue[] = "Journal";
const char kJournalFile[] = "\\changes.journal";
const REGSAM kView = KEY_WOW64_32KEY;  // one key for the 32-bit and the 64-bit build

const char kAside = 'a';
const char kNew = 'n';
const char kCommit = 'c';

// A file that a scanner or a closing program holds for a moment gets this
// many tries at being taken back, this far apart.
const int kTakeBackTries = 3;
const DWORD kTakeBackPause = 300;

// Appends 16 random hexadecimal digits to text; names made from them are
// checked to be new.
char* AppendRandom(char* text)
{
    DWORD random[2] = {::GetTickCount(), ::GetCurrentThreadId()};
    RtlGenRandom(random, sizeof random);
    ::wsprintfA(text + std::strlen(text), "%08lX%08lX", random[0], random[1]);
    return text;
}

// path's moved-aside name in its own folder into aside (MAX_PATH + 32):
// "~fbu", 16 random hexadecimal digits and ".old". False when it is too long
// for a path.
bool AsideName(const char* path, char* aside)
{
    std::strcpy(aside, FolderOf(path).c_str());
    std::strcat(aside, "~fbu");
    std::strcat(AppendRandom(aside), ".old");
    return std::strlen(aside) < MAX_PATH;
}

uint32_t Checksum(const Record& record)
{
    uLong crc = crc32(0, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(&record.kind), 1);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(record.path), sizeof record.path);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(record.aside), sizeof record.aside);
    return static_cast<uint32_t>(crc);
}

// Fills a zeroed record.
void Fill(Record& record, char kind, const char* path, const char* aside)
{
    record.kind = kind;
    if (path) ::lstrcpynA(record.path, path, MAX_PATH);
    if (aside) ::lstrcpynA(record.aside, aside, MAX_PATH);
    record.crc = Checksum(record);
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

// Takes back one change: a new file (no aside) goes; a moved-aside one comes
// back over what stands in its place. A change whose moved-aside file is not
// there was never made (its record precedes the rename) or was taken back
// already. False when it could not be taken back.
bool TakeBack(const char* path, const char* aside, bool& restart)
{
    if (!aside) {
        const bool existed = Exists(path);
        if (!ClearTheWay(path, restart)) return false;
        if (existed) RunLog("undo: removed %s", path);
        return true;
    }
    if (!Exists(aside)) return true;
    const bool folder = IsFolder(aside);
    if (!folder && !ClearTheWay(path, restart)) {
        RunLog("undo: could not restore %s from %s", path, aside);
        return false;
    }
    if (::MoveFileExA(aside, path, 0)) {
        RunLog("undo: restored %s", path);
        return true;
    }
    RunLog("undo: could not restore %s from %s (error %lu)", path, aside, ::GetLastError());
    return false;
}

// Carries out count records: with committed, deletes what they moved aside;
// otherwise takes back every change, the last first, trying again a little
// later what could not be taken back. False when a change still could not be
// taken back. restart becomes true when a file waits for a restart.
bool CarryOut(Record* records, DWORD count, bool committed, bool& restart)
{
    bool complete = false;
    for (int attempt = 0; attempt < kTakeBackTries && !complete; ++attempt) {
        if (attempt) ::Sleep(kTakeBackPause);
        complete = true;
        for (DWORD i = count; i-- > 0;) {
            Record& record = records[i];
            record.path[MAX_PATH - 1] = record.aside[MAX_PATH - 1] = '\0';
            if (committed && record.kind == kAside)
                restart = DeleteMovedAside(record.aside) || restart;
            else if (!committed && (record.kind == kAside || record.kind == kNew))
                complete = TakeBack(record.path, record.kind == kAside ? record.aside : nullptr, restart) && complete;
        }
    }
    return complete;
}

bool Committed(const Record* records, DWORD count)
{
    for (DWORD i = 0; i < count; ++i)
        if (records[i].kind == kCommit) return true;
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

// Reads into value (MAX_PATH) the folder that the registry names; with
// folder given, names it first (an empty folder removes the name). False
// when it names none, or when the name could not be written.
bool JournalFolder(HKEY hive, char* value, const char* folder = nullptr)
{
    value[0] = '\0';
    HKEY key = nullptr;
    if (::RegCreateKeyExA(hive, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | kView, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    LONG written = ERROR_SUCCESS;
    if (folder && *folder)
        written = ::RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                                   static_cast<DWORD>(std::strlen(folder) + 1));
    else if (folder)
        ::RegDeleteValueA(key, kValue);
    DWORD size = MAX_PATH - 1;
    DWORD type = 0;
    if (written != ERROR_SUCCESS ||
        ::RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        value[0] = '\0';
    // Naming a journal must reach the disk before its first change; a name
    // left after the journal has gone only costs the next run a look.
    if (folder && *folder) ::RegFlushKey(key);
    ::RegCloseKey(key);
    return value[0] != '\0';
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
    char none[MAX_PATH];
    JournalFolder(hive, none, "");
}

// A record as the installer wrote it before records carried a checksum.
// Such a journal, left by a run of an older installer, is still carried
// out; a last record cut off by a crash is told by the file's length.
struct UncheckedRecord {
    char kind;
    char path[MAX_PATH];
    char aside[MAX_PATH];
};

bool IsJournalPath(const char* path, std::size_t size)
{
    const void* end = std::memchr(path, '\0', size);
    return end && end != path && ((path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\'));
}

// The count records of bytes in the older form into records, when every one
// of them is well formed; false otherwise.
bool ReadUnchecked(const char* bytes, DWORD count, std::unique_ptr<Record[]>& records)
{
    std::unique_ptr<Record[]> converted(new Record[count + 1]());
    for (DWORD i = 0; i < count; ++i) {
        UncheckedRecord old;
        std::memcpy(&old, bytes + i * sizeof old, sizeof old);
        const bool commit = old.kind == kCommit;
        if (!commit && !(old.kind == kNew || old.kind == kAside)) return false;
        if (!commit && !IsJournalPath(old.path, sizeof old.path)) return false;
        if (old.kind == kAside && !IsJournalPath(old.aside, sizeof old.aside)) return false;
        Record& record = converted[i];
        record.kind = old.kind;
        std::memcpy(record.path, old.path, sizeof record.path);
        std::memcpy(record.aside, old.aside, sizeof record.aside);
    }
    records = std::move(converted);
    return true;
}

// The records of bytes (size of them): every record up to the first that is
// cut off or does not verify, whose change was never made. A journal whose
// first record does not verify may be one of the older form.
DWORD ParseJournal(const char* bytes, DWORD size, std::unique_ptr<Record[]>& records)
{
    const DWORD whole = size / sizeof(Record);
    records.reset(new Record[whole + 1]);
    std::memcpy(records.get(), bytes, whole * sizeof(Record));
    DWORD count = 0;
    while (count < whole && records[count].crc == Checksum(records[count])) ++count;
    if (count == 0 && size >= sizeof(UncheckedRecord) &&
        ReadUnchecked(bytes, size / sizeof(UncheckedRecord), records)) {
        RunLog("the journal was written by an older installer");
        return size / sizeof(UncheckedRecord);
    }
    if (count < whole || size % sizeof(Record))
        RunLog("the journal's record %lu does not verify: it and those after it were never carried out",
               count + 1);
    return count;
}

// Reads the journal file in folder into records (ParseJournal). Opened
// without write sharing, so that a journal that another run still writes is
// refused (Recovery::InUse). Recovery::Done when it was read, also when there
// is no such file; Recovery::Incomplete when it cannot be read.
Recovery ReadJournal(const char* folder, std::unique_ptr<Record[]>& records, DWORD& count)
{
    count = 0;
    char file[MAX_PATH + 32];
    JournalFile(folder, file);
    HANDLE handle =
        ::CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Recovery::Done;
        RunLog("the journal %s cannot be opened (error %lu)", file, error);
        return error == ERROR_SHARING_VIOLATION ? Recovery::InUse : Recovery::Incomplete;
    }
    const DWORD size = ::GetFileSize(handle, nullptr);
    std::unique_ptr<char[]> bytes(new char[size == INVALID_FILE_SIZE ? 1 : size + 1]);
    DWORD read = 0;
    const bool readAll = size != INVALID_FILE_SIZE &&
                         (!size || (::ReadFile(handle, bytes.get(), size, &read, nullptr) && read == size));
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!readAll) {
        RunLog("the journal %s cannot be read (error %lu)", file, error);
        return Recovery::Incomplete;
    }
    count = ParseJournal(bytes.get(), size, records);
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
    for (int attempt = 0; attempt < 8 && !m_szFolder[0]; ++attempt) {
        ::wsprintfA(file, "%sFabrimoUndo_", m_place.parent.c_str());
        if (::CreateDirectoryA(AppendRandom(file), m_place.folderSddl ? &attributes : nullptr))
            std::strcpy(m_szFolder, file);
    }
    JournalFile(m_szFolder, file);
    char named[MAX_PATH];
    if (m_szFolder[0] && (!m_place.folderSddl || descriptor.IsValid()))
        m_hFile = ::CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (m_hFile != INVALID_HANDLE_VALUE && JournalFolder(m_place.hive, named, m_szFolder) &&
        std::strcmp(named, m_szFolder) == 0)
        return true;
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

bool CUndoJournal::Append(const Record* records, DWORD count)
{
    DWORD written = 0;
    const DWORD size = count * sizeof(Record);
    if (!m_bBroken && !(::WriteFile(m_hFile, records, size, &written, nullptr) && written == size &&
                        ::FlushFileBuffers(m_hFile)))
        m_bBroken = true;
    if (m_bBroken) return false;
    for (DWORD i = 0; i < count; ++i) m_written.push_back(records[i]);
    return true;
}

// One record, on the disk before the change it describes is made.
bool CUndoJournal::Write(char kind, const char* path, const char* aside)
{
    if (!Open()) return false;
    Record record = {};
    Fill(record, kind, path, aside);
    return Append(&record, 1);
}

void CUndoJournal::Expect(const CArray<CString>& destinations)
{
    ::EnterCriticalSection(&m_lock);
    if (Accepting() && !destinations.empty() && Open()) {
        std::unique_ptr<Record[]> records(new Record[destinations.size()]());
        DWORD count = 0;
        char aside[MAX_PATH + 32];
        for (const CString& destination : destinations) {
            const char* path = destination.c_str();
            aside[0] = '\0';
            if (Exists(path) && !AsideName(path, aside)) continue;  // left to a record of its own
            Fill(records[count++], aside[0] ? kAside : kNew, path, aside);
        }
        if (Append(records.get(), count)) {
            m_ahead = std::move(records);
            m_nAhead = count;
            m_nextAhead = 0;
        }
    }
    ::LeaveCriticalSection(&m_lock);
}

const Record* CUndoJournal::TakeAhead(const char* path, bool existing)
{
    for (DWORD n = 0; n < m_nAhead; ++n) {
        Record& record = m_ahead[(m_nextAhead + n) % m_nAhead];
        if (!record.kind || std::strcmp(record.path, path) != 0) continue;
        const char kind = record.kind;
        record.kind = 0;  // taken
        m_nextAhead = (m_nextAhead + n + 1) % m_nAhead;
        return kind == (existing ? kAside : kNew) ? &record : nullptr;
    }
    return nullptr;
}

// Renames path, in its folder, to a name that the journal records first and
// that did not exist (the rename fails rather than take an existing name).
bool CUndoJournal::MoveAside(const char* path)
{
    const Record* ahead = TakeAhead(path, true);
    if (ahead && ::MoveFileA(path, ahead->aside)) return true;
    char aside[MAX_PATH + 32];
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!AsideName(path, aside)) {
            RunLog("%s cannot be moved aside: its folder's path is too long", path);
            return false;
        }
        if (!Write(kAside, path, aside)) return false;
        if (::MoveFileA(path, aside)) return true;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            RunLog("%s cannot be moved aside (error %lu)", path, error);
            return false;
        }
    }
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

bool CUndoJournal::Replace(const char* source, const char* destination)
{
    ::EnterCriticalSection(&m_lock);
    Destination found = Accepting() ? Probe(destination) : Destination::Missing;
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
        const bool recorded = found == Destination::Missing
                                  ? TakeAhead(destination, false) || Write(kNew, destination)
                                  : MoveAside(destination);
        placed = recorded && ::CopyFileA(source, destination, TRUE);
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

// A file's data is on the disk only once flushed; renamed and sized, it may
// hold nothing after a power loss. What cannot be opened to be flushed is
// logged: it was placed all the same.
void CUndoJournal::FlushPlaced()
{
    for (const CString& path : m_placed) {
        HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool flushed = file != INVALID_HANDLE_VALUE && ::FlushFileBuffers(file);
        if (!flushed) RunLog("%s could not be flushed to the disk (error %lu)", path.c_str(), ::GetLastError());
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
}

// Carries out what the run wrote, from memory: the journal file is for a
// crash. A commit whose record could not be written keeps its changes all
// the same. An undo that cannot take back every change keeps the journal and
// its name for the next run, which finds the records on the disk.
void CUndoJournal::Finish(bool commit)
{
    ::EnterCriticalSection(&m_lock);
    if (!m_bClosed) {
        m_bClosed = true;
        if (m_hFile != INVALID_HANDLE_VALUE) {
            if (commit) {
                FlushPlaced();
                Write(kCommit, nullptr);
            }
            ::CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
            bool restart = false;
            if (CarryOut(m_written.begin(), static_cast<DWORD>(m_written.size()), commit, restart)) {
                RemoveJournal(m_place.hive, m_szFolder);
            } else {
                m_bKept = true;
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
    if (!JournalFolder(hive, folder)) return Recovery::None;
    RunLog("a run that was ended half-way left its journal in %s", folder);
    std::unique_ptr<Record[]> records;
    DWORD count = 0;
    Recovery recovery = ReadJournal(folder, records, count);
    const bool committed = Committed(records.get(), count);
    bool restart = false;
    if (recovery == Recovery::Done && !CarryOut(records.get(), count, committed, restart))
        recovery = Recovery::Incomplete;
    switch (recovery) {
    case Recovery::Done:
        RemoveJournal(hive, folder);
        RunLog(committed ? "its changes are kept; what it moved aside is deleted" : "its changes are undone");
        break;
    case Recovery::InUse:
        RunLog("its journal is in use: another run is under way");
        break;
    default:
        RunLog("its changes cannot all be undone yet: the journal stays");
        break;
    }
    return recovery;
}

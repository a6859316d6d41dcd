#include "UndoJournal.h"

#include "archive/ShellFileOp.h"
#include "framework/RunLog.h"
#include "framework/Security.h"

#include <ntsecapi.h>

#include <cstring>
#include <memory>

// Records of a fixed size, each before the change it describes: 'a' with
// the path and its moved-aside path before a file is moved aside, 'n' with
// the path before a file is placed where none was, 'c' once every change is
// made.
struct CUndoJournal::Record {
    char kind;
    char path[MAX_PATH];
    char aside[MAX_PATH];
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
    const char* slash = std::strrchr(path, '\\');
    const int folder = slash ? static_cast<int>(slash + 1 - path) : 0;
    ::lstrcpynA(aside, path, folder + 1);  // the folder with its backslash
    std::strcat(aside, "~fbu");
    std::strcat(AppendRandom(aside), ".old");
    return std::strlen(aside) < MAX_PATH;
}

void Fill(Record& record, char kind, const char* path, const char* aside)
{
    record.kind = kind;
    if (path) ::lstrcpynA(record.path, path, MAX_PATH);
    if (aside) ::lstrcpynA(record.aside, aside, MAX_PATH);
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
        CShellFileOp op;
        op.SetFlags(FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI);
        op.AddPath(CShellFileOp::sourceList, aside);
        op.Delete();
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

// Takes back one change: a new file (no aside) goes; a moved-aside one comes
// back over what stands in its place. A change whose moved-aside file is not
// there was never made: its record precedes the rename.
void TakeBack(const char* path, const char* aside)
{
    if (!aside) {
        if (Exists(path) && DeleteAnyFile(path)) RunLog("undo: removed %s", path);
        return;
    }
    if (!Exists(aside)) return;
    const bool folder = IsFolder(aside);
    if (!folder && Exists(path)) DeleteAnyFile(path);
    if (::MoveFileExA(aside, path, folder ? 0 : MOVEFILE_REPLACE_EXISTING))
        RunLog("undo: restored %s", path);
    else
        RunLog("undo: could not restore %s from %s", path, aside);
}

// What stands at a destination: nothing, a file that can be replaced, or one
// in use. Open for writing, a loaded image or a file opened without sharing
// refuses; moved aside, a loaded image stays loaded until its program ends.
// One open answers both questions.
enum class Destination { Missing, Free, InUse };

Destination Probe(const char* path)
{
    HANDLE probe = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return Destination::Free;
    }
    switch (::GetLastError()) {
    case ERROR_SHARING_VIOLATION:
        return Destination::InUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Destination::Missing;
    default:  // a read-only file, a folder: there, and not held
        return Exists(path) ? Destination::Free : Destination::Missing;
    }
}

// Reads into value (MAX_PATH) the folder that the registry names; with
// folder given, names it first (an empty folder removes the name). False
// when it names none.
bool JournalFolder(HKEY hive, char* value, const char* folder = nullptr)
{
    value[0] = '\0';
    HKEY key = nullptr;
    if (::RegCreateKeyExA(hive, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | kView, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    if (folder && *folder)
        ::RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                         static_cast<DWORD>(std::strlen(folder) + 1));
    else if (folder)
        ::RegDeleteValueA(key, kValue);
    DWORD size = MAX_PATH - 1;
    DWORD type = 0;
    if (::RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        value[0] = '\0';
    // Naming a journal must reach the disk before its first change; a name
    // left after the journal has gone only costs the next run a look.
    if (folder && *folder) ::RegFlushKey(key);
    ::RegCloseKey(key);
    return value[0] != '\0';
}

// Carries out the journal in folder: with its commit record, deletes what it
// moved aside; without, takes back every change, the last first. A last
// record cut off while it was written describes a change that was not made.
// Then removes the journal and its name. True when a moved-aside file waits
// for a restart. committed, true on entry, keeps the changes whatever the
// journal holds (the run commits, and its commit record could not be
// written); on return it tells which was done.
bool FinishJournal(HKEY hive, const char* folder, bool& committed)
{
    char file[MAX_PATH + 32];
    ::wsprintfA(file, "%s%s", folder, kJournalFile);
    HANDLE handle = ::CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD size = handle == INVALID_HANDLE_VALUE ? 0 : ::GetFileSize(handle, nullptr);
    if (size == INVALID_FILE_SIZE) size = 0;
    const DWORD count = size / sizeof(Record);
    std::unique_ptr<Record[]> records(new Record[count + 1]);
    DWORD read = 0;
    if (count && !::ReadFile(handle, records.get(), count * sizeof(Record), &read, nullptr)) read = 0;
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    const DWORD whole = read / sizeof(Record);
    for (DWORD i = 0; i < whole; ++i) committed = committed || records[i].kind == kCommit;

    bool restart = false;
    for (DWORD i = whole; i-- > 0;) {
        Record& record = records[i];
        record.path[MAX_PATH - 1] = record.aside[MAX_PATH - 1] = '\0';
        if (committed && record.kind == kAside)
            restart = DeleteMovedAside(record.aside) || restart;
        else if (!committed && (record.kind == kAside || record.kind == kNew))
            TakeBack(record.path, record.kind == kAside ? record.aside : nullptr);
    }
    ::DeleteFileA(file);
    ::RemoveDirectoryA(folder);
    char none[MAX_PATH];
    JournalFolder(hive, none, "");
    return restart;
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
// registry value that names the folder, flushed before any record.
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
    ::wsprintfA(file, "%s%s", m_szFolder, kJournalFile);
    char named[MAX_PATH];
    if (m_szFolder[0] && (!m_place.folderSddl || descriptor.IsValid()))
        m_hFile = ::CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (m_hFile != INVALID_HANDLE_VALUE && JournalFolder(m_place.hive, named, m_szFolder) &&
        std::strcmp(named, m_szFolder) == 0)
        return true;
    RunLog("the journal of changes cannot be written under %s", m_place.parent.c_str());
    return false;
}

bool CUndoJournal::Append(const void* records, DWORD count)
{
    DWORD written = 0;
    const DWORD size = count * sizeof(Record);
    if (!m_bBroken && !(::WriteFile(m_hFile, records, size, &written, nullptr) && written == size &&
                        ::FlushFileBuffers(m_hFile)))
        m_bBroken = true;
    return !m_bBroken;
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
    if (!m_bClosed && !m_bCancelled && !destinations.empty() && Open()) {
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

bool CUndoJournal::Replace(const char* source, const char* destination)
{
    ::EnterCriticalSection(&m_lock);
    bool placed = false;
    if (!m_bClosed && !m_bCancelled) {
        Destination found = Probe(destination);
        bool inUse = found == Destination::InUse;
        bool recorded;
        if (found != Destination::Missing) {
            while (inUse && m_pInUse) {
                const InUseAnswer answer = m_pInUse->FileInUse(destination);
                if (answer == InUseAnswer::ReplaceNow) break;
                if (answer == InUseAnswer::Cancel) {
                    RunLog("the update was cancelled at %s, which is in use", destination);
                    m_bCancelled = true;
                    break;
                }
                inUse = Probe(destination) == Destination::InUse;
            }
            recorded = !m_bCancelled && MoveAside(destination);
        } else {
            recorded = TakeAhead(destination, false) || Write(kNew, destination);
        }
        placed = recorded && ::CopyFileA(source, destination, TRUE);
        if (placed && inUse) {
            RunLog("%s is in use: replaced, a restart finishes the update", destination);
            m_bRestartNeeded = true;
        }
    }
    ::LeaveCriticalSection(&m_lock);
    return placed;
}

bool CUndoJournal::Remove(const char* path)
{
    ::EnterCriticalSection(&m_lock);
    const bool removed = !m_bClosed && !m_bCancelled && MoveAside(path);
    ::LeaveCriticalSection(&m_lock);
    return removed;
}

void CUndoJournal::Commit() { Finish(true); }

void CUndoJournal::Undo() { Finish(false); }

void CUndoJournal::Finish(bool commit)
{
    ::EnterCriticalSection(&m_lock);
    if (!m_bClosed) {
        m_bClosed = true;
        if (m_hFile != INVALID_HANDLE_VALUE) {
            if (commit) Write(kCommit, nullptr);
            ::CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
            bool committed = commit;
            if (FinishJournal(m_place.hive, m_szFolder, committed)) m_bRestartNeeded = true;
        }
    }
    ::LeaveCriticalSection(&m_lock);
}

bool RecoverInterruptedRun(HKEY hive)
{
    char folder[MAX_PATH];
    if (!JournalFolder(hive, folder)) return false;
    RunLog("a run that was ended half-way left its journal in %s", folder);
    bool committed = false;
    FinishJournal(hive, folder, committed);
    RunLog(committed ? "its changes are kept; what it moved aside is deleted" : "its changes are undone");
    return true;
}

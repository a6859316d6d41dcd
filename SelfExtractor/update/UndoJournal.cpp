#include "UndoJournal.h"

#include "archive/ShellFileOp.h"
#include "framework/RunLog.h"
#include "framework/Security.h"

#include <ntsecapi.h>

#include <cstring>

namespace {

const char kKey[] = "Software\\VELMORA\\Fabrimo Update";
const char kValue[] = "Journal";
const char kJournalFile[] = "\\changes.journal";
const REGSAM kView = KEY_WOW64_32KEY;  // one key for the 32-bit and the 64-bit build

// Records, one line each: "aside\t<path>\t<moved-aside path>" before a file
// is moved aside, "new\t<path>" before a file is placed where none was,
// "commit" once every change has been made.
const char kAside[] = "aside\t";
const char kNew[] = "new\t";
const char kCommit[] = "commit";

bool StartsWith(const CString& line, const char* prefix)
{
    return std::strncmp(line.c_str(), prefix, std::strlen(prefix)) == 0;
}

CString RandomHex(int bytes)
{
    unsigned char random[16] = {};
    if (bytes > 16 || !RtlGenRandom(random, static_cast<ULONG>(bytes))) {
        const ULONGLONG t = ::GetTickCount64() ^ (ULONGLONG(::GetCurrentThreadId()) << 32);
        std::memcpy(random, &t, sizeof t);  // names are checked to be new anyway
    }
    CString text;
    for (int i = 0; i < bytes; ++i) {
        text += "0123456789ABCDEF"[random[i] >> 4];
        text += "0123456789ABCDEF"[random[i] & 15];
    }
    return text;
}

CString FolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? CString(path, static_cast<std::size_t>(slash + 1 - path)) : CString();
}

bool Exists(const CString& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteAnyFile(const CString& path)
{
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileA(path.c_str()) != FALSE;
}

bool DeleteFolderTree(const CString& path)
{
    CShellFileOp op;
    op.SetFlags(FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI);
    op.AddPath(CShellFileOp::sourceList, path);
    return op.Delete() == 0 && !Exists(path);
}

// Deletes a moved-aside file or folder; a file still in use goes at the next
// restart. True when it waits for the restart.
bool DeleteMovedAside(const CString& aside)
{
    if (IsFolder(aside)) {
        if (!DeleteFolderTree(aside)) RunLog("could not delete %s", aside.c_str());
        return false;
    }
    if (!Exists(aside) || DeleteAnyFile(aside)) return false;
    if (::MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        RunLog("%s is in use: it is deleted at the next restart", aside.c_str());
        return true;
    }
    RunLog("could not delete %s (error %lu)", aside.c_str(), ::GetLastError());
    return false;
}

// Takes back one change: a new file goes; a moved-aside one comes back over
// what stands in its place. A change whose moved-aside file is not there was
// never made (the record precedes the rename).
void TakeBack(const CString& path, const CString& aside)
{
    if (aside.empty()) {
        if (Exists(path) && DeleteAnyFile(path)) RunLog("undo: removed %s", path.c_str());
        return;
    }
    if (!Exists(aside)) return;
    const bool folder = IsFolder(aside);
    if (!folder && Exists(path)) DeleteAnyFile(path);
    if (::MoveFileExA(aside.c_str(), path.c_str(), folder ? 0 : MOVEFILE_REPLACE_EXISTING))
        RunLog("undo: restored %s", path.c_str());
    else
        RunLog("undo: could not restore %s from %s (error %lu)", path.c_str(), aside.c_str(), ::GetLastError());
}

// Open for writing, a loaded image or a file opened without sharing refuses.
// Moved aside, a loaded image stays loaded until its program ends.
bool IsInUse(const char* path)
{
    HANDLE probe = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Loads the registry value that names the journal's folder; empty when none.
CString JournalFolder(HKEY hive)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(hive, kKey, 0, KEY_QUERY_VALUE | kView, &key) != ERROR_SUCCESS) return CString();
    char folder[MAX_PATH] = {};
    DWORD size = sizeof folder - 1;
    DWORD type = 0;
    const LONG read = ::RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    ::RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? CString(folder) : CString();
}

bool SetJournalFolder(HKEY hive, const CString& folder)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExA(hive, kKey, 0, nullptr, 0, KEY_SET_VALUE | kView, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool set = ::RegSetValueExA(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                      static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS &&
                     ::RegFlushKey(key) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return set;
}

void ForgetJournal(HKEY hive, const CString& folder)
{
    ::DeleteFileA((folder + kJournalFile).c_str());
    ::RemoveDirectoryA(folder.c_str());
    HKEY key = nullptr;
    if (::RegOpenKeyExA(hive, kKey, 0, KEY_SET_VALUE | kView, &key) != ERROR_SUCCESS) return;
    ::RegDeleteValueA(key, kValue);
    ::RegFlushKey(key);
    ::RegCloseKey(key);
}

// The whole lines of the journal file; a last line without its line feed was
// cut off while being written, and the change it describes was not made.
CArray<CString> JournalLines(const CString& folder)
{
    CArray<CString> lines;
    HANDLE file = ::CreateFileA((folder + kJournalFile).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    CString text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    ::CloseHandle(file);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != CString::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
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
    if (!m_strFolder.empty() || m_place.parent.empty()) return false;  // failed before
    const CSecurityDescriptor descriptor(m_place.folderSddl ? m_place.folderSddl : "");
    SECURITY_ATTRIBUTES attributes = descriptor.Attributes();
    if (m_place.folderSddl && !descriptor.IsValid()) return false;
    for (int attempt = 0; attempt < 8 && m_strFolder.empty(); ++attempt) {
        const CString folder = m_place.parent + "FabrimoUndo_" + RandomHex(8);
        if (::CreateDirectoryA(folder.c_str(), m_place.folderSddl ? &attributes : nullptr)) m_strFolder = folder;
    }
    if (m_strFolder.empty()) {
        RunLog("no folder for the journal of changes can be made in %s", m_place.parent.c_str());
        return false;
    }
    m_hFile = ::CreateFileA((m_strFolder + kJournalFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile != INVALID_HANDLE_VALUE && SetJournalFolder(m_place.hive, m_strFolder)) return true;
    RunLog("the journal of changes cannot be written in %s", m_strFolder.c_str());
    return false;
}

// One record, on the disk before the change it describes is made.
bool CUndoJournal::Write(const CString& record)
{
    if (!Open()) return false;
    const CString line = record + "\r\n";
    DWORD written = 0;
    return ::WriteFile(m_hFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size() && ::FlushFileBuffers(m_hFile);
}

bool CUndoJournal::MoveAside(const char* path, CString& aside)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside = FolderOf(path) + "~fbu" + RandomHex(8) + ".old";
        if (!Write(kAside + CString(path) + "\t" + aside)) return false;
        if (::MoveFileA(path, aside.c_str())) return true;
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
        Change change{destination, CString()};
        bool recorded;
        bool inUse = false;
        if (Exists(destination)) {
            inUse = IsInUse(destination);
            while (inUse && m_pInUse) {
                const InUseAnswer answer = m_pInUse->FileInUse(destination);
                if (answer == InUseAnswer::ReplaceNow) break;
                if (answer == InUseAnswer::Cancel) {
                    RunLog("the update was cancelled at %s, which is in use", destination);
                    m_bCancelled = true;
                    break;
                }
                inUse = IsInUse(destination);
            }
            recorded = !m_bCancelled && MoveAside(destination, change.aside);
        } else {
            recorded = Write(kNew + change.path);
        }
        if (recorded) {
            placed = ::CopyFileA(source, destination, TRUE) != FALSE;
            if (placed) {
                m_changes.push_back(change);
                if (inUse) {
                    RunLog("%s is in use: replaced, a restart finishes the update", destination);
                    m_bRestartNeeded = true;
                }
            } else {
                TakeBack(change.path, change.aside);
            }
        }
    }
    ::LeaveCriticalSection(&m_lock);
    return placed;
}

bool CUndoJournal::Remove(const char* path)
{
    ::EnterCriticalSection(&m_lock);
    bool removed = false;
    if (!m_bClosed && !m_bCancelled) {
        Change change{path, CString()};
        removed = MoveAside(path, change.aside);
        if (removed) m_changes.push_back(change);
    }
    ::LeaveCriticalSection(&m_lock);
    return removed;
}

void CUndoJournal::Commit()
{
    ::EnterCriticalSection(&m_lock);
    if (!m_bClosed) {
        if (!m_changes.empty()) Write(kCommit);
        for (const Change& change : m_changes)
            if (!change.aside.empty() && DeleteMovedAside(change.aside)) m_bRestartNeeded = true;
        Close();
    }
    ::LeaveCriticalSection(&m_lock);
}

void CUndoJournal::Undo()
{
    ::EnterCriticalSection(&m_lock);
    if (!m_bClosed) {
        for (std::size_t i = m_changes.size(); i-- > 0;) TakeBack(m_changes[i].path, m_changes[i].aside);
        Close();
    }
    ::LeaveCriticalSection(&m_lock);
}

void CUndoJournal::Close()
{
    m_bClosed = true;
    if (m_hFile != INVALID_HANDLE_VALUE) ::CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    if (!m_strFolder.empty()) ForgetJournal(m_place.hive, m_strFolder);
}

bool RecoverInterruptedRun(HKEY hive)
{
    const CString folder = JournalFolder(hive);
    if (folder.empty()) return false;
    RunLog("a run that was ended half-way left its journal in %s", folder.c_str());
    const CArray<CString> lines = JournalLines(folder);
    bool committed = false;
    for (const CString& line : lines) committed = committed || line == kCommit;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const CString& line = lines[i];
        if (StartsWith(line, kNew)) {
            if (!committed) TakeBack(line.substr(std::strlen(kNew)), CString());
        } else if (StartsWith(line, kAside)) {
            const std::size_t tab = line.find('\t', std::strlen(kAside));
            if (tab == CString::npos) continue;
            const CString path = line.substr(std::strlen(kAside), tab - std::strlen(kAside));
            const CString aside = line.substr(tab + 1);
            if (committed)
                DeleteMovedAside(aside);
            else
                TakeBack(path, aside);
        }
    }
    RunLog(committed ? "its changes are kept; what it moved aside is deleted"
                     : "its changes are undone");
    ForgetJournal(hive, folder);
    return true;
}

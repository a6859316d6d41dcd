// The run's temporary folder: a fresh folder, only administrators' when the
// run is elevated (update/RunFolder.h), emptied through the shell.
#include "ExtractorDlg.h"

#include "archive/EntryName.h"
#include "framework/FileFind.h"
#include "framework/FreshFolder.h"
#include "framework/RunLog.h"
#include "framework/Security.h"
#include "framework/ShellFileOp.h"
#include "update/FileRules.h"
#include "update/InstallerKey.h"
#include "update/RunFolder.h"

#include <ntsecapi.h>

#include <cstring>

namespace {

// Names are drawn from the system's random source (RtlGenRandom): nobody can
// tell the next one, and taking them all in advance means making 65,536
// folders. A few draws find a free one unless nearly all are taken.
const int kNameDraws = 64;

// Removing the folder is tried again for up to this many times 100 ms.
const int kRemovalRetries = 50;

// The installer's value that lists the run folders made and not yet known
// to be gone, so that a later run removes what a run ended half-way left.
const char kRunFolders[] = "RunFolders";

bool DeleteAtRestart(const CString& path)
{
    return ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// Leaves folder and everything in it to be deleted at the next restart, the
// contents first; false when the system refuses any of it (only an
// administrator may ask for that).
bool RemoveAtRestart(const CString& folder)
{
    bool scheduled = true;
    CFileFind find;
    for (bool found = find.FindFirst(InFolder(folder.c_str(), "*.*").c_str()); found;
         found = find.FindNext()) {
        if (find.IsDots()) continue;
        const CString path = InFolder(folder.c_str(), find.GetFileName());
        scheduled &= find.IsFolder() ? RemoveAtRestart(path) : DeleteAtRestart(path);
    }
    find.Close();
    return DeleteAtRestart(folder) && scheduled;
}

// The folders that the installer's key of hive lists: texts one after
// another, each with its end, the last followed by an empty one.
CString RecordedRunFolders(HKEY hive)
{
    CString list;
    CInstallerKey(hive).Read(kRunFolders, REG_MULTI_SZ, list);
    list += '\0';  // the list's end, also when the value lacks it
    return list;
}

// Adds folder to that list (made) or takes it out; logged when the list
// cannot be written.
void RecordRunFolder(HKEY hive, const char* folder, bool made)
{
    const CString list = RecordedRunFolders(hive);
    CString kept;
    for (const char* recorded = list.c_str(); *recorded; recorded += std::strlen(recorded) + 1)
        if (!IsSameFileName(recorded, folder)) kept.append(recorded, std::strlen(recorded) + 1);
    if (made) kept.append(folder, std::strlen(folder) + 1);
    CInstallerKey key(hive);
    if (kept.empty())
        key.Delete(kRunFolders);
    else if (!key.Write(kRunFolders, REG_MULTI_SZ, kept += '\0'))
        RunLog("the run folder %s cannot be recorded in the registry", folder);
}

// True when folder is one that a run of this installer made under parent
// (with its backslash): directly under it, named as CreateTempFolder names
// its folders ("temp_" and 1 to 4 uppercase hexadecimal digits), and a plain
// folder, not a link to another place.
bool IsRunFolder(const CString& parent, const char* folder)
{
    char head[MAX_PATH];
    const std::size_t length = parent.size();
    if (!length || std::strlen(folder) <= length) return false;
    ::lstrcpynA(head, folder, static_cast<int>(length) + 1);
    const char* name = folder + length;
    const std::size_t digits = std::strspn(name + 5, "0123456789ABCDEF");
    if (!IsSameFileName(head, parent.c_str()) || std::strncmp(name, "temp_", 5) != 0 || digits < 1 || digits > 4 ||
        name[5 + digits])
        return false;
    const DWORD attributes = ::GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool Exists(const char* path) { return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// "temp_" and number in 1 to 4 uppercase hexadecimal digits, into name.
void FormatRunFolderName(char* name, uint16_t number) { ::wsprintfA(name, "temp_%X", static_cast<unsigned>(number)); }

bool DrawRunFolderName(char* name)
{
    uint16_t number = 0;
    if (!RtlGenRandom(&number, sizeof number)) return false;
    FormatRunFolderName(name, number);
    return true;
}

}  // namespace

CString TempFolderName(uint16_t number)
{
    char name[16];
    FormatRunFolderName(name, number);
    return name;
}

bool CExtractorDlg::CreateTempFolder(CString& folderPath, SECURITY_ATTRIBUTES* security)
{
    // A folder that exists already may hold files that someone else put
    // there, which this program would run: only a new one will do.
    char folder[MAX_PATH + FRESH_NAME_SIZE];
    if (!CreateFreshFolder(WithBackslash(folderPath).c_str(), DrawRunFolderName, kNameDraws, security, folder))
        return false;
    folderPath = folder;
    return true;
}

bool CExtractorDlg::PrepareTempFolder()
{
    const bool elevated = IsProcessElevated();
    m_strTempFolder = TempFolderParent(elevated);
    if (m_strTempFolder.empty()) return false;
    const CSecurityDescriptor adminsOnly(ADMINS_ONLY_FOLDER_SDDL);
    if (elevated && !adminsOnly.IsValid()) return false;
    SECURITY_ATTRIBUTES security = adminsOnly.Attributes();
    if (!CreateTempFolder(m_strTempFolder, elevated ? &security : nullptr)) return false;
    m_bTempFolderMade = true;
    RecordRunFolder(InstallerHive(elevated), m_strTempFolder.c_str(), true);
    // Its contents must be reachable as folder\*.* within a path's 259 characters.
    if (m_strTempFolder.size() + 4 >= MAX_PATH) return false;
    ClearFolder(m_strTempFolder);
    return true;
}

void CExtractorDlg::ClearFolder(const CString& folderPath)
{
    if (folderPath.empty()) return;  // "\\*.*" would be the whole drive
    ShellDeleteSilently(InFolder(folderPath.c_str(), "*.*"), m_hWnd);
}

bool CExtractorDlg::RemoveFolder(const CString& folder, DWORD& error)
{
    ClearFolder(folder);
    if (::RemoveDirectoryA(folder.c_str())) return true;
    error = ::GetLastError();
    return !Exists(folder.c_str());
}

void CExtractorDlg::RemoveTempFolder(bool pumpMessages)
{
    if (!m_bTempFolderMade) return;
    m_bTempFolderMade = false;
    DWORD error = ERROR_SUCCESS;
    for (int retry = 0;; ++retry) {
        if (RemoveFolder(m_strTempFolder, error)) {
            RecordRunFolder(InstallerHive(IsProcessElevated()), m_strTempFolder.c_str(), false);
            return;
        }
        if (retry == kRemovalRetries) break;
        if (pumpMessages) ExtractCallback(0, nullptr, nullptr);
        ::Sleep(100);
    }
    if (RemoveAtRestart(m_strTempFolder))
        RunLog("the run's folder %s is still in use (error %lu): it goes at the next restart",
               m_strTempFolder.c_str(), error);
    else
        RunLog("the run's folder %s cannot be removed (error %lu), not even at the next restart",
               m_strTempFolder.c_str(), error);
}

void CExtractorDlg::RemoveEarlierRunFolders()
{
    if (!m_bSoleRun) {
        RunLog("the run's mutex is not held: no folder of an earlier run is removed");
        return;
    }
    const bool elevated = IsProcessElevated();
    const HKEY hive = InstallerHive(elevated);
    const CString parent = TempFolderParent(elevated);
    const CString list = RecordedRunFolders(hive);
    for (const char* folder = list.c_str(); *folder; folder += std::strlen(folder) + 1) {
        if (m_bTempFolderMade && m_strTempFolder == folder) continue;  // this run's own
        DWORD error = ERROR_SUCCESS;
        if (!Exists(folder)) {
            // gone already: only its record is left
        } else if (!IsRunFolder(parent, folder)) {
            RunLog("%s is not a folder that this installer makes: it is left alone", folder);
        } else if (RemoveFolder(folder, error)) {
            RunLog("removed the folder %s that an earlier run left", folder);
        } else {
            RunLog("the folder %s that an earlier run left cannot be removed yet (error %lu)", folder, error);
            continue;  // the next run tries again
        }
        RecordRunFolder(hive, folder, false);
    }
}

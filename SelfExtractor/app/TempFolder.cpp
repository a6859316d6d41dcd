// The run's temporary folder: a fresh folder, only administrators' when the
// run is elevated (update/RunFolder.h), emptied through the shell.
#include "ExtractorDlg.h"

#include "framework/FileFind.h"
#include "framework/RunLog.h"
#include "framework/Security.h"
#include "framework/ShellFileOp.h"
#include "update/FileRules.h"
#include "update/RunFolder.h"

#include <ntsecapi.h>

namespace {

// Names are drawn from the system's random source (RtlGenRandom): nobody can
// tell the next one, and taking them all in advance means making 65,536
// folders. A few draws find a free one unless nearly all are taken.
const int kNameDraws = 64;

// Removing the folder is tried again for up to this many times 100 ms.
const int kRemovalRetries = 50;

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
    for (bool found = find.FindFirst((WithBackslash(folder) + "*.*").c_str()); found;
         found = find.FindNext()) {
        const CString name = find.GetFileName();
        if (name == "." || name == "..") continue;
        const CString path = WithBackslash(folder) + name;
        scheduled &= find.IsFolder() ? RemoveAtRestart(path) : DeleteAtRestart(path);
    }
    find.Close();
    return DeleteAtRestart(folder) && scheduled;
}

}  // namespace

CString TempFolderName(uint16_t number)
{
    char name[16];
    ::wsprintfA(name, "temp_%X", static_cast<unsigned>(number));
    return name;
}

bool CExtractorDlg::CreateTempFolder(CString& folderPath, SECURITY_ATTRIBUTES* security)
{
    folderPath = WithBackslash(folderPath);
    const CString parent = folderPath;
    // A folder that exists already may hold files that someone else put
    // there, which this program would run: only a new one will do.
    for (int draw = 0; draw < kNameDraws; ++draw) {
        uint16_t number = 0;
        if (!RtlGenRandom(&number, sizeof number)) return false;
        folderPath = parent + TempFolderName(number);
        if (::CreateDirectoryA(folderPath.c_str(), security)) return true;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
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
    // Its contents must be reachable as folder\*.* within a path's 259 characters.
    if (m_strTempFolder.size() + 4 >= MAX_PATH) return false;
    ClearFolder(m_strTempFolder);
    return true;
}

void CExtractorDlg::ClearFolder(CString folderPath)
{
    if (folderPath.empty()) return;  // "\\*.*" would be the whole drive
    ShellDeleteSilently(WithBackslash(folderPath) + "*.*", m_hWnd);
}

void CExtractorDlg::RemoveTempFolder(bool pumpMessages)
{
    if (!m_bTempFolderMade) return;
    m_bTempFolderMade = false;
    unsigned long error = ERROR_SUCCESS;
    for (int retry = 0;; ++retry) {
        ClearFolder(m_strTempFolder);
        if (::RemoveDirectoryA(m_strTempFolder.c_str())) return;
        error = ::GetLastError();
        if (::GetFileAttributesA(m_strTempFolder.c_str()) == INVALID_FILE_ATTRIBUTES) return;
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

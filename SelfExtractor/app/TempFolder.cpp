// The run's temporary folder: a fresh folder, only administrators' when the
// run is elevated, emptied through the shell.
#include "ExtractorDlg.h"
#include "TempFolder.h"

#include "framework/Security.h"
#include "update/FileRules.h"

#include <ctime>

namespace {

const int kNames = 10000;  // the clock's last four decimal digits choose the name

}  // namespace

const char ADMINS_ONLY_FOLDER_SDDL[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

CString TempFolderParent(bool elevated)
{
    char folder[MAX_PATH];
    if (!elevated) {
        const DWORD length = ::GetTempPathA(MAX_PATH, folder);
        return length == 0 || length >= MAX_PATH ? CString() : CString(folder, length);
    }
    // The system's own Windows directory, also under a terminal server.
    const UINT length = ::GetSystemWindowsDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return CString();
    const CString parent = WithBackslash(folder) + "Temp\\";
    return parent.size() < MAX_PATH ? parent : CString();
}

CString TempFolderName(int64_t t, int attempt)
{
    int64_t n = t - (t / kNames) * kNames;
    if (n >= 0) n = (n + attempt) % kNames;
    char name[32];
    ::wsprintfA(name, "temp_%X", static_cast<unsigned>(n & 0xFFFFFFFF));
    return name;
}

bool CExtractorDlg::CreateTempFolder(CString& folderPath, SECURITY_ATTRIBUTES* security)
{
    folderPath = WithBackslash(folderPath);
    const int64_t now = _time64(nullptr);
    const CString parent = folderPath;
    // A folder that exists already may hold files that someone else put
    // there, which this program would run: only a new one will do.
    for (int attempt = 0; attempt < kNames; ++attempt) {
        folderPath = parent + TempFolderName(now, attempt);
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
    ShellDelete(WithBackslash(folderPath) + "*.*");
}

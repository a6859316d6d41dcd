// The run's temporary folder: a fresh folder under the user's temporary
// directory, emptied through the shell.
#include "ExtractorDlg.h"

#include "update/FileRules.h"

#include <ctime>

namespace {

const int kNames = 10000;  // the clock's last four decimal digits choose the name

}  // namespace

CString TempFolderName(int64_t t, int attempt)
{
    int64_t n = t - (t / kNames) * kNames;
    if (n >= 0) n = (n + attempt) % kNames;
    char name[32];
    ::wsprintfA(name, "temp_%X", static_cast<unsigned>(n & 0xFFFFFFFF));
    return name;
}

bool CExtractorDlg::CreateTempFolder(CString& folderPath)
{
    folderPath = WithBackslash(folderPath);
    const int64_t now = _time64(nullptr);
    const CString parent = folderPath;
    // A folder that exists already may hold files that someone else put
    // there, which this program would run: only a new one will do.
    for (int attempt = 0; attempt < kNames; ++attempt) {
        folderPath = parent + TempFolderName(now, attempt);
        if (::CreateDirectoryA(folderPath.c_str(), nullptr)) return true;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool CExtractorDlg::PrepareTempFolder()
{
    char temp[MAX_PATH];
    const DWORD length = ::GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) return false;
    m_strTempFolder = temp;
    if (!CreateTempFolder(m_strTempFolder)) return false;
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

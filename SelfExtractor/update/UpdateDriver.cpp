// The update driver: the three passes over the unpacked folder, the choice of
// the host product, and what the dialog shows meanwhile.
#include "app/ExtractorDlg.h"

#include "framework/FileFind.h"
#include "framework/ResourceString.h"
#include "framework/RunLog.h"
#include "update/FileRules.h"
#include "update/ProductLookup.h"
#include "update/UpdateProgram.h"
#include "update/UpdateWorkers.h"

#include <cstring>

int CExtractorDlg::ShowUpdatesRunning()
{
    m_strCurrentFile.clear();
    m_strStatus = "Installing updates...";
    m_strMessage = "Please wait until all updates finish.";
    m_progressTotal.ShowWindow(SW_SHOW);
    UpdateData(false);
    int lower = 0, upper = 0;
    m_progressTotal.GetRange(lower, upper);
    m_progressTotal.SetPos(lower);
    m_progressTotal.SetTextVisible(FALSE);
    return upper;
}

void CExtractorDlg::ShowUpdatesFinished()
{
    m_strStatus = "Finished.";
    LoadResourceString(m_strMessage, IDS_COMPLETED);
    UpdateData(false);
}

bool CExtractorDlg::WarnIfAnUpdateFailed()
{
    if (!m_bUpdateFailed) return false;
    Warn("Update was not Installed.", ERROR_INSTALL_FAILURE);
    m_bUpdateFailed = false;
    return true;
}

void CExtractorDlg::InstallUpdates(const char* folder)
{
    CandidateSet candidates;
    char version[UPDATE_VERSION_SIZE] = {};
    RunProgramUpdates(folder, candidates);
    ProcessDeleteLists(folder, version);
    if (m_bSkipCopy) return;

    const CString hostProduct = FindHostProduct(candidates);
    if (hostProduct.empty()) {
        Warn("VELMORA Fabrimo is not Installed.", ERROR_UNKNOWN_PRODUCT);
        return;
    }
    char installed[UPDATE_VERSION_SIZE] = {};
    GetInstalledProductVersion(hostProduct.c_str(), installed, sizeof installed);
    RunLog("host product %s, version %s", hostProduct.c_str(), installed);
    CopyPass(folder, hostProduct, version);
}

// Hands every entry of folder but the update programs and their folder, "."
// and ".." included, to an update worker, one at a time.
void CExtractorDlg::CopyPass(const CString& folder, const CString& hostProduct,
                             const char* version)
{
    CFileFind find;
    const bool found = find.FindFirst((WithBackslash(folder) + "*.*").c_str());
    m_bUpdateFailed = false;
    m_nProductCount = -1;
    if (!found) return;

    const int upper = ShowUpdatesRunning();
    const LPTHREAD_START_ROUTINE worker = m_bDesignFilesOnly ? InstallDesignFile : InstallUpdateFile;
    do {
        const CString path = WithBackslash(folder) + find.GetFileName();
        if (IsUpdateProgramPath(path.c_str())) continue;  // run by the first pass
        if (std::strcmp(find.GetFileName(), UPDATE_PROGRAM_FOLDER) == 0) continue;  // theirs
        UpdateJob& job = CreateJob();
        if (!SetJobFile(path)) {
            m_bUpdateFailed = true;  // a path that does not fit is not placed
        } else {
            std::strcpy(job.szVersion, version);
            std::strcpy(job.szProductCode, hostProduct.c_str());
            StartUpdateThread(worker);
            WaitForUpdateThread();
        }
        DestroyJob();
        m_progressTotal.StepIt();
    } while (find.FindNext());

    WarnIfAnUpdateFailed();
    m_progressTotal.SetPos(upper);
    ShowUpdatesFinished();
}

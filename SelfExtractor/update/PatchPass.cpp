// The payload's patches, applied to the installed files into the run's
// folder before anything changes, where the files they make wait for the
// copy pass like any unpacked file.
#include "UpdateStage.h"

#include "archive/SfxFormat.h"
#include "framework/FileFind.h"
#include "framework/RunLog.h"
#include "patch/PatchApplier.h"
#include "patch/PatchFormat.h"
#include "update/ParamFile.h"
#include "update/PayloadSearch.h"
#include "update/ProductLookup.h"
#include "update/UpdateWorkers.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What the update programs' parameter files will tell the first pass, read
// ahead without taking the files: the product codes they name and whether
// the copy pass places design files only. Searches with find.
bool PreviewParamFiles(const char* run, CFileFind& find, CandidateSet& candidates)
{
    bool designFilesOnly = false;
    for (bool found = FindFirstWithExtension(find, run, ".exe"); found;
         found = FindNextWithExtension(find, ".exe")) {
        CString path;
        if (!ParamFileOf((CString(run) + find.GetFileName()).c_str(), path)) continue;
        std::FILE* file = std::fopen(path.c_str(), "rt");
        if (!file) continue;
        UpdateJob job;
        int count = -1;
        std::unique_ptr<DeleteList> deleteList;
        ReadParamLines(file, job, {candidates, count, deleteList});
        std::fclose(file);
        designFilesOnly = designFilesOnly || job.bDesignFilesOnly;
    }
    return designFilesOnly;
}

// The view shows the share, and keeps the window alive, as while unpacking.
void ReportPatchProgress(unsigned percent, void* view)
{
    static_cast<CUpdateView*>(view)->ShowFileProgress(percent);
}

// Applies the patch at patch to the installed file into file, which is
// named name, with the view showing its progress, and logs the outcome.
PatchResult ApplyShown(CUpdateView& view, const char* patch, const char* installed, const char* file,
                       const char* name, PatchFindings& findings)
{
    char line[MAX_PATH + 16];
    ::wsprintfA(line, "Patching %s", name);
    view.ShowFileWork(line);
    const PatchResult result = ApplyPatchFile(patch, installed, file, &ReportPatchProgress, &view, &findings);
    view.ShowFileWork(nullptr);
    RunLog("patch %s (format %lu) for %s: %s", name, static_cast<unsigned long>(kPatchFormatVersion), installed,
           PatchResultText(result));
    if (result == PatchResult::Applied) ::DeleteFileA(patch);
    return result;
}

// Applies every patch that find finds in the patch folder patches to the
// installed file that the copy pass would replace with the file made.
// Returns 0 when all are applied; else the run's exit code: 1642 once every
// patch is tried when an installed file is missing or differs, each such
// file logged with what the patch wanted and what was found; 1620 or 1603 at
// once when a patch cannot be applied.
DWORD ApplyEach(CUpdateView& view, CFileFind& find, const char* run, const char* patches, bool designFilesOnly,
                CProductFolders& product)
{
    DWORD failure = 0;
    do {
        if (find.IsFolder()) continue;
        char file[MAX_PATH + 8], patch[MAX_PATH + 16], destination[UPDATE_PATH_SIZE];
        ::wsprintfA(file, "%s%s", run, find.GetFileName());
        ::wsprintfA(patch, "%s\\%s", patches, find.GetFileName());
        if (!PlannedDestination(file, designFilesOnly, product, destination)) destination[0] = '\0';
        PatchFindings findings;
        const PatchResult result = ApplyShown(view, patch, destination, file, find.GetFileName(), findings);
        if (result == PatchResult::Applied) continue;
        // An installed file that is missing or differs does not fit.
        char found[128];
        if (result == PatchResult::WrongOld)
            ::_snprintf(found, sizeof found, "%I64u bytes, SHA-256 %s", findings.oldSize,
                        Sha256Hex(findings.oldSha256).c_str());
        else if (result == PatchResult::ReadError && ::GetFileAttributesA(destination) == INVALID_FILE_ATTRIBUTES)
            std::strcpy(found, destination[0] ? "no such file" : "no place for it in the installed product");
        else
            return result == PatchResult::BadPatch ? ERROR_INSTALL_PACKAGE_INVALID : ERROR_INSTALL_FAILURE;
        failure = ERROR_PATCH_TARGET_NOT_FOUND;
        RunLog("patch %s (format %lu) wants %s: %I64u bytes, SHA-256 %s; found %s", find.GetFileName(),
               static_cast<unsigned long>(kPatchFormatVersion), destination[0] ? destination : "its installed file",
               findings.header.oldSize, Sha256Hex(findings.header.oldSha256).c_str(), found);
    } while (find.FindNext());
    return failure;
}

}  // namespace

// One round over the patch folder: each patch is applied into the run's
// folder, and the applier checks the installed file before it writes. Only
// when every installed file fits do the files made go on to the copy pass;
// either way nothing outside the run's folder has changed.
bool CUpdateStage::ApplyPatches(const char* folder)
{
    char run[MAX_PATH + 8], patches[MAX_PATH + 16], pattern[MAX_PATH + 16];
    const std::size_t length = std::strlen(folder);
    ::wsprintfA(run, length && folder[length - 1] == '\\' ? "%s" : "%s\\", folder);
    ::wsprintfA(patches, "%s%s", run, SFX_PATCH_FOLDER);
    ::wsprintfA(pattern, "%s\\*", patches);
    if (::GetFileAttributesA(patches) == INVALID_FILE_ATTRIBUTES) return true;  // no patches
    CFileFind find;
    CandidateSet candidates;
    const bool designFilesOnly = PreviewParamFiles(run, find, candidates);
    const CString host = FindHostProduct(candidates);
    // Without its product, nothing is patched: the run ends as one without it.
    if (host.empty() || !find.FindFirst(pattern)) return true;
    CProductFolders product(host.c_str());
    const DWORD failure = ApplyEach(m_view, find, run, patches, designFilesOnly, product);
    find.Close();
    if (failure) {
        Warn(failure == ERROR_PATCH_TARGET_NOT_FOUND
                 ? "This update does not fit the installed VELMORA Fabrimo: its files are not the ones the update "
                   "was made for. Nothing was changed. Install the full update instead."
                 : "Update was not Installed.",
             failure);
        return false;
    }
    ::RemoveDirectoryA(patches);
    return true;
}

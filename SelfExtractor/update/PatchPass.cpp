// The payload's patches: checked against the installed files before anything
// changes, then applied in the run's folder, where the files they make wait
// for the copy pass like any unpacked file.
#include "app/ExtractorDlg.h"

#include "archive/SfxFormat.h"
#include "framework/FileFind.h"
#include "framework/RunLog.h"
#include "patch/PatchApplier.h"
#include "patch/PatchFormat.h"
#include "update/FileRules.h"
#include "update/ParamFile.h"
#include "update/ProductLookup.h"
#include "update/UpdateWorkers.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What the update programs' parameter files will tell the first pass, read
// ahead without taking the files: the product codes they name and whether
// the copy pass places design files only.
bool PreviewParamFiles(const char* run, CandidateSet& candidates)
{
    bool designFilesOnly = false;
    char path[MAX_PATH + 8];
    CFileFind find;
    ::wsprintfA(path, "%s*.exe", run);
    for (bool found = find.FindFirst(path); found; found = find.FindNext()) {
        ::wsprintfA(path, "%s%s", run, find.GetFileName());
        ::lstrcpyA(std::strrchr(path, '.'), ".txt");
        std::FILE* file = std::fopen(path, "rt");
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

// A patch of the payload and the installed file it was made for.
struct PlannedPatch {
    char file[MAX_PATH + 8];                 // the file it makes, in the run's folder
    char patch[MAX_PATH + 8];                // the patch, in the patch folder
    char destination[UPDATE_PATH_SIZE] = {};  // the installed file; empty: none
    PatchHeader header;
};

// The header of the patch at path; false when it cannot be read or is no
// patch of a format this installer reads.
bool ReadPatchHeader(const char* path, PatchHeader& header)
{
    unsigned char bytes[kPatchHeaderSize];
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    const std::size_t read = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return ParsePatchHeader(bytes, read, header);
}

// The installed file's size and SHA-256 as "N bytes, SHA-256 HEX", or why
// there is none; true when they are what header wants.
bool CheckInstalled(const PlannedPatch& planned, char* found)
{
    Sha256Digest digest;
    uint64_t size = 0;
    if (!planned.destination[0]) {
        ::lstrcpyA(found, "no place for it in the installed product");
    } else if (::GetFileAttributesA(planned.destination) == INVALID_FILE_ATTRIBUTES) {
        ::lstrcpyA(found, "no such file");
    } else if (!Sha256OfFile(planned.destination, digest, size)) {
        ::lstrcpyA(found, "a file that cannot be read");
    } else {
        ::_snprintf(found, 128, "%I64u bytes, SHA-256 %s", size, Sha256Hex(digest).c_str());
        return size == planned.header.oldSize && digest == planned.header.oldSha256;
    }
    return false;
}

void ReportPatchProgress(unsigned percent, void* user)
{
    auto* dlg = static_cast<CExtractorDlg*>(user);
    dlg->m_progressFile.SetPos(static_cast<int>(percent));
    CExtractorDlg::ExtractCallback(0, dlg, nullptr);  // keeps the window alive
}

// The exit code of a patch that could not be applied: a damaged patch is a
// damaged payload; an installed file that changed since the check no longer
// fits; anything else fails the run.
DWORD PatchFailure(PatchResult result)
{
    switch (result) {
    case PatchResult::BadPatch:
        return ERROR_INSTALL_PACKAGE_INVALID;
    case PatchResult::WrongOld:
        return ERROR_PATCH_TARGET_NOT_FOUND;
    default:
        return ERROR_INSTALL_FAILURE;
    }
}

}  // namespace

// Two rounds over the patch folder: every patch is checked first, and only
// when all fit is any of them applied.
bool CExtractorDlg::ApplyPatches(const char* folder)
{
    const CString run = WithBackslash(folder);
    char patches[MAX_PATH + 16];
    ::wsprintfA(patches, "%s%s\\*", run.c_str(), SFX_PATCH_FOLDER);
    CFileFind find;
    if (!find.FindFirst(patches)) return true;
    CandidateSet candidates;
    const bool designFilesOnly = PreviewParamFiles(run.c_str(), candidates);
    const CString host = FindHostProduct(candidates);
    if (host.empty()) return true;  // nothing to patch: the run ends as one without its product
    CProductFolders product(host.c_str());

    bool fit = true;
    for (int round = 0; round < 2 && fit; ++round) {
        for (bool found = find.FindFirst(patches); found; found = find.FindNext()) {
            if (find.IsFolder()) continue;
            PlannedPatch planned;
            ::wsprintfA(planned.file, "%s%s", run.c_str(), find.GetFileName());
            ::lstrcpyA(planned.patch, patches);
            ::lstrcpyA(std::strrchr(planned.patch, '\\') + 1, find.GetFileName());
            if (!PlannedDestination(planned.file, designFilesOnly, product, planned.destination))
                planned.destination[0] = '\0';
            if (!ReadPatchHeader(planned.patch, planned.header)) {
                RunLog("patch %s: not a patch of a format this installer reads", find.GetFileName());
                Warn("Update was not Installed.", ERROR_INSTALL_PACKAGE_INVALID);
                return false;
            }
            if (round == 1) {
                if (!ApplyPatch(planned.patch, planned.destination, planned.file)) return false;
                continue;
            }
            char installed[160];
            if (CheckInstalled(planned, installed)) continue;
            fit = false;
            RunLog("patch %s (format %lu) wants %s: %I64u bytes, SHA-256 %s; found %s", find.GetFileName(),
                   static_cast<unsigned long>(kPatchFormatVersion),
                   planned.destination[0] ? planned.destination : "its installed file", planned.header.oldSize,
                   Sha256Hex(planned.header.oldSha256).c_str(), installed);
        }
    }
    if (!fit) {
        Warn("This update does not fit the installed VELMORA Fabrimo: its files are not the ones the update was "
             "made for. Nothing was changed. Install the full update instead.",
             ERROR_PATCH_TARGET_NOT_FOUND);
        return false;
    }
    find.Close();
    ::RemoveDirectoryA(CString(run + SFX_PATCH_FOLDER).c_str());
    return true;
}

bool CExtractorDlg::ApplyPatch(const char* patch, const char* installed, const char* file)
{
    const char* name = std::strrchr(file, '\\') + 1;
    m_strCurrentFile = CString("Patching ") + name;
    UpdateData(false);
    m_progressFile.SetPos(0);
    m_progressFile.ShowWindow(SW_SHOW);
    const PatchResult result = ApplyPatchFile(patch, installed, file, &ReportPatchProgress, this);
    m_progressFile.ShowWindow(SW_HIDE);
    m_strCurrentFile.clear();
    UpdateData(false);
    RunLog("patch %s (format %lu) for %s: %s", name, static_cast<unsigned long>(kPatchFormatVersion), installed,
           PatchResultText(result));
    if (result != PatchResult::Applied) {
        Warn("Update was not Installed.", PatchFailure(result));
        return false;
    }
    ::DeleteFileA(patch);
    return true;
}

// A patch installer's release, checked file by file against the installed
// product before anything changes, and its patches applied into the run's
// folder, where the files they make wait for the copy pass like any
// unpacked file.
#include "UpdateStage.h"

#include "archive/EntryName.h"
#include "archive/SfxFormat.h"
#include "framework/FileFind.h"
#include "framework/RunLog.h"
#include "patch/PatchSet.h"
#include "update/FileRules.h"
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

// The product's file at path (none when path is empty): missing, or its size
// and SHA-256, read sharing reads and writes with any program that holds it
// (the patches' checks refuse bytes that change meanwhile). False when it is
// there but cannot be read.
bool ReadInstalled(const char* path, InstalledContent& installed)
{
    installed = InstalledContent();
    if (!path[0] || ::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return true;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::sequential)) return false;
    CSha256 hash;
    unsigned char piece[4096];
    for (unsigned read; (read = file.Read(piece, sizeof piece)) != 0; installed.size += read) hash.Update(piece, read);
    installed.present = true;
    return !file.GetError() && hash.Final(installed.sha256);
}

// One check of the release against the product in the copy pass's mode
// that the parameter files tell ahead, and the work it then asks for in the
// run's folder run (with its backslash): the files that the product already
// holds leave the run's folder, so that the copy pass writes nothing for
// them, and the chains of patches make the others there. Files are made as
// they are decided: if a later one does not fit, they go with the run's
// folder and nothing outside it has changed.
class CReleasePass {
public:
    CReleasePass(CUpdateView& view, const char* run, ReleaseCheck& check, CProductFolders& product)
        : m_view(view), m_run(run), m_check(check), m_product(product)
    {
        for (const ManifestFile& file : check.manifest.files) m_names.push_back(file.name);
    }

    // Decides every file, logging each decision. 0 when the release fits;
    // 1642 once every file is decided when one does not; 1620 or 1603 at once.
    DWORD Check()
    {
        DWORD failure = 0;
        for (std::size_t index = 0; index < m_names.size(); ++index) {
            const DWORD result = CheckFile(index);
            if (result != 0 && result != ERROR_PATCH_TARGET_NOT_FOUND) return result;
            if (!failure) failure = result;
        }
        return failure;
    }

private:
    DWORD CheckFile(std::size_t index)
    {
        const ManifestFile& file = m_check.manifest.files[index];
        const char* name = file.name.c_str();
        char whole[UPDATE_PATH_SIZE + MAX_PATH], patch[UPDATE_PATH_SIZE + MAX_PATH + 16];
        ::wsprintfA(whole, "%s%s", m_run, name);
        ::wsprintfA(patch, "%s%s\\%s", m_run, SFX_PATCH_FOLDER, name);
        PatchSet set;
        CFile entry;
        // A name with a folder in it would reach outside the run's folder.
        const bool plain = IsPlainFileName(file.name) && std::strlen(whole) < UPDATE_PATH_SIZE;
        const bool patched = plain && entry.Open(patch, CFile::modeRead | CFile::shareDenyWrite);
        const PatchResult read = patched ? ReadPatchSet(entry, set) : PatchResult::Applied;
        if (read == PatchResult::ReadError) return ERROR_INSTALL_FAILURE;
        // The installer runs or reads some files itself: none is ever made by
        // a patch, whose result would run as an update program.
        const bool consumed = m_check.consumed[index] = IsConsumedByInstaller(name, m_names);
        if (!plain || read != PatchResult::Applied || file.patchCount != (patched ? set.count : 0) ||
            (consumed && patched)) {
            RunLog("the patches of %s do not match the release manifest: the archive is damaged", name);
            return ERROR_INSTALL_PACKAGE_INVALID;
        }
        char destination[UPDATE_PATH_SIZE] = {};
        const bool placed = IsPlacedByCopyPass(name, m_names, m_check.mode);
        if (placed && !PlannedDestination(whole, m_check.mode == CopyPassMode::DesignFilesOnly, m_product, destination))
            destination[0] = '\0';
        InstalledContent installed;
        if (!ReadInstalled(destination, installed)) {
            RunLog("%s cannot be read", destination);
            return ERROR_INSTALL_FAILURE;
        }
        const bool storedWhole = ::GetFileAttributesA(whole) != INVALID_FILE_ATTRIBUTES;
        const FitDecision decision = DecideFileFit(file, placed, storedWhole, patched ? &set : nullptr, installed);
        m_check.fit[index] = decision.fit;
        if (decision.fit == FileFit::Current) ::DeleteFileA(whole);  // the copy pass writes nothing for it
        if (decision.fit == FileFit::Patched) return ApplyChain(file, entry, set, decision, destination, whole);
        if (decision.fit != FileFit::DoesNotFit) return 0;
        LogMisfit(file, destination, installed);
        return ERROR_PATCH_TARGET_NOT_FOUND;
    }

    // What a file that does not fit wanted at destination, and what is there.
    void LogMisfit(const ManifestFile& file, const char* destination, const InstalledContent& installed)
    {
        char found[128];
        if (installed.present)
            ::_snprintf(found, sizeof found, "%I64u bytes, SHA-256 %s", installed.size,
                        Sha256Hex(installed.sha256).c_str());
        else
            std::strcpy(found, destination[0] ? "no such file" : "no place for it in the installed product");
        RunLog("%s does not fit %s: wants %I64u bytes, SHA-256 %s (release %s); found %s", file.name.c_str(),
               destination[0] ? destination : "the installed product", file.size, Sha256Hex(file.sha256).c_str(),
               m_check.manifest.release.c_str(), found);
    }

    // Applies the chain of patches that decision found from the installed
    // file to the file made, with the view showing the progress, and logs
    // the chain and its outcome. 0, or 1620 for a damaged patch, 1603 for
    // any other failure.
    DWORD ApplyChain(const ManifestFile& file, CFile& entry, const PatchSet& set, const FitDecision& decision,
                     const char* installed, const char* made)
    {
        const ReleaseManifest& manifest = m_check.manifest;
        const char* name = file.name.c_str();
        uint32_t through = 0;  // the releases that the chain goes through
        for (int step = 1; step < decision.steps; ++step) through |= file.patchBases[decision.chain[step]];
        m_check.patchedFrom |= decision.from;
        char line[MAX_PATH + 16];
        ::wsprintfA(line, "Patching %s", name);
        m_view.ShowFileWork(line);
        const PatchResult result = ApplyPatchChain(entry, set, decision.chain, decision.steps, installed, made,
                                                   &ReportPatchProgress, &m_view);
        m_view.ShowFileWork(nullptr);
        RunLog("%s made from %s of release %s%s%s: %s", name, installed, manifest.BaseNames(decision.from).c_str(),
               through ? " through " : "", manifest.BaseNames(through).c_str(), PatchResultText(result));
        if (result == PatchResult::Applied) return 0;
        return result == PatchResult::BadPatch ? ERROR_INSTALL_PACKAGE_INVALID : ERROR_INSTALL_FAILURE;
    }

    CUpdateView& m_view;
    const char* m_run;
    ReleaseCheck& m_check;
    CProductFolders& m_product;
    CArray<CString> m_names;  // the release's files
};

}  // namespace

// The whole release is decided before anything is made: only when every file
// fits do the files made go on to the copy pass; either way nothing outside
// the run's folder has changed.
bool CUpdateStage::ApplyPatches(const char* folder)
{
    char run[MAX_PATH + 8], manifest[MAX_PATH + 32];
    const std::size_t length = std::strlen(folder);
    ::wsprintfA(run, length && folder[length - 1] == '\\' ? "%s" : "%s\\", folder);
    ::wsprintfA(manifest, "%s%s", run, SFX_PATCH_FOLDER);
    if (::GetFileAttributesA(manifest) == INVALID_FILE_ATTRIBUTES) return true;  // a full installer
    AppendText(manifest, sizeof manifest, "\\");
    AppendText(manifest, sizeof manifest, kManifestName);
    m_pRelease.reset(new ReleaseCheck);
    ReleaseCheck& check = *m_pRelease;
    DWORD failure = ERROR_INSTALL_PACKAGE_INVALID;
    if (!ReadManifestFile(manifest, check.manifest)) {
        RunLog("no release manifest %s: the archive is damaged", manifest);
    } else {
        RunLog("the update makes release %s from release %s", check.manifest.release.c_str(),
               check.manifest.BaseNames(UINT32_MAX).c_str());
        CFileFind find;
        CandidateSet candidates;
        if (PreviewParamFiles(run, find, candidates)) check.mode = CopyPassMode::DesignFilesOnly;
        find.Close();
        const CString host = FindHostProduct(candidates);
        // Without its product, nothing is patched: the run ends as one without it.
        if (host.empty()) {
            m_pRelease.reset();
            return true;
        }
        CProductFolders product(host.c_str());
        failure = CReleasePass(m_view, run, check, product).Check();
    }
    if (failure == ERROR_PATCH_TARGET_NOT_FOUND) {
        WarnDoesNotFit();
    } else if (failure) {
        m_pRelease.reset();  // a damaged archive or a failure: no release to tell of
        Warn("Update was not Installed.", failure);
    }
    return !failure;
}

void CUpdateStage::WarnDoesNotFit()
{
    Warn("This update does not fit the installed VELMORA Fabrimo: its files are not the ones the update was made "
         "for. Nothing was changed. Install the full update instead.",
         ERROR_PATCH_TARGET_NOT_FOUND);
}

bool CUpdateStage::ReleaseFitsCopyPass()
{
    if (!m_pRelease || m_state.m_bSkipCopy ||
        m_state.m_bDesignFilesOnly == (m_pRelease->mode == CopyPassMode::DesignFilesOnly))
        return true;
    RunLog("?C was turned off: the release was checked for design files only");
    WarnDoesNotFit();
    return false;
}

void CUpdateStage::LogReleaseSummary() const
{
    if (!m_pRelease) return;
    const ReleaseCheck& check = *m_pRelease;
    const ReleaseManifest& manifest = check.manifest;
    // Files made or stored whole are in the product only when the copy pass
    // ran and its changes stay; what the installer consumes is no file of
    // the product.
    const bool placed = check.copied && !m_state.MustUndo();
    enum { kKept = 5 };
    unsigned count[6] = {};  // by FileFit, then the files kept by the version test
    for (std::size_t index = 0; index < manifest.files.size(); ++index) {
        int fit = static_cast<int>(check.fit[index]);
        if (fit == static_cast<int>(FileFit::Patched) || fit == static_cast<int>(FileFit::Whole))
            fit = !placed ? static_cast<int>(FileFit::NotPlaced) : check.keptNewer[index] ? kKept : fit;
        if (!check.consumed[index]) ++count[fit];
    }
    const char* release = manifest.release.c_str();
    if (const unsigned misfits = count[static_cast<int>(FileFit::DoesNotFit)]) {
        RunLog("release %s does not fit: %u of its %u files do not fit", release, misfits,
               static_cast<unsigned>(manifest.files.size()));
        return;
    }
    const bool holds = count[static_cast<int>(FileFit::NotPlaced)] == 0 && count[kKept] == 0;
    const uint32_t from = check.patchedFrom;
    RunLog("release %s: %u patched%s%s%s, %u already current, %u placed whole, %u kept by the version test, "
           "%u not placed%s%s",
           release, count[static_cast<int>(FileFit::Patched)], from ? " (from " : "", manifest.BaseNames(from).c_str(),
           from ? ")" : "",
           count[static_cast<int>(FileFit::Current)], count[static_cast<int>(FileFit::Whole)], count[kKept],
           count[static_cast<int>(FileFit::NotPlaced)], holds ? "; the installed product now holds release " : "",
           holds ? release : "");
}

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

bool IsSameDecision(const FitDecision& a, const FitDecision& b)
{
    return a.fit == b.fit && a.steps == b.steps && std::memcmp(a.chain, b.chain, sizeof a.chain) == 0;
}

// One check of the release against the product, and the work it then asks
// for in the run's folder run (with its backslash).
class CReleasePass {
public:
    CReleasePass(CUpdateView& view, const char* run, ReleaseCheck& check, CProductFolders& product)
        : m_view(view), m_run(run), m_check(check), m_product(product)
    {
        for (const ManifestFile& file : check.manifest.files) m_names.push_back(file.name);
    }

    // Decides every file in the told mode and, when that places language and
    // design files only, with every file placed too, logging each decision
    // of the told mode and every misfit. 0 when the release fits; 1642 once
    // every file is decided when one does not; 1620 or 1603 at once.
    DWORD Check()
    {
        if (!EveryPatchHasARecord()) return ERROR_INSTALL_PACKAGE_INVALID;
        DWORD failure = 0;
        for (std::size_t index = 0; index < m_names.size(); ++index) {
            const DWORD result = CheckFile(index);
            if (result != 0 && result != ERROR_PATCH_TARGET_NOT_FOUND) return result;
            if (!failure) failure = result;
        }
        return failure;
    }

    // Removes the new files that the product already holds from the run's
    // folder and applies the chains of patches into it. 0, or 1620 for a
    // damaged patch, 1603 for any other failure.
    DWORD Apply()
    {
        for (std::size_t index = 0; index < m_names.size(); ++index) {
            const char* name = m_names[index].c_str();
            // A file that the told mode leaves alone is made for every file's
            // mode, which the copy pass takes when the programs turn the other off.
            CopyPassMode mode = m_check.mode;
            if (m_check.decision[static_cast<int>(mode)][index].fit == FileFit::NotPlaced)
                mode = CopyPassMode::AllFiles;
            const FitDecision& decision = m_check.decision[static_cast<int>(mode)][index];
            char made[UPDATE_PATH_SIZE + MAX_PATH], installed[UPDATE_PATH_SIZE];
            ::wsprintfA(made, "%s%s", m_run, name);
            if (decision.fit == FileFit::Current) ::DeleteFileA(made);
            if (decision.fit != FileFit::Patched) continue;
            Destination(made, mode, installed);
            const DWORD failure = ApplyChain(name, installed, made, decision);
            if (failure) return failure;
        }
        return 0;
    }

private:
    // Every patch entry of the patch folder has a record in the manifest.
    bool EveryPatchHasARecord()
    {
        char pattern[MAX_PATH + 16];
        ::wsprintfA(pattern, "%s%s\\*", m_run, SFX_PATCH_FOLDER);
        CFileFind find;
        for (bool found = find.FindFirst(pattern); found; found = find.FindNext()) {
            const char* name = find.GetFileName();
            if (find.IsFolder() || IsSameFileName(name, kManifestName) || FindReleaseFile(m_check.manifest, name))
                continue;
            LogDamaged(name);
            return false;
        }
        return true;
    }

    static void LogDamaged(const char* name)
    {
        RunLog("the patches of %s do not match the release manifest: the archive is damaged", name);
    }

    // Opens the patch entry of the file name into entry and reads its
    // patches into set, with the outcome in read; false when there is none.
    bool OpenPatches(const char* name, CFile& entry, PatchSet& set, PatchResult& read)
    {
        char patch[UPDATE_PATH_SIZE + MAX_PATH + 16];
        ::wsprintfA(patch, "%s%s\\%s", m_run, SFX_PATCH_FOLDER, name);
        if (!entry.Open(patch, CFile::modeRead | CFile::shareDenyWrite)) return false;
        read = ReadPatchSet(entry, set);
        return true;
    }

    // Where the copy pass in mode places the unpacked file at path, into
    // destination (UPDATE_PATH_SIZE); empty when nowhere.
    void Destination(const char* path, CopyPassMode mode, char* destination)
    {
        if (std::strlen(path) >= UPDATE_PATH_SIZE ||
            !PlannedDestination(path, mode == CopyPassMode::DesignFilesOnly, m_product, destination))
            destination[0] = '\0';
    }

    DWORD CheckFile(std::size_t index)
    {
        const ManifestFile& file = m_check.manifest.files[index];
        const char* name = file.name.c_str();
        char whole[UPDATE_PATH_SIZE + MAX_PATH];
        ::wsprintfA(whole, "%s%s", m_run, name);
        PatchSet set;
        CFile entry;
        PatchResult read = PatchResult::Applied;
        // A name with a folder in it would reach outside the run's folder.
        const bool plain = IsPlainFileName(file.name);
        const bool patched = plain && OpenPatches(name, entry, set, read);
        if (read == PatchResult::ReadError) return ERROR_INSTALL_FAILURE;
        if (!plain || read != PatchResult::Applied || file.patchCount != (patched ? set.count : 0)) {
            LogDamaged(name);
            return ERROR_INSTALL_PACKAGE_INVALID;
        }
        const bool storedWhole = ::GetFileAttributesA(whole) != INVALID_FILE_ATTRIBUTES;
        // Every file's mode first, then the told one when it is the other.
        for (int mode = 0; mode <= static_cast<int>(m_check.mode); ++mode) {
            char destination[UPDATE_PATH_SIZE] = {};
            InstalledContent installed;
            const bool placed = IsPlacedByCopyPass(name, m_names, static_cast<CopyPassMode>(mode));
            if (placed) Destination(whole, static_cast<CopyPassMode>(mode), destination);
            if (!ReadInstalled(destination, installed)) {
                RunLog("%s cannot be read", destination);
                return ERROR_INSTALL_FAILURE;
            }
            FitDecision& decision = m_check.decision[mode][index];
            decision = DecideFileFit(file, placed, storedWhole, patched ? &set : nullptr, installed);
            const bool told = mode == static_cast<int>(m_check.mode);
            if (told || decision.fit == FileFit::DoesNotFit)
                LogDecision(file, decision, destination, installed, told ? "" : " if the copy pass places every file");
        }
        const FitDecision& every = m_check.decision[0][index];
        const FitDecision& told = m_check.decision[static_cast<int>(m_check.mode)][index];
        if (every.fit == FileFit::DoesNotFit || (told.fit != FileFit::NotPlaced && !IsSameDecision(told, every)))
            m_check.fitsAllFiles = false;
        return told.fit == FileFit::DoesNotFit ? ERROR_PATCH_TARGET_NOT_FOUND : 0;
    }

    // One line for the file's decision: what the product holds where the
    // copy pass places it (destination), and for a misfit what was wanted.
    void LogDecision(const ManifestFile& file, const FitDecision& decision, const char* destination,
                     const InstalledContent& installed, const char* note)
    {
        const ReleaseManifest& manifest = m_check.manifest;
        const char* name = file.name.c_str();
        // Patched: the releases it goes through; DoesNotFit: those its patches start from.
        uint32_t bases = 0;
        for (int step = 1; step < decision.steps; ++step) bases |= file.patchBases[decision.chain[step]];
        if (decision.fit == FileFit::DoesNotFit)
            for (unsigned patch = 0; patch < file.patchCount; ++patch) bases |= file.patchBases[patch];
        const CString others = manifest.BaseNames(bases);
        if (decision.fit == FileFit::Patched) {
            RunLog("%s: patch from release %s%s%s for %s", name, manifest.BaseNames(decision.from).c_str(),
                   bases ? " through " : "", others.c_str(), destination);
            return;
        }
        if (decision.fit != FileFit::DoesNotFit) {
            static const char* const kDecisions[] = {"already the new file at ", "", "stored whole",
                                                     "not placed by the copy pass"};
            RunLog("%s: %s%s", name, kDecisions[static_cast<int>(decision.fit)],
                   decision.fit == FileFit::Current ? destination : "");
            return;
        }
        char found[128];
        if (installed.present)
            ::_snprintf(found, sizeof found, "%I64u bytes, SHA-256 %s", installed.size,
                        Sha256Hex(installed.sha256).c_str());
        else
            std::strcpy(found, destination[0] ? "no such file" : "no place for it in the installed product");
        RunLog("%s does not fit %s%s: wants %I64u bytes, SHA-256 %s (release %s)%s%s; found %s", name,
               destination[0] ? destination : "the installed product", note, file.size,
               Sha256Hex(file.sha256).c_str(), manifest.release.c_str(), bases ? " or the file of release " : "",
               others.c_str(), found);
    }

    // Applies the file's chain of patches from the installed file to the
    // file made, with the view showing the progress, and logs the outcome.
    DWORD ApplyChain(const char* name, const char* installed, const char* made, const FitDecision& decision)
    {
        CFile entry;
        PatchSet set;
        PatchResult result = PatchResult::ReadError;
        OpenPatches(name, entry, set, result);
        if (result == PatchResult::Applied) {
            char line[MAX_PATH + 16];
            ::wsprintfA(line, "Patching %s", name);
            m_view.ShowFileWork(line);
            result = ApplyPatchChain(entry, set, decision.chain, decision.steps, installed, made,
                                     &ReportPatchProgress, &m_view);
            m_view.ShowFileWork(nullptr);
        }
        RunLog("%s made from %s: %s", name, installed, PatchResultText(result));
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
    char run[MAX_PATH + 8], patches[MAX_PATH + 16], manifest[MAX_PATH + 32];
    const std::size_t length = std::strlen(folder);
    ::wsprintfA(run, length && folder[length - 1] == '\\' ? "%s" : "%s\\", folder);
    ::wsprintfA(patches, "%s%s", run, SFX_PATCH_FOLDER);
    if (::GetFileAttributesA(patches) == INVALID_FILE_ATTRIBUTES) return true;  // a full installer
    ::wsprintfA(manifest, "%s\\%s", patches, kManifestName);
    std::unique_ptr<ReleaseCheck> check(new ReleaseCheck);
    if (!ReadManifestFile(manifest, check->manifest)) {
        RunLog("the release manifest %s is missing or damaged: the archive is damaged", manifest);
        Warn("Update was not Installed.", ERROR_INSTALL_PACKAGE_INVALID);
        return false;
    }
    RunLog("the update makes release %s from release %s", check->manifest.release.c_str(),
           check->manifest.BaseNames(UINT32_MAX).c_str());
    CFileFind find;
    CandidateSet candidates;
    if (PreviewParamFiles(run, find, candidates)) check->mode = CopyPassMode::DesignFilesOnly;
    find.Close();
    const CString host = FindHostProduct(candidates);
    // Without its product, nothing is patched: the run ends as one without it.
    if (host.empty()) return true;
    CProductFolders product(host.c_str());
    CReleasePass pass(m_view, run, *check, product);
    DWORD failure = pass.Check();
    if (!failure) failure = pass.Apply();
    if (!failure || failure == ERROR_PATCH_TARGET_NOT_FOUND) m_pRelease = std::move(check);
    if (failure == ERROR_PATCH_TARGET_NOT_FOUND)
        WarnDoesNotFit();
    else if (failure)
        Warn("Update was not Installed.", failure);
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
    if (!m_pRelease || m_state.m_bSkipCopy || m_state.m_bDesignFilesOnly) return true;
    m_pRelease->mode = CopyPassMode::AllFiles;
    if (m_pRelease->fitsAllFiles) return true;
    RunLog("the update programs turned ?C off, and with every file placed the update does not fit");
    WarnDoesNotFit();
    return false;
}

void CUpdateStage::LogReleaseSummary() const
{
    if (!m_pRelease) return;
    const ReleaseCheck& check = *m_pRelease;
    const ReleaseManifest& manifest = check.manifest;
    // Files made or stored whole are in the product only when the copy pass
    // ran and its changes stay.
    const bool placed = check.copied && !m_state.MustUndo();
    unsigned count[5] = {}, kept = 0;  // by FileFit
    uint32_t from = 0;
    for (std::size_t index = 0; index < manifest.files.size(); ++index) {
        const FitDecision& decision = check.Decision(index);
        FileFit fit = decision.fit;
        if (fit == FileFit::Patched || fit == FileFit::Whole) {
            if (!placed) {
                fit = FileFit::NotPlaced;
            } else if (check.keptNewer[index]) {
                ++kept;
                continue;
            }
        }
        if (fit == FileFit::Patched) from |= decision.from;
        ++count[static_cast<int>(fit)];
    }
    const char* release = manifest.release.c_str();
    if (count[static_cast<int>(FileFit::DoesNotFit)]) {
        RunLog("release %s does not fit: %u of its %u files do not fit", release,
               count[static_cast<int>(FileFit::DoesNotFit)], static_cast<unsigned>(manifest.files.size()));
        return;
    }
    const bool holds = count[static_cast<int>(FileFit::NotPlaced)] == 0 && kept == 0;
    RunLog("release %s: %u patched%s%s%s, %u already current, %u placed whole, %u kept by the version test, "
           "%u not placed%s%s",
           release, count[static_cast<int>(FileFit::Patched)], from ? " (from " : "",
           manifest.BaseNames(from).c_str(), from ? ")" : "", count[static_cast<int>(FileFit::Current)],
           count[static_cast<int>(FileFit::Whole)], kept, count[static_cast<int>(FileFit::NotPlaced)],
           holds ? "; the installed product now holds release " : "", holds ? release : "");
}

#include "ReleaseFit.h"

#include "archive/EntryName.h"
#include "update/FileRules.h"
#include "update/UpdateJob.h"

#include <cstring>

const ManifestFile* FindReleaseFile(const ReleaseManifest& manifest, const char* name)
{
    for (const ManifestFile& file : manifest.files)
        if (IsSameFileName(file.name.c_str(), name)) return &file;
    return nullptr;
}

bool IsPlacedByCopyPass(const char* name, const CArray<CString>& names, CopyPassMode mode)
{
    if (IsConsumedByInstaller(name, names) || std::strlen(name) >= UPDATE_PATH_SIZE) return false;
    char folded[UPDATE_PATH_SIZE];
    std::strcpy(folded, name);
    CopyDestination destination;
    return FindCopyDestination(folded, mode, destination) && destination.component != nullptr;
}

FitDecision DecideFileFit(const ManifestFile& file, bool placed, bool storedWhole, const PatchSet* patches,
                          const InstalledContent& installed)
{
    FitDecision decision;
    if (!placed) {
        decision.fit = FileFit::NotPlaced;
    } else if (installed.present && installed.size == file.size && installed.sha256 == file.sha256) {
        decision.fit = FileFit::Current;
    } else if (storedWhole) {
        decision.fit = FileFit::Whole;
    } else if (patches && installed.present) {
        const int steps =
            FindPatchChain(*patches, installed.size, installed.sha256, file.size, file.sha256, decision.chain);
        if (steps > 0) {
            decision.fit = FileFit::Patched;
            decision.steps = steps;
            decision.from = file.patchBases[decision.chain[0]];
        }
    }
    return decision;
}

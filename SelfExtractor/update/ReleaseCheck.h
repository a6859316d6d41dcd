// What the patch pass found of a patch installer's release in the installed
// product (update/PatchPass.cpp), kept to the run's end for the check before
// the copy pass and the log's summary: the manifest and, for each of its
// files, the decision in the copy pass's mode that the parameter files tell
// ahead and, when that mode places language and design files only, also the
// decision with every file placed, which is what the copy pass does when the
// update programs turn that mode off.
#pragma once

#include "update/ReleaseFit.h"

struct ReleaseCheck {
    ReleaseManifest manifest;
    CopyPassMode mode = CopyPassMode::AllFiles;  // told ahead; once the programs have run, the copy pass's
    FitDecision decision[2][256];                // [CopyPassMode][file], in the manifest's order
    bool fitsAllFiles = true;                    // the release also fits with every file placed
    bool keptNewer[256] = {};                    // the copy pass's version test kept the installed file
    bool copied = false;                         // the copy pass ran

    // The decision for file in the current mode.
    const FitDecision& Decision(std::size_t file) const { return decision[static_cast<int>(mode)][file]; }
    // The copy pass's version test kept the installed file of the payload
    // file name.
    void NoteKept(const char* name)
    {
        if (const ManifestFile* file = FindReleaseFile(manifest, name)) keptNewer[file - manifest.files.begin()] = true;
    }
};

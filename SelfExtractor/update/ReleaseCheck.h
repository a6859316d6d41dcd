// What the patch pass found of a patch installer's release in the installed
// product (update/PatchPass.cpp), kept to the run's end for the check before
// the copy pass and the log's summary: the manifest, the copy pass's mode
// that the parameter files told ahead, and each file's decision in it.
#pragma once

#include "update/ReleaseFit.h"

struct ReleaseCheck {
    ReleaseManifest manifest;
    CopyPassMode mode = CopyPassMode::AllFiles;  // told ahead by the parameter files
    FileFit fit[256] = {};                       // per file, in the manifest's order
    uint32_t patchedFrom = 0;                    // the releases that patched files start from
    bool consumed[256] = {};                     // the installer runs or reads the file itself
    bool keptNewer[256] = {};                    // the copy pass's version test kept the installed file
    bool copied = false;                         // the copy pass ran

    // The copy pass's version test kept the installed file of the payload
    // file name.
    void NoteKept(const char* name)
    {
        if (const ManifestFile* file = FindReleaseFile(manifest, name)) keptNewer[file - manifest.files.begin()] = true;
    }
};

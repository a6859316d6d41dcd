// The entries of a patch installer, which `create --base` makes: the bases
// opened and checked, every FILE planned against them (PatchPlan.h) and
// added as planned, and the release manifest after them. Notes on stderr say
// what was stored of each file.
#pragma once

#include "BaseRelease.h"
#include "PatchPlan.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSelfExtractor;
struct CreateOptions;

// The release's name: --release, or OUT's file name without a final ".exe".
std::string ReleaseName(const CreateOptions& options);

// Refuses, before anything is read, what a patch installer cannot record: a
// release name or FILE name outside 1 to 255 bytes, a FILE of the manifest's
// own name, more FILEs than the directory holds beside the manifest, more
// bases than an entry holds patches, two bases of one name. EXIT_OK, or
// EXIT_USAGE after a complaint.
int CheckPatchRelease(const CreateOptions& options);

class PatchRelease {
public:
    // Opens the bases (refusing a patch installer and a base that holds no
    // FILE by name), plans the files and adds their entries and the
    // manifest to builder, adding the bytes they hold to totalBytes. EXIT_OK,
    // or the exit status after a complaint. The files added live as long as
    // the object.
    int Add(CSelfExtractor& builder, const CreateOptions& options, int64_t& totalBytes);

private:
    int OpenBases(const CreateOptions& options);
    int AddPlannedFiles(CSelfExtractor& builder, int64_t& totalBytes) const;
    int AddManifest(CSelfExtractor& builder, const CreateOptions& options, int64_t& totalBytes) const;
    // The names of the bases in set, separated by ", ".
    std::string BaseNames(uint32_t set) const;
    void NotePlan(const PlannedFile& file) const;

    std::vector<std::unique_ptr<BaseRelease>> m_bases;
    PatchPlan m_plan;
};

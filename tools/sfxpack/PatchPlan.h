// What `create --base OLD...` stores for each FILE: the file whole, a patch
// entry that makes it from every content the bases hold of it, or nothing
// when every base holds its bytes.
//
// A file's distinct old contents (told apart by SHA-256) each take one patch,
// straight to the new file or to another content that goes on from there:
// the set of least packed size of all candidate patches (PatchChoice.h).
// Each old content's suffixes are sorted once for all the patches that start
// from it, and the contents are read from their files when needed, so that
// memory stays near what one patch takes. Files are planned on several
// threads into a temporary folder; every content is then taken through its
// chain of patches by the installer's own ApplyPatchChain and compared with
// the new file byte for byte before the entry may be stored.
#pragma once

#include "FileDigest.h"
#include "framework/Array.h"
#include "framework/String.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class BaseRelease;

// One patch of a planned entry, which starts from one old content.
struct PlannedPatch {
    uint32_t bases = 0;    // the bases (bit b: base b) that hold the content it starts from
    int to = -1;           // the patch of the entry whose content it makes; -1: the new file
    uint64_t packed = 0;   // its packed size
};

struct PlannedFile {
    enum class Kind { Whole, Patch, Unchanged };
    std::string source;        // the FILE as given
    std::string name;          // its name in the installer
    Kind kind = Kind::Whole;
    FileDigest digest;         // the FILE's size and SHA-256
    std::vector<PlannedPatch> patches;  // Kind::Patch: the entry's patches, in its order
    std::string entry;         // Kind::Patch: the entry's temporary file
    uint64_t patchStream = 0;  // Kind::Patch, and patches not taken: their packed size; 0: none made
    uint64_t wholeStream = 0;  // the same for the whole file, when patches were made
    // Kind::Whole, why (when none of these: the patches would not be smaller):
    bool consumed = false;     // the installer runs or reads the file itself
    std::string lacking;       // a base that has no file of the name
    uint64_t oldTooLarge = 0;  // an old file's size, when the installer cannot patch one so large
    std::string failure;       // why the file could not be planned; empty when it was
    int failureStatus = 0;     // the exit status that failure gives
};

class PatchPlan {
public:
    // Removes the temporary folder with the patches.
    ~PatchPlan();

    // Plans every file of files against bases (at most kMaxEntryPatches) on
    // up to jobs threads, the packed sizes compared at zlib's level. EXIT_OK,
    // or the exit status after a complaint: a file that cannot be read
    // (EXIT_UNREADABLE), a patch that does not give its new file back
    // (EXIT_ENTRY_FAILED: a fault of this program; nothing may be written).
    // The same inputs give the same plan for any jobs. Throws std::bad_alloc
    // when memory runs out and std::system_error when a thread cannot start.
    int Make(const std::vector<std::string>& files, const std::vector<std::unique_ptr<BaseRelease>>& bases,
             unsigned jobs, int level);

    const std::vector<PlannedFile>& Files() const { return m_files; }
    // The temporary folder that lives as long as the plan.
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    struct Content;
    struct Candidate;

    // Plans file, one of the FILEs named names.
    void Plan(PlannedFile& file, const CArray<CString>& names, int level) const;
    // The distinct old contents of file, none of them the new one; false
    // when the file is to be stored whole (or failed).
    bool FindContents(PlannedFile& file, std::vector<Content>& contents) const;
    // Every patch from one content to another or to the new file, in a fixed
    // order, written into the folder; those not smaller than the whole file
    // are left out.
    bool MakeCandidates(PlannedFile& file, const std::vector<Content>& contents, int level,
                        std::vector<Candidate>& candidates) const;
    // Puts the chosen patches into the file's entry and takes every content
    // through its chain by the installer's applier.
    void MakeEntry(PlannedFile& file, const std::vector<Content>& contents, const std::vector<Candidate>& chosen,
                   int level) const;
    bool CheckEntry(PlannedFile& file, const std::vector<Content>& contents) const;
    std::string TemporaryPath(const PlannedFile& file, const std::string& suffix) const;

    std::filesystem::path m_folder;  // the temporary folder of the patches
    const std::vector<std::unique_ptr<BaseRelease>>* m_bases = nullptr;
    std::vector<PlannedFile> m_files;
};

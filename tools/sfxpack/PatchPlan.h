// What `create --base OLD` stores for each FILE: the file whole, a patch
// from OLD's file of the same name, or nothing when that file has the same
// bytes. Patches are made on several threads into a temporary folder, and
// each is applied to its old file by the installer's own applier and
// compared with the new file byte for byte before it may be stored.
#pragma once

#include "FileDigest.h"
#include "framework/Array.h"
#include "framework/String.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class BaseRelease;

struct PlannedFile {
    enum class Kind { Whole, Patch, Unchanged };
    std::string source;        // the FILE as given
    std::string name;          // its name in the installer
    Kind kind = Kind::Whole;
    FileDigest digest;         // the FILE's size and SHA-256
    std::string patch;         // Kind::Patch: the patch's temporary file
    uint64_t patchStream = 0;  // Kind::Patch and patches not taken: the patch's packed size
    uint64_t wholeStream = 0;  // the same for the whole file
    uint64_t oldTooLarge = 0;  // Kind::Whole: the old file's size, when the installer cannot patch one so large
    std::string failure;       // why the file could not be planned; empty when it was
    int failureStatus = 0;     // the exit status that failure gives
};

class PatchPlan {
public:
    // Removes the temporary folder with the patches.
    ~PatchPlan();

    // Plans every file of files against base on up to jobs threads, the
    // packed sizes compared at zlib's level. EXIT_OK, or the exit status
    // after a complaint: a file that cannot be read (EXIT_UNREADABLE), a
    // patch that does not give its new file back (EXIT_ENTRY_FAILED: a
    // fault of this program; nothing may be written). Throws std::bad_alloc
    // when memory runs out and std::system_error when a thread cannot start.
    int Make(const std::vector<std::string>& files, const BaseRelease& base, unsigned jobs, int level);

    const std::vector<PlannedFile>& Files() const { return m_files; }
    // The temporary folder that lives as long as the plan.
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    // Plans file, one of the FILEs named names.
    void Plan(PlannedFile& file, const CArray<CString>& names, const BaseRelease& base, int level) const;

    std::filesystem::path m_folder;  // the temporary folder of the patches
    std::vector<PlannedFile> m_files;
};

// A patch installer read as the installer reads it, for `list`, `check` and
// `extract --base`: its directory, its release manifest, its patch entries
// and the update programs' parameter files unpacked into a temporary folder
// (its whole files too when asked), the manifest checked against the
// entries, and the copy pass's mode that the parameter files choose.
#pragma once

#include "patch/PatchSet.h"
#include "patch/ReleaseManifest.h"
#include "update/CopyDestination.h"
#include "update/ReleaseFit.h"

#include <filesystem>
#include <memory>
#include <string>

class CSelfExtractor;

class PatchInstaller {
public:
    // What Open unpacks beside the directory.
    enum class Unpack { Manifest, Patches, Everything };

    PatchInstaller();
    // Removes the temporary folder.
    ~PatchInstaller();
    PatchInstaller(const PatchInstaller&) = delete;
    PatchInstaller& operator=(const PatchInstaller&) = delete;

    // Reads the archive and unpacks what is asked. Unpack::Manifest only reads
    // the manifest when there is one (a full installer has none: HasManifest
    // is then false and EXIT_OK returned). The others also require a manifest
    // that agrees with the entries, as the installer does: a patch entry
    // without a record, a record whose patches are not its entry's, and a
    // patch for a file that the installer consumes make it a damaged archive.
    // EXIT_OK; EXIT_NOT_ARCHIVE, after a complaint, for no archive, a damaged
    // one or (but for Unpack::Manifest) a full installer; EXIT_UNREADABLE.
    int Open(const std::string& archive, Unpack what);

    const CSelfExtractor& Directory() const { return *m_reader; }
    bool HasManifest() const { return m_hasManifest; }
    const ReleaseManifest& Manifest() const { return m_manifest; }
    // AllFiles, or DesignFilesOnly when an update program's parameter file
    // says ?C (its program taken as succeeding).
    CopyPassMode Mode() const { return m_mode; }

    // What the installer does with file (a record of the manifest) against
    // the installed file at installed (empty: the product has none), whose
    // size and SHA-256 found receives.
    FitDecision Decide(const ManifestFile& file, const std::string& installed, InstalledContent& found) const;
    // The same for found, as if the copy pass placed the file.
    FitDecision DecidePlaced(const ManifestFile& file, const InstalledContent& found) const;

    // Where the whole file name, and the patch entry of name, were unpacked;
    // empty when the archive holds no such entry.
    std::string WholePath(const CString& name) const;
    std::string PatchPath(const CString& name) const;
    // The patches of name's entry; null when it has none.
    const PatchSet* Patches(const CString& name) const;
    // The manifest's names of the bases in set, separated by ", ".
    std::string BaseNames(uint32_t set) const { return m_manifest.BaseNames(set).c_str(); }

private:
    int Damaged(const std::string& why) const;
    int CheckEntries();
    void ReadMode();
    int EntryOf(const CString& name, bool patch) const;

    std::string m_archive;
    std::unique_ptr<CSelfExtractor> m_reader;
    std::filesystem::path m_folder;
    bool m_hasManifest = false;
    ReleaseManifest m_manifest;
    CArray<CString> m_names;  // every file of the release
    CArray<CString> m_patched;  // the files with a patch entry, and their sets
    CArray<PatchSet> m_sets;
    CopyPassMode m_mode = CopyPassMode::AllFiles;
};

#include "PatchInstaller.h"

#include "Commands.h"
#include "FileDigest.h"
#include "TemporaryFolder.h"

#include "archive/EntryName.h"
#include "archive/SelfExtractor.h"
#include "framework/PathName.h"
#include "update/FileRules.h"
#include "update/ParamFile.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

PatchInstaller::PatchInstaller() = default;

PatchInstaller::~PatchInstaller()
{
    std::error_code ec;
    if (!m_folder.empty()) fs::remove_all(m_folder, ec);
}

int PatchInstaller::Damaged(const std::string& why) const
{
    Complain(m_archive + ": a damaged patch installer (" + why + "); the installer refuses it");
    return EXIT_NOT_ARCHIVE;
}

// The index of the entry that makes name, a patch entry or a whole one; -1
// when there is none.
int PatchInstaller::EntryOf(const CString& name, bool patch) const
{
    for (int i = 0; i < m_reader->m_nCount; ++i) {
        const CArchiveEntry& entry = m_reader->m_entries[i];
        if (entry.IsPatch() == patch && IsSameFileName(entry.FileName(), name)) return i;
    }
    return -1;
}

int PatchInstaller::Open(const std::string& archive, Unpack what)
{
    m_archive = archive;
    m_reader = std::make_unique<CSelfExtractor>(SourcePath(archive));
    CFile file;
    if (!m_reader->OpenArchive(file)) return ReportReadFailure(SFX_ERR_OPEN_ARCHIVE, archive);
    const int result = m_reader->ReadDirectory(file);
    if (const CFileException* error = m_reader->GetFileError()) return ReportFileError(*error);
    if (result != SFX_OK) return ReportReadFailure(result, archive);

    const int manifestEntry = EntryOf(kManifestName, true);
    m_hasManifest = manifestEntry >= 0;
    if (!m_hasManifest && what == Unpack::Manifest) return EXIT_OK;
    if (!m_hasManifest) {
        if (m_reader->HasPatches()) return Damaged("patch entries without a release manifest");
        Complain(archive + ": not a patch installer (it holds no release manifest: a full installer, made "
                 "without --base)");
        return EXIT_NOT_ARCHIVE;
    }

    m_folder = MakeTemporaryFolder("sfxpack-read-");
    std::error_code ec;
    if (m_folder.empty() || !fs::create_directory(m_folder / SFX_PATCH_FOLDER, ec)) {
        Complain("cannot make a temporary folder to read " + archive + " in");
        return EXIT_UNREADABLE;
    }
    const CString folder = m_folder.string() + "\\";
    for (int i = 0; i < m_reader->m_nCount; ++i) {
        const CArchiveEntry& entry = m_reader->m_entries[i];
        // The parameter files choose the copy pass's mode; the rest is asked for.
        const bool wanted = i == manifestEntry || what == Unpack::Everything ||
                            (what == Unpack::Patches && (entry.IsPatch() || HasExtension(entry.FileName().c_str(), ".txt")));
        if (!wanted) continue;
        if (m_reader->ExtractFile(file, i, folder) != SFX_OK) {
            if (const CFileException* error = m_reader->GetFileError()) return ReportFileError(*error);
            return Damaged("its entry '" + std::string(entry.FileName().c_str()) + "' does not unpack");
        }
    }
    if (!ReadManifestFile(PatchPath(kManifestName), m_manifest)) return Damaged("its release manifest is malformed");
    if (what == Unpack::Manifest) return EXIT_OK;
    if (int status = CheckEntries()) return status;
    ReadMode();
    return EXIT_OK;
}

int PatchInstaller::CheckEntries()
{
    for (const ManifestFile& record : m_manifest.files) m_names.push_back(record.name);
    for (int i = 0; i < m_reader->m_nCount; ++i) {
        const CArchiveEntry& entry = m_reader->m_entries[i];
        const CString name = entry.FileName();
        if (!entry.IsPatch() || IsSameFileName(name, kManifestName)) continue;
        const ManifestFile* record = FindReleaseFile(m_manifest, name.c_str());
        if (!record) return Damaged("a patch entry for '" + std::string(name.c_str()) + "', which the manifest lacks");
        if (IsConsumedByInstaller(name.c_str(), m_names))
            return Damaged("a patch entry for '" + std::string(name.c_str()) + "', which the installer runs or reads");
        CFile patches;
        PatchSet set;
        if (!patches.Open(PatchPath(name), CFile::modeRead | CFile::shareDenyWrite) ||
            ReadPatchSet(patches, set) != PatchResult::Applied || set.count != record->patchCount)
            return Damaged("the patches of '" + std::string(name.c_str()) + "' are not those its record names");
        m_patched.push_back(name);
        m_sets.push_back(set);
    }
    for (const ManifestFile& record : m_manifest.files) {
        if (record.patchCount != 0 && !Patches(record.name))
            return Damaged("'" + std::string(record.name.c_str()) + "' has patches by its record but no patch entry");
    }
    return EXIT_OK;
}

void PatchInstaller::ReadMode()
{
    for (const CString& name : m_names) {
        CString paramFile;
        if (!IsUpdateProgramPath(name.c_str()) || !ParamFileOf(name.c_str(), paramFile)) continue;
        const int entry = EntryOf(paramFile, false);
        if (entry < 0) continue;
        std::FILE* file = std::fopen(FileSystemPath(WholePath(paramFile)).string().c_str(), "r");
        if (!file) continue;
        UpdateJob job;
        CandidateSet candidates;
        int productCount = 0;
        std::unique_ptr<DeleteList> deleteList;
        ReadParamLines(file, job, {candidates, productCount, deleteList});
        std::fclose(file);
        if (job.bDesignFilesOnly) m_mode = CopyPassMode::DesignFilesOnly;
    }
}

std::string PatchInstaller::WholePath(const CString& name) const
{
    const int entry = EntryOf(name, false);
    return entry < 0 ? std::string() : (m_folder / m_reader->m_entries[entry].FileName().c_str()).string();
}

std::string PatchInstaller::PatchPath(const CString& name) const
{
    const int entry = EntryOf(name, true);
    return entry < 0 ? std::string()
                     : (m_folder / SFX_PATCH_FOLDER / m_reader->m_entries[entry].FileName().c_str()).string();
}

const PatchSet* PatchInstaller::Patches(const CString& name) const
{
    for (std::size_t i = 0; i < m_patched.size(); ++i)
        if (IsSameFileName(m_patched[i], name)) return &m_sets[i];
    return nullptr;
}

FitDecision PatchInstaller::Decide(const ManifestFile& file, const std::string& installed,
                                   InstalledContent& found) const
{
    found = InstalledContent();
    FileDigest digest;
    if (!installed.empty() && DigestFile(installed, digest)) {
        found.present = true;
        found.size = digest.size;
        found.sha256 = digest.sha256;
    }
    if (!IsPlacedByCopyPass(file.name.c_str(), m_names, m_mode)) return DecideFileFit(file, false, false, nullptr, found);
    return DecidePlaced(file, found);
}

FitDecision PatchInstaller::DecidePlaced(const ManifestFile& file, const InstalledContent& found) const
{
    return DecideFileFit(file, true, EntryOf(file.name, false) >= 0, Patches(file.name), found);
}

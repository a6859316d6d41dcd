#include "PatchRelease.h"

#include "Commands.h"

#include "archive/EntryName.h"
#include "archive/SelfExtractor.h"
#include "framework/PathName.h"
#include "patch/PatchApplier.h"
#include "patch/ReleaseManifest.h"

#include <fstream>
#include <system_error>

namespace {

bool AddEntry(CSelfExtractor& builder, const std::string& path, const CString& name, int64_t& totalBytes)
{
    if (!builder.AddFile(SourcePath(path), name)) return false;
    totalBytes += builder.m_entries[builder.m_nCount - 1].m_nSize;
    return true;
}

std::string Bytes(uint64_t count) { return std::to_string(count) + " bytes"; }

}  // namespace

std::string ReleaseName(const CreateOptions& options)
{
    return options.release.empty() ? ReleaseNameOf(SourcePath(options.output)) : options.release;
}

int CheckPatchRelease(const CreateOptions& options)
{
    const std::string release = ReleaseName(options);
    if (!IsReleaseName(release)) {
        Complain("the release's name '" + release + "' takes " + std::to_string(release.size()) +
                 " bytes; a patch installer's takes 1 to 255 (give one with --release NAME)");
        return EXIT_USAGE;
    }
    if (options.bases.size() > kMaxEntryPatches) {
        Complain(std::to_string(options.bases.size()) + " bases: a patch installer is made from at most " +
                 std::to_string(kMaxEntryPatches));
        return EXIT_USAGE;
    }
    if (options.files.size() >= static_cast<std::size_t>(SFX_MAX_FILES)) {
        Complain("too many files (" + std::to_string(options.files.size()) + "): a patch installer holds at most " +
                 std::to_string(SFX_MAX_FILES - 1) + " beside its release manifest");
        return EXIT_USAGE;
    }
    for (const std::string& file : options.files) {
        const std::string name = FileNamePart(SourcePath(file));
        if (name.size() > 255) {
            Complain(file + ": its name is longer than 255 bytes, the most a patch installer's manifest records");
            return EXIT_USAGE;
        }
        if (IsSameFileName(name, kManifestName)) {
            Complain(file + ": a patch installer keeps its release manifest under the name '" +
                     std::string(kManifestName) + "'; it cannot hold a file of that name");
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

int PatchRelease::OpenBases(const CreateOptions& options)
{
    for (const std::string& argument : options.bases) {
        auto base = std::make_unique<BaseRelease>();
        if (int status = base->Open(argument)) return status;
        for (const auto& other : m_bases) {
            if (other->Name() != base->Name()) continue;
            Complain("--base " + other->Source() + " and --base " + base->Source() + " are both named '" +
                     base->Name() + "'; name each base apart (--base NAME=OLD)");
            return EXIT_USAGE;
        }
        bool shared = false;
        for (const std::string& file : options.files) shared = shared || !base->Find(FileNamePart(SourcePath(file))).empty();
        if (!shared) {
            Complain("--base " + base->Source() + " holds none of the FILEs by name: a base must be an earlier "
                     "release of the same files");
            return EXIT_USAGE;
        }
        m_bases.push_back(std::move(base));
    }
    return EXIT_OK;
}

std::string PatchRelease::BaseNames(uint32_t set) const
{
    std::string names;
    for (std::size_t b = 0; b < m_bases.size(); ++b) {
        if (!(set >> b & 1)) continue;
        if (!names.empty()) names += ", ";
        names += m_bases[b]->Name();
    }
    return names;
}

void PatchRelease::NotePlan(const PlannedFile& file) const
{
    switch (file.kind) {
    case PlannedFile::Kind::Unchanged:
        Note(file.source + ": the same bytes as in " + BaseNames(UINT32_MAX) + ": left out");
        return;
    case PlannedFile::Kind::Patch: {
        std::string from;
        for (const PlannedPatch& patch : file.patches) {
            from += from.empty() ? ": from " : "; from ";
            from += BaseNames(patch.bases);
            if (patch.to >= 0) from += " to the file of " + BaseNames(file.patches[patch.to].bases);
            if (file.patches.size() > 1) from += " (" + Bytes(patch.packed) + ")";
        }
        const std::string count = file.patches.size() == 1 ? "a patch" : std::to_string(file.patches.size()) + " patches";
        Note(file.source + ": " + count + " of " + Bytes(file.patchStream) + " packed (the whole file: " +
             Bytes(file.wholeStream) + ")" + from);
        return;
    }
    case PlannedFile::Kind::Whole:
        break;
    }
    std::string why;
    if (file.consumed)
        why = "the installer runs or reads it itself";
    else if (!file.lacking.empty())
        why = "release " + file.lacking + " has no file of its name";
    else if (file.oldTooLarge)
        why = "its old file, " + Bytes(file.oldTooLarge) + ", is larger than the installer patches: " +
              std::to_string(kMaxPatchedOldSize >> 20) + " MiB";
    else if (file.patchStream)
        why = "its patches, " + Bytes(file.patchStream) + " packed, would not be smaller than its " +
              Bytes(file.wholeStream);
    else
        why = "no patch of it packs smaller than its " + Bytes(file.wholeStream);
    Note(file.source + ": stored whole (" + why + ")");
}

int PatchRelease::AddPlannedFiles(CSelfExtractor& builder, int64_t& totalBytes) const
{
    for (const PlannedFile& file : m_plan.Files()) {
        NotePlan(file);
        bool added = true;
        if (file.kind == PlannedFile::Kind::Patch)
            added = AddEntry(builder, file.entry, PatchEntryName(file.name), totalBytes);
        else if (file.kind == PlannedFile::Kind::Whole)
            added = AddEntry(builder, file.source, file.name, totalBytes);
        if (!added) {
            Complain("cannot read " + file.source + " (locked, or changed while being checked)");
            return EXIT_UNREADABLE;
        }
    }
    if (builder.m_nCount > 0) return EXIT_OK;
    Complain("every FILE has the same bytes as in " + BaseNames(UINT32_MAX) + ": there is nothing to install");
    return EXIT_USAGE;
}

// The manifest names the release and its bases and records every FILE with
// the bases each of its patches starts from; it is added after the files.
int PatchRelease::AddManifest(CSelfExtractor& builder, const CreateOptions& options, int64_t& totalBytes) const
{
    ReleaseManifest manifest;
    manifest.release = ReleaseName(options);
    for (const auto& base : m_bases) manifest.bases.push_back(base->Name());
    for (const PlannedFile& planned : m_plan.Files()) {
        ManifestFile file;
        file.name = planned.name;
        file.size = planned.digest.size;
        file.sha256 = planned.digest.sha256;
        file.patchCount = static_cast<unsigned>(planned.patches.size());
        for (unsigned i = 0; i < file.patchCount; ++i) file.patchBases[i] = planned.patches[i].bases;
        manifest.files.push_back(file);
    }
    const std::vector<unsigned char> bytes = WriteManifest(manifest);
    const std::string path = (m_plan.Folder() / "release.manifest").string();
    std::ofstream out(FileSystemPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();  // on Windows the builder cannot open a file that is still open for writing
    if (!out || !AddEntry(builder, path, PatchEntryName(kManifestName), totalBytes)) {
        Complain("cannot write the release manifest into " + m_plan.Folder().string());
        return EXIT_UNREADABLE;
    }
    return EXIT_OK;
}

int PatchRelease::Add(CSelfExtractor& builder, const CreateOptions& options, int64_t& totalBytes)
{
    if (int status = OpenBases(options)) return status;
    const int level = options.best ? 9 : options.level;
    try {
        if (int status = m_plan.Make(options.files, m_bases, options.jobs, level)) return status;
    } catch (const std::system_error& e) {
        Complain(std::string("cannot start a thread to make patches: ") + e.what());
        return EXIT_NO_RESOURCES;
    }
    if (int status = AddPlannedFiles(builder, totalBytes)) return status;
    return AddManifest(builder, options, totalBytes);
}

// `check` and `extract --base`: what a patch installer does with an
// installed product's files, told and carried out as the installer would.
#include "Commands.h"

#include "BaseRelease.h"
#include "FileDigest.h"
#include "FileIdentity.h"
#include "PatchInstaller.h"

#include "framework/PathName.h"
#include "patch/PatchApplier.h"

#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Hex(const Sha256Digest& digest) { return Sha256Hex(digest).c_str(); }

// One file of the release as the installer would treat it on the product.
struct FileVerdict {
    const ManifestFile* file = nullptr;
    std::string installed;  // the product's file of its name; empty: none
    InstalledContent found;
    FitDecision decision;
};


// What the installer does with the file, as check prints it.
std::string Describe(const PatchInstaller& installer, const FileVerdict& verdict)
{
    const ManifestFile& file = *verdict.file;
    const FitDecision& decision = verdict.decision;
    switch (decision.fit) {
    case FileFit::Current: return "current";
    case FileFit::Whole: return "whole";
    case FileFit::NotPlaced: return "not placed";
    case FileFit::Patched: {
        std::string text = "patch from release " + installer.BaseNames(decision.from);
        for (int step = 1; step < decision.steps; ++step)
            text += (step == 1 ? " through " : ", ") + installer.BaseNames(file.patchBases[decision.chain[step]]);
        return text;
    }
    case FileFit::DoesNotFit: break;
    }
    std::string text = "does not fit: wanted " + std::to_string(file.size) + " bytes, SHA-256 " + Hex(file.sha256) +
                       "; found ";
    if (!verdict.found.present) return text + "no such file";
    return text + std::to_string(verdict.found.size) + " bytes, SHA-256 " + Hex(verdict.found.sha256);
}

bool Fits(const FileVerdict& verdict) { return verdict.decision.fit != FileFit::DoesNotFit; }

// Opens the archive and the product's folder and decides every file of the
// release. EXIT_OK or the exit status after a complaint.
int ReadRelease(const std::string& archive, const std::string& folder, PatchInstaller::Unpack what,
                PatchInstaller& installer, BaseRelease& product, std::vector<FileVerdict>& verdicts)
{
    if (int status = installer.Open(archive, what)) return status;
    if (int status = product.OpenFiles(SourcePath(folder), folder)) return status;
    for (const ManifestFile& file : installer.Manifest().files) {
        FileVerdict verdict;
        verdict.file = &file;
        verdict.installed = product.Find(file.name.c_str());
        verdict.decision = installer.Decide(file, verdict.installed, verdict.found);
        verdicts.push_back(verdict);
    }
    return EXIT_OK;
}

// Names every file that does not fit on stderr.
void ReportMisfits(const PatchInstaller& installer, const std::vector<FileVerdict>& verdicts)
{
    for (const FileVerdict& verdict : verdicts)
        if (!Fits(verdict)) Complain(std::string(verdict.file->name.c_str()) + ": " + Describe(installer, verdict));
}

// Writes one file of the release into output as the installer makes it; false
// after a complaint.
bool MakeFile(const PatchInstaller& installer, const FileVerdict& verdict, const std::string& output)
{
    const ManifestFile& file = *verdict.file;
    const std::string name = file.name.c_str();
    std::error_code ec;
    switch (verdict.decision.fit) {
    case FileFit::Current:
        fs::copy_file(FileSystemPath(verdict.installed), FileSystemPath(output), fs::copy_options::overwrite_existing,
                      ec);
        break;
    case FileFit::Whole:
        fs::copy_file(installer.WholePath(file.name), FileSystemPath(output), fs::copy_options::overwrite_existing, ec);
        break;
    case FileFit::Patched: {
        CFile patches;
        PatchResult result = PatchResult::ReadError;
        if (patches.Open(installer.PatchPath(file.name), CFile::modeRead | CFile::shareDenyWrite))
            result = ApplyPatchChain(patches, *installer.Patches(file.name), verdict.decision.chain,
                                     verdict.decision.steps, verdict.installed, SourcePath(output));
        if (result != PatchResult::Applied) {
            Complain(name + ": its patches do not apply (" + PatchResultText(result) + ")");
            return false;
        }
        break;
    }
    case FileFit::NotPlaced:
    case FileFit::DoesNotFit:
        return true;
    }
    FileDigest digest;
    if (ec || !DigestFile(output, digest)) {
        Complain(name + ": cannot write " + output);
        return false;
    }
    if (digest.size != file.size || digest.sha256 != file.sha256) {
        Complain(name + ": the file made is not the release's (a damaged installer)");
        return false;
    }
    return true;
}

}  // namespace

int CheckCommand(const std::string& archive, const std::string& folder)
{
    PatchInstaller installer;
    BaseRelease product;
    std::vector<FileVerdict> verdicts;
    if (int status = ReadRelease(archive, folder, PatchInstaller::Unpack::Patches, installer, product, verdicts))
        return status;

    unsigned counts[5] = {};
    for (const FileVerdict& verdict : verdicts) {
        std::cout << verdict.file->name << '\t' << Describe(installer, verdict) << '\n';
        ++counts[static_cast<int>(verdict.decision.fit)];
    }
    const ReleaseManifest& manifest = installer.Manifest();
    std::cout << "release " << manifest.release << " from " << manifest.BaseNames(UINT32_MAX) << ": ";
    const unsigned misfits = counts[static_cast<int>(FileFit::DoesNotFit)];
    if (misfits) {
        std::cout << "the update does not fit the installed files (" << misfits << (misfits == 1 ? " file" : " files")
                  << " of " << verdicts.size() << ")\n";
        return EXIT_DOES_NOT_FIT;
    }
    std::cout << "the update fits (" << counts[static_cast<int>(FileFit::Patched)] << " patched, "
              << counts[static_cast<int>(FileFit::Current)] << " current, " << counts[static_cast<int>(FileFit::Whole)]
              << " whole, " << counts[static_cast<int>(FileFit::NotPlaced)] << " not placed)\n";
    return EXIT_OK;
}

int ExtractBaseCommand(const std::string& folder, const std::string& archive, const std::string& output)
{
    PatchInstaller installer;
    BaseRelease product;
    std::vector<FileVerdict> verdicts;
    if (int status = ReadRelease(archive, folder, PatchInstaller::Unpack::Everything, installer, product, verdicts))
        return status;
    bool fits = true;
    for (const FileVerdict& verdict : verdicts) fits = fits && Fits(verdict);
    if (!fits) {
        ReportMisfits(installer, verdicts);
        Complain("the update does not fit the installed files in " + folder + ": nothing written");
        return EXIT_DOES_NOT_FIT;
    }
    if (IsSameFile(SourcePath(output), SourcePath(folder))) {
        Complain(output + " is the folder " + folder + "; write the release into another folder");
        return EXIT_USAGE;
    }

    std::error_code ec;
    const fs::path out = FileSystemPath(SourcePath(output));
    const bool made = !fs::exists(out, ec);
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) {
        Complain("cannot create the folder " + output);
        return EXIT_UNREADABLE;
    }
    std::vector<fs::path> written;
    for (FileVerdict verdict : verdicts) {
        // The installer does not place these; they are written as they are
        // stored or made all the same, when the product's file fits.
        if (verdict.decision.fit == FileFit::NotPlaced) {
            verdict.decision = installer.DecidePlaced(*verdict.file, verdict.found);
            if (!Fits(verdict)) {
                Note(std::string(verdict.file->name.c_str()) + ": not placed by the installer, and " + folder +
                     "'s file does not fit: left out");
                continue;
            }
        }
        const fs::path path = out / verdict.file->name.c_str();
        written.push_back(path);
        if (MakeFile(installer, verdict, path.string())) continue;
        for (const fs::path& file : written) fs::remove(file, ec);
        if (made) fs::remove(out, ec);
        return EXIT_ENTRY_FAILED;
    }
    return EXIT_OK;
}

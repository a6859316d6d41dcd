#include "Commands.h"

#include "FileIdentity.h"
#include "PatchInstaller.h"
#include "PatchRelease.h"
#include "ProgressBar.h"
#include "ReplacementFile.h"
#include "Terminal.h"

#include "archive/EntryName.h"
#include "archive/ParallelPacker.h"
#include "archive/SelfExtractor.h"
#include "archive/SignedImage.h"
#include "framework/File.h"
#include "framework/PathName.h"
#include "patch/PatchApplier.h"
#include "patch/PatchFormat.h"
#include "patch/PatchSet.h"
#include "patch/ReleaseManifest.h"
#include "res/InstallerVersion.h"
#include "update/CopyDestination.h"
#include "update/ProductCodes.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>

std::string SourcePath(std::string path)
{
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

namespace {

// Why a source cannot be packed, with the exit status it gives; status
// EXIT_OK when it can.
struct Refusal {
    int status = EXIT_OK;
    std::string reason;
};

Refusal CheckName(const std::string& name)
{
    if (name.size() > static_cast<std::size_t>(SFX_MAX_NAME))
        return {EXIT_USAGE, "its name is longer than " + std::to_string(SFX_MAX_NAME) + " bytes"};
    if (IsDeviceName(name))
        return {EXIT_USAGE, "'" + name + "' cannot be stored as a file name: it names a device on Windows"};
    if (!IsPlainFileName(name))
        return {EXIT_USAGE, "'" + name + "' cannot be stored as a file name: Windows allows no < > : \" / \\ "
                            "| ? * or control character in a file name, and none that ends in a dot "
                            "or a space"};
    return {};
}

// Refuses two sources that would be stored under one file name as Windows
// compares them (letter case aside): unpacking would keep only one of them.
int CheckDistinctNames(const std::vector<std::string>& files)
{
    std::vector<std::string> names;
    for (const std::string& file : files) names.push_back(FileNamePart(SourcePath(file)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (!IsSameFileName(names[i], names[j])) continue;
            Complain(files[j] + " and " + files[i] + " would be stored as one file, '" + names[j] +
                     "' (Windows does not tell file names apart by letter case); an installer holds "
                     "each name once");
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

// The folder of a component that receives payload files, as the packer's
// messages name it.
std::string FolderOfComponent(const char* component)
{
    if (component == DESIGN_FILES_FOLDER_COMPONENT) return "the product's design files folder";
    if (component == DESIGN_WORKER_COMPONENT) return "the folder of design-file updates";
    return "the product's update folder";
}

// Refuses two sources that the installer would place as one file of the
// product, by the copy pass's name rules ("3a.dll" and "System_a.dll" both
// become System\a.dll) and letter case aside: the one placed later would
// replace the other. Both modes of the copy pass count, since the update
// programs' parameter files choose one only when the installer runs.
int CheckDistinctDestinations(const std::vector<std::string>& files)
{
    CArray<CString> names;
    for (const std::string& file : files) names.push_back(FileNamePart(SourcePath(file)));
    SharedDestination shared;
    if (!FindSharedDestination(names, shared)) return EXIT_OK;
    Complain(files[shared.first] + " and " + files[shared.second] + " would both be installed as '" +
             shared.destination.path + "' in " + FolderOfComponent(shared.destination.component) +
             (shared.mode == CopyPassMode::DesignFilesOnly ? " (when only design files are installed)" : "") +
             ", one over the other (Windows does not tell file names apart by letter case); an installer "
             "places each file once");
    return EXIT_USAGE;
}

Refusal CheckFile(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(FileSystemPath(path), ec);
    if (!fs::exists(status)) return {EXIT_UNREADABLE, "no such file"};
    if (!fs::is_regular_file(status)) return {EXIT_USAGE, "not a plain file"};
    const std::uintmax_t size = fs::file_size(FileSystemPath(path), ec);
    if (ec) return {EXIT_UNREADABLE, "cannot read its size"};
    if (size > static_cast<std::uintmax_t>(INT32_MAX))
        return {EXIT_USAGE, std::to_string(size) + " bytes: an archive holds files under 2 GiB"};
    return {};
}

// Checks the stub and every source before anything is written.
int CheckSources(const CreateOptions& options)
{
    const std::size_t count = options.files.size();
    if (count > static_cast<std::size_t>(SFX_MAX_FILES)) {
        Complain("too many files (" + std::to_string(count) + "): an archive holds at most " +
                 std::to_string(SFX_MAX_FILES));
        return EXIT_USAGE;
    }
    for (const std::string& file : options.files) {
        Refusal refusal = CheckName(FileNamePart(SourcePath(file)));
        if (refusal.status == EXIT_OK) refusal = CheckFile(SourcePath(file));
        if (refusal.status != EXIT_OK) {
            Complain(file + ": " + refusal.reason);
            return refusal.status;
        }
    }
    if (int status = CheckDistinctNames(options.files)) return status;
    if (int status = CheckDistinctDestinations(options.files)) return status;
    if (!options.bases.empty())
        if (int status = CheckPatchRelease(options)) return status;
    if (!options.stub.empty() && CheckFile(SourcePath(options.stub)).status != EXIT_OK) {
        Complain("cannot read the stub " + options.stub);
        return EXIT_UNREADABLE;
    }
    return EXIT_OK;
}

// Refuses, before anything is written, an output that is a folder or that is
// the stub or a source under another name: writing it would destroy them.
int CheckOutput(const CreateOptions& options)
{
    const std::string output = SourcePath(options.output);
    const std::size_t folderLength = output.size() - FileNamePart(output).size();
    if (folderLength && !IsFolder(output.substr(0, folderLength))) {
        Complain("cannot write " + options.output + ": the folder " + options.output.substr(0, folderLength) +
                 " does not exist");
        return EXIT_UNREADABLE;
    }
    if (IsFolder(output)) {
        Complain(options.output + " is a folder; -o names the installer file to write");
        return EXIT_USAGE;
    }
    if (!options.stub.empty() && IsSameFile(output, SourcePath(options.stub))) {
        Complain(options.output + " is the stub " + options.stub + "; write the installer to another file");
        return EXIT_USAGE;
    }
    for (const std::string& file : options.files) {
        if (IsSameFile(output, SourcePath(file))) {
            Complain(options.output + " is the file " + file + " to be packed; write the installer to another file");
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

// Copies the stub's bytes into the new file at path and leaves out at its
// end. Only the bytes: the file keeps the permissions it was made with, and
// none of the stub's (its mode, a read-only attribute) is carried over.
int CopyStub(const std::string& stub, const std::string& path, CFile& out)
{
    CFile in;
    if (!in.Open(stub, CFile::modeRead | CFile::shareDenyNone | CFile::sequential)) return SFX_ERR_COPY;
    if (!out.Open(path, CFile::modeWrite | CFile::shareDenyNone)) return SFX_ERR_OUTPUT_FILE;
    std::vector<unsigned char> buffer(CFile::kBlockSize);
    while (const unsigned read = in.Read(buffer.data(), static_cast<unsigned>(buffer.size())))
        out.Write(buffer.data(), read);
    return in.GetError() || out.GetError() ? SFX_ERR_COPY : SFX_OK;
}

// A signed stub's certificate table would end up inside the installer, where
// Windows reports the signature as bad: it is left out of the file at path,
// being written through out, and the installer is to be signed as a whole.
void DropStubSignature(CFile& out, const std::string& path)
{
    CertificateTable table;
    {
        CFile written;
        if (!written.Open(path, CFile::modeRead | CFile::shareDenyNone) ||
            !FindCertificateTable(written, table))
            return;
    }
    DropCertificateTable(out, table);
    Complain("the stub is signed: its signature (" + std::to_string(table.size) +
             " bytes) is left out; sign the installer itself once it is built");
}

// Writes the stub, then the payload on options.jobs threads (on one thread at
// the default level with the engine's own PackFiles), to path and closes it. SFX_OK or the builder's failure. Throws std::system_error when a
// packing thread cannot start and std::bad_alloc when memory runs out.
int Build(CSelfExtractor& builder, const CreateOptions& options, const std::string& path,
          ProgressBar* bar)
{
    CFile out;
    int result = options.stub.empty()
                     ? builder.WriteStubResource(kStubResourceId, path, out)
                     : CopyStub(SourcePath(options.stub), path, out);
    if (result != SFX_OK) return result;
    DropStubSignature(out, path);
    if (out.GetError()) return SFX_ERR_OUTPUT_FILE;

    const SFX_CALLBACK pfn = bar ? &ProgressBar::Callback : nullptr;
    if (options.jobs <= 1 && !options.best && options.level == SFX_COMPRESSION_LEVEL) {
        result = builder.PackFiles(out, pfn, bar);
    } else {
        ParallelPacker::Limits limits;
        limits.threads = options.jobs;
        limits.level = options.level;
        limits.best = options.best;
        result = ParallelPacker(builder, limits).PackFiles(out, pfn, bar);
    }
    if (result != SFX_PACKED) return result;
    // A write that the system deferred can still fail on closing.
    return out.Close() ? SFX_OK : SFX_ERR_OUTPUT_FILE;
}

int ReportBuildFailure(int result, const std::string& stub, const std::string& output)
{
    switch (result) {
    case SFX_ERR_NO_STUB:
        Complain("this sfxpack carries no installer stub; give one with --stub STUB");
        return EXIT_USAGE;
    case SFX_ERR_COPY:
        Complain("cannot copy the stub " + stub + " to " + output);
        return EXIT_UNREADABLE;
    case SFX_ERR_INPUT_FILE:
        Complain("a source file could not be opened while packing");
        return EXIT_UNREADABLE;
    default:
        Complain("cannot write " + output + " (a write failed, or the archive would reach 2 GiB)");
        return EXIT_UNREADABLE;
    }
}

// Remembers which entries were started and which finished.
struct ExtractionLog {
    std::vector<std::string> started, finished;

    static int Callback(int event, void* data, void* user)
    {
        auto* log = static_cast<ExtractionLog*>(user);
        if (event == SFX_EVT_FILE_START)
            log->started.push_back(static_cast<CArchiveEntry*>(data)->m_strName);
        else if (event == SFX_EVT_FILE_DONE)
            log->finished.push_back(static_cast<CArchiveEntry*>(data)->m_strName);
        return 0;
    }

    void ReportFailures() const
    {
        std::vector<std::string> remaining = finished;
        for (const std::string& name : started) {
            auto it = std::find(remaining.begin(), remaining.end(), name);
            if (it != remaining.end())
                remaining.erase(it);
            else
                Complain("'" + name + "': not extracted (bad name, damaged data or unwritable)");
        }
    }
};

}  // namespace

int ReportReadFailure(int result, const std::string& archive)
{
    switch (result) {
    case SFX_ERR_OPEN_ARCHIVE:
    case SFX_ERR_INPUT_FILE:
        Complain("cannot open " + archive);
        return EXIT_UNREADABLE;
    case SFX_ERR_EMPTY:
        Complain(archive + ": the archive declares no files");
        return EXIT_NOT_ARCHIVE;
    default:
        Complain(archive + ": not an archive (no valid trailer or a damaged directory)");
        return EXIT_NOT_ARCHIVE;
    }
}

namespace {

// Says that the entry is a patch (or several, or the release manifest),
// where it was written and which format it is, or that it is none that this
// packer reads.
void ReportPatch(const CArchiveEntry& entry, const std::string& folder)
{
    const std::string path = (FileSystemPath(folder) / SFX_PATCH_FOLDER / entry.FileName().c_str()).string();
    const std::string name = entry.FileName().c_str();
    ReleaseManifest manifest;
    if (IsSameFileName(name, kManifestName) && ReadManifestFile(path, manifest)) {
        Note(name + ": the release manifest (format " + std::to_string(kManifestFormatVersion) + ") of release " +
             manifest.release.c_str() + ", written to " + path);
        return;
    }
    CFile file;
    PatchSet set;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite) || ReadPatchSet(file, set) != PatchResult::Applied) {
        Note(name + ": a patch, written to " + path + ", of a format this sfxpack does not read");
        return;
    }
    std::string sizes;
    for (unsigned i = 0; i < set.count; ++i) sizes += (i ? ", " : "") + std::to_string(set.header[i].oldSize);
    if (set.count == 1)
        Note(name + ": a patch (format " + std::to_string(kPatchFormatVersion) + ", for an old file of " + sizes +
             " bytes), written to " + path);
    else
        Note(name + ": " + std::to_string(set.count) + " patches (format " + std::to_string(kPatchSetFormatVersion) +
             ", for old files of " + sizes + " bytes), written to " + path);
}

int AddFiles(CSelfExtractor& builder, const CreateOptions& options, int64_t& totalBytes)
{
    for (const std::string& file : options.files) {
        if (!builder.AddFile(SourcePath(file))) {
            Complain("cannot read " + file + " (locked, or changed while being checked)");
            return EXIT_UNREADABLE;
        }
        totalBytes += builder.m_entries[builder.m_nCount - 1].m_nSize;
    }
    return EXIT_OK;
}

}  // namespace

void Note(const std::string& message) { std::cerr << "sfxpack: " << message << '\n'; }

void Complain(const std::string& message) { std::cerr << "sfxpack: " << message << '\n'; }

int ReportFileError(const CFileException& error)
{
    Complain(error.what());
    return EXIT_UNREADABLE;
}

int CreateCommand(const CreateOptions& options)
{
    if (int status = CheckSources(options)) return status;
    if (int status = CheckOutput(options)) return status;

    auto builder = std::make_unique<CSelfExtractor>(options.output);
    int64_t totalBytes = 0;
    PatchRelease patchRelease;  // its files live until the installer is written
    const int status = options.bases.empty() ? AddFiles(*builder, options, totalBytes)
                                             : patchRelease.Add(*builder, options, totalBytes);
    if (status) return status;

    // The installer is written beside OUT and replaces it only when complete;
    // on every failure the new file goes and OUT stays as it was.
    ReplacementFile output;
    if (!output.Create(options.output)) {
        Complain("cannot write " + options.output + " (a read-only file, or a folder that refuses new files)");
        return EXIT_UNREADABLE;
    }
    std::unique_ptr<ProgressBar> bar;
    if (!options.quiet && StderrIsTerminal())
        bar = std::make_unique<ProgressBar>(std::cerr, builder->m_nCount, totalBytes);
    int result;
    try {
        result = Build(*builder, options, output.GetPath(), bar.get());
    } catch (const std::system_error& e) {
        if (bar) bar->Finish();
        Complain(std::string("cannot start a packing thread: ") + e.what());
        return EXIT_NO_RESOURCES;
    } catch (const std::bad_alloc&) {
        if (bar) bar->Finish();
        Complain("out of memory while packing");
        return EXIT_NO_RESOURCES;
    }
    if (bar) bar->Finish();
    if (result != SFX_OK) return ReportBuildFailure(result, options.stub, options.output);
    if (!output.Commit()) {
        Complain("cannot replace " + options.output + " (read-only, in use, or the folder refuses)");
        return EXIT_UNREADABLE;
    }
    return EXIT_OK;
}

namespace {

// The releases that each patch of the entry named name starts from: the
// bases of each patch, the patches apart by "; ".
std::string PatchesFrom(const PatchInstaller& installer, const CString& name)
{
    if (IsSameFileName(name, kManifestName)) return "release manifest";
    const ManifestFile* file = FindReleaseFile(installer.Manifest(), name.c_str());
    if (!file) return "no record in the manifest";
    std::string from;
    for (unsigned i = 0; i < file->patchCount; ++i)
        from += (i ? "; " : "") + installer.BaseNames(file->patchBases[i]);
    return from;
}

}  // namespace

int ListCommand(const std::string& archive)
{
    PatchInstaller installer;
    const int status = installer.Open(archive, PatchInstaller::Unpack::Manifest);
    if (status != EXIT_OK && !installer.HasManifest()) return status;
    const bool described = status == EXIT_OK && installer.HasManifest();

    const CSelfExtractor& reader = installer.Directory();
    for (int i = 0; i < reader.m_nCount; ++i) {
        const CArchiveEntry& e = reader.m_entries[i];
        std::cout << i << '\t' << e.FileName() << '\t' << e.m_nSize << '\t' << e.m_nPackedSize << '\t'
                  << e.m_nOffset << '\t' << (e.IsPatch() ? "patch" : "whole");
        if (described && e.IsPatch()) std::cout << '\t' << PatchesFrom(installer, e.FileName());
        std::cout << '\n';
    }
    if (described) {
        const ReleaseManifest& manifest = installer.Manifest();
        std::cout << "release\t" << manifest.release << '\n' << "bases";
        for (const CString& base : manifest.bases) std::cout << '\t' << base;
        std::cout << '\n';
    }
    return status;
}

int VersionCommand()
{
    std::cout << "sfxpack " << kPackerVersion << ", carries installer " << SFX_INSTALLER_VERSION
              << ", writes patch formats " << kPatchFormatVersion << " and " << kPatchSetFormatVersion
              << ", release manifest " << kManifestFormatVersion << '\n';
    return EXIT_OK;
}

int ExtractCommand(const std::string& archive, const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(FileSystemPath(folder), ec);
    if (!std::filesystem::is_directory(FileSystemPath(folder), ec)) {
        Complain("cannot create the folder " + folder);
        return EXIT_UNREADABLE;
    }

    auto reader = std::make_unique<CSelfExtractor>(archive);
    if (reader->ReadDirectory(archive) == SFX_OK && reader->HasPatches())
        std::filesystem::create_directories(FileSystemPath(folder) / SFX_PATCH_FOLDER, ec);
    ExtractionLog log;
    const int result = reader->ExtractAll(folder, &ExtractionLog::Callback, &log);
    if (const CFileException* error = reader->GetFileError()) return ReportFileError(*error);
    if (result != SFX_OK && result != SFX_ERR_OUTPUT_FILE) return ReportReadFailure(result, archive);
    for (int i = 0; i < reader->m_nCount; ++i)
        if (reader->m_entries[i].IsPatch()) ReportPatch(reader->m_entries[i], folder);
    if (result == SFX_OK) return EXIT_OK;
    log.ReportFailures();
    return EXIT_ENTRY_FAILED;
}

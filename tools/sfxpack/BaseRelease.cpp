/*
 * Turns the argument of --base into a folder of old files that can be looked up by name. Open
 * splits off or derives the release's name and hands the rest to OpenFiles, which uses a folder in
 * place and sends a regular file through Unpack. Both ways end with m_folder set and its file
 * names gathered in m_names, which Find then searches. Paths that Find returns for an unpacked
 * installer last only as long as the object, since its destructor removes them.
 */
#include "BaseRelease.h"

#include "Commands.h"
#include "TemporaryFolder.h"

#include "archive/EntryName.h"
#include "archive/SelfExtractor.h"
#include "framework/PathName.h"
#include "patch/ReleaseManifest.h"

#include <memory>
#include <system_error>

namespace fs = std::filesystem;

std::string ReleaseNameOf(const std::string& path)
{
    fs::path whole = FileSystemPath(path);
    std::error_code ec;
    // "rel/", "." and ".." carry no usable last part; made absolute and normalized they end in a
    // separator, which parent_path then takes off: "rel/" gives "rel".
    if (!whole.has_filename() || whole.filename() == "." || whole.filename() == "..")
        whole = fs::absolute(whole, ec).lexically_normal();
    if (!whole.has_filename()) whole = whole.parent_path();
    std::string name = whole.filename().string();
    // "setup.exe" becomes "setup"; a bare ".exe" stays whole rather than becoming empty, and so
    // does a folder called "v1.exe".
    if (name.size() > 4 && IsSameFileName(name.substr(name.size() - 4), ".exe") && !fs::is_directory(whole, ec))
        name.resize(name.size() - 4);
    return name;
}

bool IsReleaseName(const std::string& name)
{
    return !name.empty() && name.size() <= 255 && name.find('\0') == std::string::npos;
}

BaseRelease::~BaseRelease()
{
    std::error_code ec;
    // m_unpacked stays empty when OLD is a folder, so the user's own files are not removed.
    if (!m_unpacked.empty()) fs::remove_all(m_unpacked, ec);
}

int BaseRelease::Open(const std::string& argument)
{
    std::error_code ec;
    // NAME=OLD, unless the text before '=' is an existing path: then the
    // whole is OLD (a folder "a=b" beside no "a" is taken for a release "a"
    // in "b").
    const std::size_t equals = argument.find('=');
    // Only the first '=' splits: "v1=a=b.exe" is release "v1" in "a=b.exe". "=old.exe" leaves an
    // empty name, which is refused below.
    if (equals != std::string::npos && !fs::exists(FileSystemPath(SourcePath(argument.substr(0, equals))), ec)) {
        m_name = argument.substr(0, equals);
        m_source = argument.substr(equals + 1);
    } else {
        m_source = argument;
        m_name = ReleaseNameOf(SourcePath(argument));
    }
    if (!IsReleaseName(m_name)) {
        Complain("--base " + argument + ": a release's name takes 1 to 255 bytes");
        return EXIT_USAGE;
    }
    return OpenFiles(m_source, "--base " + m_source);
}

int BaseRelease::OpenFiles(const std::string& old, const std::string& label)
{
    m_label = label;
    std::error_code ec;
    const fs::path path = FileSystemPath(old);
    if (fs::is_directory(path, ec)) {
        m_folder = path;
        // The files of a patch installer unpacked: no release of its own.
        if (fs::exists(path / SFX_PATCH_FOLDER / kManifestName, ec)) return RefusePatchInstaller();
    } else if (!fs::is_regular_file(path, ec)) {
        Complain(m_label + ": no such installer or folder");
        return EXIT_UNREADABLE;
    } else if (int status = Unpack(old)) {
        return status;
    }
    // Subfolders are not entered. A folder that cannot be opened gives an empty loop with ec set.
    for (const auto& entry : fs::directory_iterator(m_folder, ec))
        if (entry.is_regular_file(ec)) m_names.push_back(entry.path().filename().string());
    if (ec) {
        Complain(m_label + ": cannot read the folder");
        return EXIT_UNREADABLE;
    }
    return EXIT_OK;
}

int BaseRelease::RefusePatchInstaller() const
{
    Complain(m_label + ": a base must be a full release (an installer made without --base, or a folder of "
             "its files); this is a patch installer, which holds only what changed");
    return EXIT_USAGE;
}

int BaseRelease::Unpack(const std::string& installer)
{
    // Recorded before anything is extracted, so that the destructor also clears up after a failure
    // halfway.
    m_unpacked = MakeTemporaryFolder("sfxpack-base-");
    if (m_unpacked.empty()) {
        Complain("cannot make a temporary folder to unpack " + installer + " into");
        return EXIT_UNREADABLE;
    }
    auto reader = std::make_unique<CSelfExtractor>(installer);
    // A patch installer's patch entries and manifest hold no file of a release.
    if (reader->ReadDirectory(installer) == SFX_OK && reader->HasPatches()) return RefusePatchInstaller();
    std::error_code ec;
    fs::create_directory(m_unpacked / SFX_PATCH_FOLDER, ec);
    const int result = reader->ExtractAll(m_unpacked.string(), nullptr, nullptr);
    // Asked before the result code, as the exception's own text says more about what failed.
    if (const CFileException* error = reader->GetFileError()) return ReportFileError(*error);
    if (result == SFX_ERR_OPEN_ARCHIVE || result == SFX_ERR_INPUT_FILE) {
        Complain(m_label + ": cannot open it");
        return EXIT_UNREADABLE;
    }
    if (result != SFX_OK) {
        Complain(m_label + ": not an installer that sfxpack made, or a damaged one");
        return result == SFX_ERR_OUTPUT_FILE ? EXIT_ENTRY_FAILED : EXIT_NOT_ARCHIVE;
    }
    m_folder = m_unpacked;
    return EXIT_OK;
}

// Returns the path with the spelling found in the folder; the first match wins where names differ
// only in case.
std::string BaseRelease::Find(const std::string& name) const
{
    for (const std::string& old : m_names)
        if (IsSameFileName(old, name)) return (m_folder / old).string();
    return {};
}

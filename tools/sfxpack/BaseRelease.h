// The previous release that `create --base OLD` makes patches against: an
// installer that sfxpack made, whose whole entries are the old files (its
// patch entries are not: they hold no file), or a folder that holds the old
// files under the same names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The name a release goes by when none is given: the file name of its
// installer without a final ".exe" (letter case aside), or its folder's name.
std::string ReleaseNameOf(const std::string& path);

// True when name can name a release in a manifest: 1 to 255 bytes.
bool IsReleaseName(const std::string& name);

class BaseRelease {
public:
    BaseRelease() = default;
    // Removes the folder that an installer's files were unpacked into.
    ~BaseRelease();
    BaseRelease(const BaseRelease&) = delete;
    BaseRelease& operator=(const BaseRelease&) = delete;

    // Opens [NAME=]OLD as --base gives it: a folder is read as it is, an
    // installer unpacked into a fresh temporary folder. EXIT_OK, or the exit
    // status after a complaint (no such file, not an archive, unreadable, a
    // name that a manifest cannot hold).
    int Open(const std::string& argument);

    // Opens the installer or folder old as Open does, without a name;
    // label starts its complaints ("--base OLD").
    int OpenFiles(const std::string& old, const std::string& label);

    // The release's name: NAME when given, else OLD's file name without a
    // final ".exe" (as `create` names the release it makes) or its folder's
    // name.
    const std::string& Name() const { return m_name; }
    // OLD as given.
    const std::string& Source() const { return m_source; }

    // The path of the old file of name, letter case aside as Windows
    // compares names; empty when OLD holds none.
    std::string Find(const std::string& name) const;

private:
    int Unpack(const std::string& installer);
    int RefusePatchInstaller() const;

    std::string m_label;
    std::string m_name;
    std::string m_source;
    std::filesystem::path m_folder;      // where the old files are
    std::filesystem::path m_unpacked;    // the temporary folder made for an installer's files
    std::vector<std::string> m_names;    // the old files' names
};

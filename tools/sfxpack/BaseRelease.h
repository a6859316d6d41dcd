// The previous release that `create --base OLD` makes patches against: an
// installer that sfxpack made, whose whole entries are the old files (its
// patch entries are not: they hold no file), or a folder that holds the old
// files under the same names.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class BaseRelease {
public:
    BaseRelease() = default;
    // Removes the folder that an installer's files were unpacked into.
    ~BaseRelease();
    BaseRelease(const BaseRelease&) = delete;
    BaseRelease& operator=(const BaseRelease&) = delete;

    // Opens OLD: a folder is read as it is, an installer unpacked into a
    // fresh temporary folder. EXIT_OK, or the exit status after a complaint
    // (no such file, not an archive, unreadable).
    int Open(const std::string& old);

    // The path of the old file of name, letter case aside as Windows
    // compares names; empty when OLD holds none.
    std::string Find(const std::string& name) const;

private:
    int Unpack(const std::string& installer);

    std::filesystem::path m_folder;      // where the old files are
    std::filesystem::path m_unpacked;    // the temporary folder made for an installer's files
    std::vector<std::string> m_names;    // the old files' names
};

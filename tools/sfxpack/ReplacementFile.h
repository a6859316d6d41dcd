// The installer being written: a new file in the target's folder that takes
// the target's place only when it is complete, so that a run that fails
// leaves whatever was at the target untouched.
//
// The new file has the permissions a file created at the target would get:
// those of an existing target (on POSIX also its owner and group, as far as
// the process may set them; on Windows its hidden, system and archive
// attributes), else the usual ones for a new file (POSIX: 0666 less the
// umask). A symbolic link at the target (POSIX) stays: the file it leads to
// is replaced, as writing through the link would.
#pragma once

#include <string>

class ReplacementFile {
public:
    ReplacementFile() = default;
    // Removes the new file unless it was put in place.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates a new, empty file in the folder of the file that target names;
    // false when none can be created there or that file is read-only.
    bool Create(const std::string& target);
    // The new file, to be written and closed before Commit.
    const std::string& GetPath() const { return m_strPath; }
    // Puts the new file in place of the target, replacing a file of that
    // name: its data reaches the disk first, then the rename and the folder
    // that holds it, so that after a crash the target is either the old file
    // or the whole new one. False when it cannot (the target is then
    // unchanged).
    bool Commit();

private:
    // The platform's part. The file that target names: where a symbolic
    // link leads (POSIX), or target itself.
    static std::string FinalTarget(const std::string& target);
    // A new file beside target; empty on failure or when target is a
    // read-only file.
    static std::string CreateBeside(const std::string& target);
    // Gives path the permissions described above, puts its data on the disk,
    // then renames it to target, replacing it; durable once it returns true.
    static bool MoveOver(const std::string& path, const std::string& target);

    std::string m_strTarget;
    std::string m_strPath;
    bool m_bCommitted = false;
};

// The installer being written: a new file in the target's folder that takes
// the target's place only when it is complete, so that a run that fails
// leaves whatever was at the target untouched.
#pragma once

#include <string>

class ReplacementFile {
public:
    ReplacementFile() = default;
    // Removes the new file unless it was put in place.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates a new, empty file in the folder of target; false when none can
    // be created there or target is a read-only file.
    bool Create(const std::string& target);
    // The new file, to be written and closed before Commit.
    const std::string& GetPath() const { return m_strPath; }
    // Puts the new file in place of the target, replacing a file of that
    // name; false when it cannot (the target is then unchanged).
    bool Commit();

private:
    // The platform's part: a new file beside target with the permissions a
    // file created at target would get; empty on failure or when target is
    // a read-only file.
    static std::string CreateBeside(const std::string& target);
    // Renames path to target, replacing it; durable once it returns true.
    static bool MoveOver(const std::string& path, const std::string& target);

    std::string m_strTarget;
    std::string m_strPath;
    bool m_bCommitted = false;
};

#include "ReplacementFile.h"

#include "framework/NativePath.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file without any write permission bit is read-only and kept, whoever
// runs the packer (root may write any file); so is one that the process may
// not write, as opening it for writing would refuse.
bool MayReplace(const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return true;
    return (st.st_mode & 0222) != 0 && ::access(target.c_str(), W_OK) == 0;
}

std::string FolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// Gives the open file what target has: its owner and group where the
// process may set them, and its permissions; without a target, what
// open(target, O_CREAT, 0666) would give. Owner and group go first, as
// changing them may clear the set-id bits.
bool TakePermissions(int fd, const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd, 0666 & ~mask) == 0;
    }
    struct stat own;
    if (::fstat(fd, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid)) {
        // Only root may give a file away; an owner may still pass it to
        // one of its groups.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    return ::fchmod(fd, st.st_mode & 07777) == 0;
}

// Puts the file's permissions in place and its data on the disk.
bool Settle(const std::string& path, const std::string& target)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool settled = TakePermissions(fd, target) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && settled;
}

}  // namespace

std::string ReplacementFile::FinalTarget(const std::string& target)
{
    fs::path path(NativePath(target));
    // As many links as the system follows when it opens a path.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        const fs::path leadsTo = fs::read_symlink(path, ec);
        if (ec) break;
        path = leadsTo.is_absolute() ? leadsTo : path.parent_path() / leadsTo;
    }
    return path.string();
}

std::string ReplacementFile::CreateBeside(const std::string& target)
{
    if (!MayReplace(target)) return {};
    const fs::path native(target);
    // Only the owner may open it until Commit gives it its permissions.
    std::string path = (fs::path(FolderOf(target)) / ("." + native.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(&path[0]);
    if (fd < 0) return {};
    if (::close(fd) != 0) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

bool ReplacementFile::MoveOver(const std::string& path, const std::string& target)
{
    if (!MayReplace(target) || !Settle(path, target)) return false;
    if (::rename(path.c_str(), target.c_str()) != 0) return false;
    // Make the new name durable with the folder that holds it.
    const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

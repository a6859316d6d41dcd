#include "ReplacementFile.h"

#include "framework/NativePath.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What open(target, O_CREAT, 0666) would give a new file; an existing target
// keeps its own permissions, as truncating it would.
mode_t PermissionsFor(const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A file that its owner made read-only is kept, as opening it for writing
// would refuse.
bool MayReplace(const std::string& target)
{
    return ::access(target.c_str(), F_OK) != 0 || ::access(target.c_str(), W_OK) == 0;
}

}  // namespace

std::string ReplacementFile::CreateBeside(const std::string& target)
{
    const std::filesystem::path native(NativePath(target));
    if (!MayReplace(native.string())) return {};
    std::filesystem::path folder = native.parent_path();
    if (folder.empty()) folder = ".";
    std::string path = (folder / ("." + native.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(&path[0]);
    if (fd < 0) return {};
    const bool ready = ::fchmod(fd, PermissionsFor(native.string())) == 0;
    if (::close(fd) != 0 || !ready) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

bool ReplacementFile::MoveOver(const std::string& path, const std::string& target)
{
    const std::string native = NativePath(target);
    if (!MayReplace(native)) return false;
    if (::rename(path.c_str(), native.c_str()) != 0) return false;
    // Make the new name durable with the folder that holds it.
    std::filesystem::path folder = std::filesystem::path(native).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

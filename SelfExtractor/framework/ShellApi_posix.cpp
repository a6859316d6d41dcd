#include "ShellApi.h"
#include "NativePath.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int kShellFailed = 0x402;  // the shell's "unknown error" code

std::vector<std::string> SplitList(const char* list)
{
    std::vector<std::string> paths;
    for (const char* p = list; p && *p; p += paths.back().size() + 1)
        paths.emplace_back(p);
    return paths;
}

// The target of source: the destination itself, or the source's name inside
// it when the destination is an existing folder.
fs::path TargetFor(const fs::path& source, const fs::path& destination)
{
    std::error_code ec;
    return fs::is_directory(destination, ec) ? destination / source.filename() : destination;
}

bool Transfer(unsigned operation, const fs::path& source, const fs::path& destination)
{
    std::error_code ec;
    const fs::path target = TargetFor(source, destination);
    if (operation == FO_COPY)
        return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    fs::rename(source, target, ec);
    return !ec;
}

}  // namespace

int SHFileOperationA(SHFILEOPSTRUCTA* operation)
{
    const std::vector<std::string> sources = SplitList(operation->pFrom);
    if (sources.empty()) return kShellFailed;

    if (operation->wFunc == FO_DELETE) {
        for (const std::string& source : sources) {
            std::error_code ec;
            if (!fs::remove(NativePath(source), ec)) return kShellFailed;
        }
        return 0;
    }

    const std::vector<std::string> destinations = SplitList(operation->pTo);
    const bool pairwise = (operation->fFlags & FOF_MULTIDESTFILES) != 0;
    if (destinations.empty() || (pairwise && destinations.size() != sources.size()))
        return kShellFailed;

    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string& destination = destinations[pairwise ? i : 0];
        if (!Transfer(operation->wFunc, NativePath(sources[i]), NativePath(destination)))
            return kShellFailed;
    }
    return 0;
}

#include "ReplacementFile.h"

#include <windows.h>

namespace {

// Puts the file's data on the disk.
bool FlushToDisk(const std::string& path)
{
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool flushed = ::FlushFileBuffers(h) != FALSE;
    return ::CloseHandle(h) != FALSE && flushed;
}

// Gives path the hidden, system and archive attributes of an existing target.
// They go on before the rename: replacing a hidden or system file with one
// that lacks them is refused (access denied).
bool TakeAttributes(const std::string& path, const std::string& target)
{
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const DWORD old = ::GetFileAttributesA(target.c_str());
    if (old == INVALID_FILE_ATTRIBUTES) return true;
    const DWORD own = ::GetFileAttributesA(path.c_str());
    if (own == INVALID_FILE_ATTRIBUTES) return false;
    // NORMAL stands only for no attribute at all.
    const DWORD wanted = (own & ~(kept | FILE_ATTRIBUTE_NORMAL)) | (old & kept);
    return ::SetFileAttributesA(path.c_str(), wanted ? wanted : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

}  // namespace

std::string ReplacementFile::FinalTarget(const std::string& target) { return target; }

std::string ReplacementFile::CreateBeside(const std::string& target)
{
    // A read-only file is kept: replacing it would fail at the end anyway.
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return {};
    const std::string::size_type slash = target.find_last_of("\\/:");
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    char path[MAX_PATH];
    // Makes a new file of a unique name, sfxXXXX.tmp, in the folder.
    if (::GetTempFileNameA(folder.c_str(), "sfx", 0, path) == 0) return {};
    return path;
}

bool ReplacementFile::MoveOver(const std::string& path, const std::string& target)
{
    return TakeAttributes(path, target) && FlushToDisk(path) &&
           ::MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

#include "ReplacementFile.h"

#include <windows.h>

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
    return ::MoveFileExA(path.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

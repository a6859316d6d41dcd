#include "FreshFolder.h"

#include <cstring>

bool CreateFreshFolder(const char* parent, DrawFolderName drawName, int draws, SECURITY_ATTRIBUTES* security,
                       char* folder)
{
    const std::size_t length = std::strlen(parent);
    if (length < MAX_PATH) {
        std::memcpy(folder, parent, length);
        for (int draw = 0; draw < draws && drawName(folder + length); ++draw) {
            if (::CreateDirectoryA(folder, security)) return true;
            if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    folder[0] = '\0';
    return false;
}

#include "Module.h"

#include <climits>
#include <unistd.h>

std::string GetModuleFilePath()
{
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return std::string();
    return std::string(path, static_cast<std::size_t>(length));
}

bool FindModuleResource(const char*, uint16_t, ModuleResource&) { return false; }

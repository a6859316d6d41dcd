#include "Module.h"
#include "File.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// A resource built into the program by sfx_add_resource (cmake/Resources.cmake),
// laid out as its generated assembler writes it. The linker gathers the
// records of every resource in the section sfx_resources; a program without
// resources has none, and the bounds below are then null.
struct SfxResourceRecord {
    const char* type;
    uintptr_t id;
    const unsigned char* begin;
    const unsigned char* end;
};

extern "C" const SfxResourceRecord __start_sfx_resources[] __attribute__((weak));
extern "C" const SfxResourceRecord __stop_sfx_resources[] __attribute__((weak));

CString GetModuleFilePath()
{
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return CString();
    return CString(path, static_cast<std::size_t>(length));
}

bool FindModuleResource(const char* type, uint16_t id, ModuleResource& resource)
{
    for (const SfxResourceRecord* r = __start_sfx_resources; r != __stop_sfx_resources; ++r) {
        if (r->id == id && std::strcmp(r->type, type) == 0) {
            resource.data = r->begin;
            resource.size = static_cast<std::size_t>(r->end - r->begin);
            return true;
        }
    }
    return false;
}

bool IsRunningImage(const CFile& file)
{
    struct stat image, opened;
    return ::stat("/proc/self/exe", &image) == 0 && ::fstat(file.GetOsHandle(), &opened) == 0 &&
           image.st_dev == opened.st_dev && image.st_ino == opened.st_ino;
}

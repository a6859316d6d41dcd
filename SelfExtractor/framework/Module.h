// The running program's own module: its file path and its resources.
#pragma once

#include "String.h"

#include <cstddef>
#include <cstdint>

class CFile;

// Full path of the running program's file (GetModuleFileNameA with no module,
// 260-byte buffer); empty when the system cannot tell it.
CString GetModuleFilePath();

// True when file, open for reading, is the very file that the running
// program was started from, and not another that has since taken its name
// (a renamed program can be replaced under its old name while it runs).
bool IsRunningImage(const CFile& file);

// A resource's bytes, valid for the life of the module.
struct ModuleResource {
    const void* data = nullptr;
    std::size_t size = 0;
};

// Finds, loads and locks the resource of the given type whose name is the
// integer identifier id; false when the program has none such. Resources come
// from sfx_add_resource (cmake/Resources.cmake): the resource compiler's on
// Windows, assembled into the program natively.
bool FindModuleResource(const char* type, uint16_t id, ModuleResource& resource);

// The running program's own module: its file path and its resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Full path of the running program's file (GetModuleFileNameA with no module,
// 260-byte buffer); empty when the system cannot tell it.
std::string GetModuleFilePath();

// A resource's bytes, valid for the life of the module.
struct ModuleResource {
    const void* data = nullptr;
    std::size_t size = 0;
};

// Finds, loads and locks the resource of the given type whose name is the
// integer identifier id. The POSIX build carries no resources: always false.
bool FindModuleResource(const char* type, uint16_t id, ModuleResource& resource);

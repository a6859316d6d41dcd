// The test products that the test setup (scripts/setup-wine.sh) installs from
// tests/fixtures/host-product, and where their files lie.
#pragma once

#include "update/ProductCodes.h"

#include <windows.h>

#include <string>

namespace testproducts {

// Fabrimo 4.7.1, with all three components, in the main prefix.
inline const char* const FABRIMO = KNOWN_PRODUCT_CODES[0];
// Fabrimo 4.6.2 without the design files component, in the second-code prefix.
inline const char* const FABRIMO_SECOND = KNOWN_PRODUCT_CODES[1];
inline const char* const FABRIMO_THIRD = KNOWN_PRODUCT_CODES[2];  // installed nowhere
// Products that updates name as their host; none of the host product's
// components. FabrimoLite's code begins with 1, FabrimoViewer's with 9.
inline constexpr char LITE[] = "{1B3D5F70-9A2C-4E6B-8D1F-3A5C7E9B0D2F}";
inline constexpr char VIEWER[] = "{9F7D5B3A-1E0C-4A8E-B6D4-2C0E8A6F4B1D}";
// A well-formed code that no prefix knows.
inline constexpr char UNKNOWN[] = "{0E1D2C3B-4A59-4687-9A6B-5C4D3E2F1A0B}";

// The folder that the host product is installed in, with its trailing
// backslash: C:\Program Files (x86)\VELMORA\Fabrimo\ for the 32-bit package.
inline std::string FabrimoFolder()
{
    char programFiles[MAX_PATH] = {};
    ::GetEnvironmentVariableA("ProgramFiles(x86)", programFiles, MAX_PATH);
    return std::string(programFiles) + "\\VELMORA\\Fabrimo\\";
}

}  // namespace testproducts

// A folder of the packer's own under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

// Makes a new folder named prefix and random digits under the system's
// temporary folder; empty when none can be made.
std::filesystem::path MakeTemporaryFolder(const std::string& prefix);

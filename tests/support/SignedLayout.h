// Program images made byte by byte, and the layout that signing gives them,
// for reading signed installers without a signing tool.
#pragma once

#include "TestFiles.h"

#include <cstdint>

namespace sfxtest {

// The headers of a program image, 32-bit (PE32) or 64-bit (PE32+), with an
// empty security directory, padded with zeros to size bytes.
Bytes ImageStub(bool wide, std::size_t size = 1024);

// Sets the security directory of an image made by ImageStub.
void SetSecurityDirectory(Bytes& image, bool wide, uint32_t offset, uint32_t size);

// Signs file as a signing tool lays it out: zero bytes up to a multiple of 8,
// then a certificate table of tableSize bytes (not a real signature), named by
// the security directory.
Bytes AppendSignature(Bytes file, bool wide, uint32_t tableSize = 1500);

}  // namespace sfxtest

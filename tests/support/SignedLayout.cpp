#include "SignedLayout.h"

namespace sfxtest {

namespace {

const std::size_t kHeader = 0x40;  // where the PE signature lies in ImageStub

std::size_t OptionalHeader() { return kHeader + 4 + 20; }
std::size_t SecurityEntry(bool wide) { return OptionalHeader() + (wide ? 112 : 96) + 4 * 8; }

void Put(Bytes& bytes, std::size_t position, uint32_t value, int width = 4)
{
    for (int i = 0; i < width; ++i) bytes[position + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

Bytes ImageStub(bool wide, std::size_t size)
{
    Bytes image(size, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put(image, 0x3C, kHeader);
    image.replace(kHeader, 4, Bytes("PE\0\0", 4));
    Put(image, kHeader + 4, wide ? 0x8664 : 0x14C, 2);   // machine
    Put(image, kHeader + 4 + 16, wide ? 240 : 224, 2);  // size of the optional header
    Put(image, OptionalHeader(), wide ? 0x20B : 0x10B, 2);
    Put(image, OptionalHeader() + (wide ? 108 : 92), 16);  // data directories
    return image;
}

void SetSecurityDirectory(Bytes& image, bool wide, uint32_t offset, uint32_t size)
{
    Put(image, SecurityEntry(wide), offset);
    Put(image, SecurityEntry(wide) + 4, size);
}

Bytes AppendSignature(Bytes file, bool wide, uint32_t tableSize)
{
    file.append((8 - file.size() % 8) % 8, '\0');
    const auto offset = static_cast<uint32_t>(file.size());
    SetSecurityDirectory(file, wide, offset, tableSize);
    file += SampleBytes(tableSize, 77, false);
    return file;
}

}  // namespace sfxtest

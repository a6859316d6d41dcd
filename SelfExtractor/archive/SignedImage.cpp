#include "SignedImage.h"
#include "ByteOrder.h"

#include "framework/File.h"

namespace {

const int64_t kNewHeaderPointer = 0x3C;  // in the MS-DOS header: where the PE signature lies
const int kFileHeaderSize = 20;          // after the 4-byte signature "PE\0\0"
const unsigned kPe32Magic = 0x10B;
const unsigned kPe32PlusMagic = 0x20B;
const int kSecurityDirectory = 4;
const int kDirectoryEntrySize = 8;       // file offset and size, 4 bytes each
const int kMaxPadding = 7;

// Reads count bytes at position; false when they do not lie wholly inside the
// file's length.
bool ReadAt(CFile& file, int64_t length, int64_t position, void* buffer, unsigned count)
{
    if (position < 0 || position > length - count) return false;
    file.Seek(position, CFile::begin);
    return file.Read(buffer, count) == count;
}

unsigned ReadLittleEndian16(const unsigned char* bytes) { return bytes[0] | bytes[1] << 8; }

}  // namespace

bool FindCertificateTable(CFile& file, CertificateTable& table)
{
    const int64_t length = file.GetLength();
    unsigned char bytes[kFileHeaderSize + 4];

    if (!ReadAt(file, length, 0, bytes, 2) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    if (!ReadAt(file, length, kNewHeaderPointer, bytes, 4)) return false;
    const int64_t signature = static_cast<uint32_t>(ReadLittleEndian32(bytes));
    if (!ReadAt(file, length, signature, bytes, sizeof bytes) ||
        ReadLittleEndian32(bytes) != 0x00004550)  // "PE\0\0"
        return false;
    const unsigned optionalHeaderSize = ReadLittleEndian16(bytes + 4 + 16);
    const int64_t optionalHeader = signature + sizeof bytes;

    // Where the count of data directories and the directories themselves lie
    // depends on the image's width.
    if (!ReadAt(file, length, optionalHeader, bytes, 2)) return false;
    const unsigned magic = ReadLittleEndian16(bytes);
    int countField, directories;
    if (magic == kPe32Magic) {
        countField = 92;
        directories = 96;
    } else if (magic == kPe32PlusMagic) {
        countField = 108;
        directories = 112;
    } else {
        return false;
    }
    const int entry = directories + kSecurityDirectory * kDirectoryEntrySize;
    if (optionalHeaderSize < static_cast<unsigned>(entry + kDirectoryEntrySize)) return false;
    if (!ReadAt(file, length, optionalHeader + countField, bytes, 4) ||
        static_cast<uint32_t>(ReadLittleEndian32(bytes)) <= static_cast<uint32_t>(kSecurityDirectory))
        return false;
    if (!ReadAt(file, length, optionalHeader + entry, bytes, kDirectoryEntrySize)) return false;

    // Both fields are unsigned 32-bit; added in 64 bits they cannot wrap.
    const int64_t offset = static_cast<uint32_t>(ReadLittleEndian32(bytes));
    const int64_t size = static_cast<uint32_t>(ReadLittleEndian32(bytes + 4));
    if (size == 0 || offset + size != length || offset < optionalHeader + optionalHeaderSize)
        return false;
    table.directoryPosition = optionalHeader + entry;
    table.offset = offset;
    table.size = size;
    return true;
}

int64_t ArchiveEnd(CFile& file)
{
    CertificateTable table;
    if (!FindCertificateTable(file, table)) return file.GetLength();

    unsigned char padding[kMaxPadding];
    const auto count = static_cast<unsigned>(table.offset < kMaxPadding ? table.offset : kMaxPadding);
    file.Seek(table.offset - count, CFile::begin);
    if (file.Read(padding, count) != count) return file.GetLength();
    int64_t end = table.offset;
    for (unsigned i = count; i > 0 && padding[i - 1] == 0; --i) --end;
    return end;
}

void DropCertificateTable(CFile& file, const CertificateTable& table)
{
    const unsigned char empty[kDirectoryEntrySize] = {};
    file.Seek(table.directoryPosition, CFile::begin);
    file.Write(empty, sizeof empty);
    file.SetLength(table.offset);
}

// Signed program images. Signing a program appends a certificate table after
// everything in its file, pads the file with zero bytes to a multiple of 8
// before the table, and points the optional header's security directory
// (data directory 4: file offset and size) at the table. An archive appended
// to the program before it was signed therefore ends where the padding
// begins, no longer at the end of the file.
#pragma once

#include <cstdint>

class CFile;

// The certificate table of a signed image and the directory entry naming it.
struct CertificateTable {
    int64_t directoryPosition = 0;  // file position of the security directory entry
    int64_t offset = 0;             // file position where the table begins
    int64_t size = 0;               // the table's length; it ends at the end of the file
};

// True, with table filled in, when file holds a PE image (32- or 64-bit)
// whose security directory is non-empty, lies after the image's headers and
// ends exactly at the end of the file. False for every other file: one that
// is no PE image, an image without a security directory, or one whose
// directory is malformed (outside the file, not ending at its end, or
// overflowing 32 bits); such a file is read as an unsigned one.
bool FindCertificateTable(CFile& file, CertificateTable& table);

// Where an archive appended to file ends: for a signed image, where its
// certificate table begins, less at most 7 zero bytes of padding before it;
// otherwise the end of the file.
int64_t ArchiveEnd(CFile& file);

// Leaves the certificate table out of an image being written, opened for
// writing: clears its security directory entry and cuts the file where the
// table begins, the padding before it kept; the file position is then its
// new end. Throws CFileException when a write fails.
void DropCertificateTable(CFile& file, const CertificateTable& table);

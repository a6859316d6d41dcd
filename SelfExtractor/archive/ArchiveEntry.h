// One directory entry of an archive.
#pragma once

#include "framework/String.h"

#include <cstdint>

class CArchiveEntry {
public:
    CArchiveEntry() = default;

    // Empties both strings and sets the size to 0.
    void Reset();

    // Builder: takes the file's length, its path and its name (the part after
    // the last folder separator). False, entry unchanged, when the file cannot
    // be opened exclusively for reading, is 2 GiB or larger, or has a name
    // longer than the format allows.
    bool SetFromFile(const CString& sourcePath);

    // True for a patch entry (see SFX_PATCH_MARKER in SfxFormat.h).
    bool IsPatch() const;
    // The name of the file the entry makes: its name, or a patch's target.
    CString FileName() const;
    // Where the entry unpacks, relative to the output folder: its name, or a
    // patch's target inside SFX_PATCH_FOLDER.
    CString OutputName() const;

    CString m_strName;            // file name without folder, as in the directory
    CString m_strSourcePath;      // builder only: the source file's full path
    int32_t m_nSize = 0;          // unpacked size in bytes
    int32_t m_nPackedSize = 0;    // length of the entry's zlib stream
    int32_t m_nOffset = 0;        // absolute position of the stream in the archive
};

// One directory search: the entries of a folder that match a pattern, in the
// order the file system returns them; the search ends with the object.
#pragma once

#include <windows.h>

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind() { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts the search; false when nothing matches or the folder is gone.
    bool FindFirst(const char* pattern)
    {
        Close();
        m_hFind = ::FindFirstFileA(pattern, &m_data);
        return m_hFind != INVALID_HANDLE_VALUE;
    }
    // Moves to the next entry; false after the last.
    bool FindNext() { return ::FindNextFileA(m_hFind, &m_data) != FALSE; }
    // The current entry's name, without folder.
    const char* GetFileName() const { return m_data.cFileName; }
    bool IsFolder() const { return (m_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // The folder's own entries, "." and "..".
    bool IsDots() const
    {
        const char* name = m_data.cFileName;
        return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    }

    void Close()
    {
        if (m_hFind != INVALID_HANDLE_VALUE) ::FindClose(m_hFind);
        m_hFind = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_hFind = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA m_data = {};
};

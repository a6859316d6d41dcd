#include "ArchiveEntry.h"
#include "EntryName.h"
#include "SfxFormat.h"

#include "framework/File.h"
#include "framework/PathName.h"

#include <cstdint>

void CArchiveEntry::Reset()
{
    m_strName.clear();
    m_strSourcePath.clear();
    m_nSize = 0;
}

bool CArchiveEntry::SetFromFile(const CString& sourcePath)
{
    CFile source;
    if (!source.Open(sourcePath, CFile::modeRead | CFile::shareExclusive)) return false;
    const int64_t length = source.GetLength();
    if (source.GetError()) return false;
    source.Close();

    CString name = FileNamePart(sourcePath);
    if (length > INT32_MAX || name.size() > static_cast<std::size_t>(SFX_MAX_NAME)) return false;

    m_nSize = static_cast<int32_t>(length);
    m_strSourcePath = sourcePath;
    m_strName = std::move(name);
    return true;
}

bool CArchiveEntry::IsPatch() const
{
    CString target;
    return IsPatchEntryName(m_strName, target);
}

CString CArchiveEntry::FileName() const
{
    CString target;
    return IsPatchEntryName(m_strName, target) ? target : m_strName;
}

CString CArchiveEntry::OutputName() const
{
    CString target;
    if (!IsPatchEntryName(m_strName, target)) return m_strName;
    CString path = SFX_PATCH_FOLDER;
    path += '\\';
    path += target;
    return path;
}

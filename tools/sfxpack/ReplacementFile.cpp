#include "ReplacementFile.h"

#include "framework/File.h"

ReplacementFile::~ReplacementFile()
{
    if (!m_strPath.empty() && !m_bCommitted) CFile::Remove(m_strPath);
}

bool ReplacementFile::Create(const std::string& target)
{
    m_strTarget = FinalTarget(target);
    m_strPath = CreateBeside(m_strTarget);
    return !m_strPath.empty();
}

bool ReplacementFile::Commit()
{
    m_bCommitted = MoveOver(m_strPath, m_strTarget);
    return m_bCommitted;
}

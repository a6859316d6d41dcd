#include "NewFile.h"

#include <new>

CNewFile::~CNewFile()
{
    if (m_kept) return;
    m_file.Close();
    if (m_created) CFile::Remove(m_path);
}

bool CNewFile::Create()
{
    m_buffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
    m_created = m_buffer && m_file.Open(m_path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                                                    CFile::sequential);
    return m_created;
}

bool CNewFile::Close() { return Flush() && m_file.Close(); }

bool CNewFile::Flush()
{
    m_file.Write(m_buffer.get(), static_cast<unsigned>(m_used));
    if (m_file.GetError()) return false;
    m_hash.Update(m_buffer.get(), m_used);
    m_progress.Add(m_used);
    m_used = 0;
    return true;
}

// The file object's blocks for sequential files, over the platform's own
// calls (File_posix.cpp, File_win32.cpp), which every other file uses
// directly.
#include "File.h"

#include <algorithm>
#include <cstring>
#include <new>

CFile::CFile() = default;

CFile::~CFile() { Close(); }

bool CFile::Open(const CString& path, unsigned flags)
{
    Close();
    m_error.reset();
    if (!OsOpen(path, flags)) return false;
    if (flags & sequential) {
        m_block.reset(new (std::nothrow) unsigned char[kBlockSize]);
        if (!m_block) {
            OsClose();
            return false;
        }
        m_writable = (flags & (modeWrite | modeReadWrite)) != 0;
        m_position = m_osPosition = m_blockStart = 0;
        m_filled = m_pending = 0;
    }
    return true;
}

unsigned CFile::Read(void* buffer, unsigned count)
{
    if (m_error) return 0;
    if (!m_block) return OsRead(buffer, count);
    WriteBlock();
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned total = 0;
    while (total < count) {
        if (!InBlock(m_position)) {
            if (count - total >= kBlockSize) {
                // A read of a block or more goes straight to the caller.
                MoveOsPosition(m_position);
                const unsigned read = OsRead(bytes + total, count - total);
                m_osPosition += read;
                m_position += read;
                return total + read;
            }
            FillBlock();
            if (!InBlock(m_position)) break;  // the end of the file
        }
        const auto offset = static_cast<unsigned>(m_position - m_blockStart);
        const unsigned take = std::min(count - total, m_filled - offset);
        std::memcpy(bytes + total, m_block.get() + offset, take);
        m_position += take;
        total += take;
    }
    return total;
}

void CFile::Write(const void* buffer, unsigned count)
{
    if (m_error) return;
    if (!m_block || !m_writable) return OsWrite(buffer, count);
    m_filled = 0;  // what was read ahead may be overwritten
    if (m_pending == 0) m_blockStart = m_position;
    if (m_pending + count > kBlockSize) {
        WriteBlock();
        if (count >= kBlockSize) {
            // A write of a block or more goes straight to the file.
            MoveOsPosition(m_position);
            OsWrite(buffer, count);
            m_osPosition += count;
            m_position += count;
            return;
        }
        m_blockStart = m_position;
    }
    std::memcpy(m_block.get() + m_pending, buffer, count);
    m_pending += count;
    m_position += count;
}

int64_t CFile::Seek(int64_t offset, SeekPosition from)
{
    if (m_error) return 0;
    if (!m_block) return OsSeek(offset, from);
    int64_t target = offset;
    if (from == current) target += m_position;
    if (from == end) target += GetLength();
    if (target < 0) return OsSeek(target, begin);  // refused by the system: the file error, with its number
    if (target != m_position) WriteBlock();
    m_position = target;
    return target;
}

int64_t CFile::GetPosition() const
{
    if (m_error) return 0;
    return m_block ? m_position : OsPosition();
}

int64_t CFile::GetLength() const
{
    if (m_error) return 0;
    const int64_t length = OsLength();
    return m_pending ? std::max(length, m_blockStart + m_pending) : length;
}

void CFile::Flush()
{
    if (m_block) WriteBlock();
}

void CFile::SetLength(int64_t length)
{
    if (m_error) return;
    if (m_block) {
        WriteBlock();
        m_filled = 0;
    }
    OsSetLength(length);
    m_position = m_osPosition = length;
}

bool CFile::Close()
{
    if (m_block && IsOpen()) WriteBlock();
    const bool written = !m_error;
    m_block.reset();
    m_filled = m_pending = 0;
    const bool closed = OsClose();
    return written && closed;
}

void CFile::MoveOsPosition(int64_t position)
{
    if (m_osPosition != position) m_osPosition = OsSeek(position, begin);
}

bool CFile::InBlock(int64_t position) const
{
    return m_pending == 0 && position >= m_blockStart && position < m_blockStart + m_filled;
}

// Reads the block that holds the position. A reader that walks back through
// the file (a directory read from the end, entries taken from the last) gets
// the block that ends where the previous one began, so each block is read
// once either way.
void CFile::FillBlock()
{
    int64_t start = m_position;
    if (m_filled != 0 && m_position < m_blockStart && m_blockStart - m_position <= kBlockSize)
        start = std::max<int64_t>(0, m_blockStart - kBlockSize);
    m_filled = 0;
    MoveOsPosition(start);
    m_blockStart = start;
    m_filled = OsRead(m_block.get(), kBlockSize);
    m_osPosition += m_filled;
}

// Writes the bytes waiting in the block. They are given up first, so that a
// write that failed is not tried again by Close.
void CFile::WriteBlock()
{
    if (m_pending == 0) return;
    const unsigned pending = m_pending;
    m_pending = 0;
    MoveOsPosition(m_blockStart);
    OsWrite(m_block.get(), pending);
    m_osPosition += pending;
}

// The file object's system calls over POSIX descriptors. POSIX has no share
// modes, so the sharing flags are accepted and not enforced.
#include "File.h"
#include "NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CFile::OsOpen(const CString& path, unsigned flags)
{
    int oflags = O_RDONLY | O_CLOEXEC;
    if (flags & modeWrite) oflags = O_WRONLY | O_CLOEXEC;
    if (flags & modeReadWrite) oflags = O_RDWR | O_CLOEXEC;
    if (flags & modeCreate) oflags |= (flags & modeNoTruncate) ? O_CREAT : (O_CREAT | O_TRUNC);

    int fd = ::open(NativePath(path).c_str(), oflags, 0666);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_strPath = path;
    return true;
}

bool CFile::IsOpen() const { return m_fd >= 0; }

// After the file error each call does nothing and gives 0.
unsigned CFile::OsRead(void* buffer, unsigned count)
{
    auto* bytes = static_cast<char*>(buffer);
    unsigned total = 0;
    while (total < count && !m_error) {
        ssize_t n = ::read(m_fd, bytes + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Fail("read");
            return 0;
        }
        if (n == 0) break;
        total += static_cast<unsigned>(n);
    }
    return total;
}

void CFile::OsWrite(const void* buffer, unsigned count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    unsigned total = 0;
    while (total < count && !m_error) {
        ssize_t n = ::write(m_fd, bytes + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            Fail("write");
            return;
        }
        total += static_cast<unsigned>(n);
    }
}

int64_t CFile::OsSeek(int64_t offset, SeekPosition from)
{
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (m_error) return 0;
    const off_t position = ::lseek(m_fd, offset, whence[from]);
    if (position >= 0) return position;
    Fail("seek");
    return 0;
}

int64_t CFile::OsPosition() const
{
    if (m_error) return 0;
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position >= 0) return position;
    Fail("seek");
    return 0;
}

int64_t CFile::OsLength() const
{
    struct stat st;
    if (m_error) return 0;
    if (::fstat(m_fd, &st) == 0) return st.st_size;
    Fail("get the length of");
    return 0;
}

void CFile::OsSetLength(int64_t length)
{
    if (m_error) return;
    if (::ftruncate(m_fd, length) != 0) Fail("set the length of");
    OsSeek(length, begin);
}

// close is not retried on EINTR: the descriptor is released either way.
bool CFile::OsClose()
{
    const bool closed = m_fd < 0 || ::close(m_fd) == 0;
    m_fd = -1;
    m_strPath.clear();
    return closed;
}

bool CFile::Remove(const CString& path) { return ::unlink(NativePath(path).c_str()) == 0; }

void CFile::Fail(const char* operation) const
{
    if (!m_error) m_error.reset(new CFileException(m_strPath, operation, static_cast<unsigned long>(errno)));
}

#include "File.h"

namespace {

CString Decimal(unsigned long value)
{
    char digits[24];
    char* const end = digits + sizeof digits;
    char* first = end;
    do {
        *--first = static_cast<char>('0' + value % 10);
    } while (value /= 10);
    return CString(first, static_cast<std::size_t>(end - first));
}

CString Describe(const CString& path, const char* operation, unsigned long osError)
{
    return "cannot " + CString(operation) + " " + (path.empty() ? CString("file") : path) +
           " (system error " + Decimal(osError) + ")";
}

}  // namespace

CFileException::CFileException(const CString& path, const char* operation,
                               unsigned long osError)
    : m_strMessage(Describe(path, operation, osError)), m_strPath(path), m_osError(osError)
{
}

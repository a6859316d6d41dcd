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

// Appended piece by piece, without a temporary text for each joint.
CString Describe(const CString& path, const char* operation, unsigned long osError)
{
    CString text = "cannot ";
    text += operation;
    text += ' ';
    if (path.empty())
        text += "file";
    else
        text += path;
    text += " (system error ";
    text += Decimal(osError);
    text += ')';
    return text;
}

}  // namespace

CFileException::CFileException(const CString& path, const char* operation,
                               unsigned long osError)
    : m_strMessage(Describe(path, operation, osError)), m_strPath(path), m_osError(osError)
{
}

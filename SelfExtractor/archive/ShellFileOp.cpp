#include "ShellFileOp.h"

CShellFileOp::CShellFileOp() : m_operation(), m_sources(1, '\0'), m_destinations(1, '\0') {}

CShellFileOp::CShellFileOp(HWND owner, unsigned operation, const std::string& source,
                           const std::string& destination, uint16_t flags,
                           const std::string& progressTitle)
    : CShellFileOp()
{
    m_operation.hwnd = owner;
    m_strProgressTitle = progressTitle;
    m_operation.lpszProgressTitle = m_strProgressTitle.c_str();
    SetFlags(flags);
    AddPath(sourceList, source);
    AddPath(destinationList, destination);
    Run(operation);
}

void CShellFileOp::AddPath(PathList list, const std::string& path)
{
    std::vector<char>& paths = list == sourceList ? m_sources : m_destinations;
    paths.pop_back();  // the list's closing zero
    paths.insert(paths.end(), path.begin(), path.end());
    paths.push_back('\0');
    paths.push_back('\0');
}

int CShellFileOp::Run(unsigned operation)
{
    m_operation.fAnyOperationsAborted = 0;
    m_operation.wFunc = operation;
    m_operation.pFrom = m_sources.data();
    m_operation.pTo = m_destinations.size() > 1 ? m_destinations.data() : nullptr;
    m_nResult = SHFileOperationA(&m_operation);
    return m_nResult;
}

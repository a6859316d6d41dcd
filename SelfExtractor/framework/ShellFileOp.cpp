#include "ShellFileOp.h"

CShellFileOp::CShellFileOp() : m_operation() {}

void CShellFileOp::AddPath(PathList list, const CString& path)
{
    CString& paths = list == sourceList ? m_strSources : m_strDestinations;
    paths += path;
    paths += '\0';
}

int CShellFileOp::Run(unsigned operation)
{
    m_operation.fAnyOperationsAborted = 0;
    m_operation.wFunc = operation;
    m_operation.pFrom = m_strSources.c_str();
    m_operation.pTo = m_strDestinations.empty() ? nullptr : m_strDestinations.c_str();
    m_nResult = SHFileOperationA(&m_operation);
    return m_nResult;
}

int ShellDeleteSilently(const CString& path, HWND owner)
{
    CShellFileOp op;
    op.SetOwner(owner);
    op.SetFlags(CShellFileOp::Silent);
    op.AddPath(CShellFileOp::sourceList, path);
    return op.Delete();
}

#include "Security.h"

#include <sddl.h>

#include <utility>

bool IsProcessElevated()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool known =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    ::CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

CSecurityDescriptor::CSecurityDescriptor(const char* sddl)
{
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                &m_pDescriptor, nullptr))
        m_pDescriptor = nullptr;
}

CSecurityDescriptor::~CSecurityDescriptor()
{
    if (m_pDescriptor) ::LocalFree(m_pDescriptor);
}

CSecurityDescriptor::CSecurityDescriptor(CSecurityDescriptor&& other) noexcept
    : m_pDescriptor(std::exchange(other.m_pDescriptor, nullptr))
{
}

CSecurityDescriptor& CSecurityDescriptor::operator=(CSecurityDescriptor&& other) noexcept
{
    std::swap(m_pDescriptor, other.m_pDescriptor);
    return *this;
}

SECURITY_ATTRIBUTES CSecurityDescriptor::Attributes() const
{
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), m_pDescriptor, FALSE};
}

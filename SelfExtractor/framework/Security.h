// The process's rights, and the security that the program gives to what it
// creates.
#pragma once

#include <windows.h>

// True when the process token says it is elevated (TokenElevation): the
// process runs with an administrator's full rights, which the user's other
// programs do not have. False when it is not, and when the token cannot tell
// (a system without elevation, where there is no such boundary).
bool IsProcessElevated();

// A security descriptor built from its text form (SDDL, revision 1), owned:
// released with the object.
class CSecurityDescriptor {
public:
    explicit CSecurityDescriptor(const char* sddl);
    ~CSecurityDescriptor();
    CSecurityDescriptor(const CSecurityDescriptor&) = delete;
    CSecurityDescriptor& operator=(const CSecurityDescriptor&) = delete;
    CSecurityDescriptor(CSecurityDescriptor&& other) noexcept;
    CSecurityDescriptor& operator=(CSecurityDescriptor&& other) noexcept;

    // False when the text could not be converted.
    bool IsValid() const { return m_pDescriptor != nullptr; }
    PSECURITY_DESCRIPTOR Get() const { return m_pDescriptor; }
    // Attributes that create an object with this descriptor (handles not
    // inherited); they refer to this object's descriptor.
    SECURITY_ATTRIBUTES Attributes() const;

private:
    PSECURITY_DESCRIPTOR m_pDescriptor = nullptr;
};

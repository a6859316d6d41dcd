#include "InstallerKey.h"

namespace {

const char kKey[] = "Software\\VELMORA\\Fabrimo Update";
const REGSAM kView = KEY_WOW64_32KEY;

}  // namespace

HKEY InstallerHive(bool elevated) { return elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

CInstallerKey::CInstallerKey(HKEY hive)
{
    if (::RegCreateKeyExA(hive, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | kView, nullptr, &m_hKey,
                          nullptr) != ERROR_SUCCESS)
        m_hKey = nullptr;
}

CInstallerKey::~CInstallerKey()
{
    if (m_hKey) ::RegCloseKey(m_hKey);
}

bool CInstallerKey::Read(const char* name, DWORD type, CString& value) const
{
    value.clear();
    DWORD found = 0;
    DWORD size = 0;
    if (!m_hKey || ::RegQueryValueExA(m_hKey, name, nullptr, &found, nullptr, &size) != ERROR_SUCCESS ||
        found != type)
        return false;
    value.resize(size);
    if (size && ::RegQueryValueExA(m_hKey, name, nullptr, &found, reinterpret_cast<BYTE*>(value.data()),
                                   &size) != ERROR_SUCCESS) {
        value.clear();
        return false;
    }
    value.resize(size);
    const std::size_t end = value.find('\0');
    if (type == REG_SZ && end != CString::npos) value.resize(end);  // a text's end is the string's own
    return true;
}

bool CInstallerKey::Write(const char* name, DWORD type, const CString& value)
{
    // A text is written with its end; a multi-string carries its ends itself.
    const DWORD size = static_cast<DWORD>(value.size() + (type == REG_SZ ? 1 : 0));
    if (!m_hKey || ::RegSetValueExA(m_hKey, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), size) !=
                       ERROR_SUCCESS)
        return false;
    ::RegFlushKey(m_hKey);
    return true;
}

void CInstallerKey::Delete(const char* name)
{
    if (m_hKey) ::RegDeleteValueA(m_hKey, name);
}

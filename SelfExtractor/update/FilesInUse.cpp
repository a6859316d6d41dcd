#include "FilesInUse.h"

#include "framework/SystemDlls.h"

#include <memory>

namespace {

CString Narrow(const WCHAR* text)
{
    char narrow[CCH_RM_MAX_APP_NAME * 2 + 2] = {};
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
    return narrow;
}

}  // namespace

CString ApplicationsUsing(const char* path)
{
    WCHAR widePath[MAX_PATH] = {};
    if (!::MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH)) return CString();
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (sysdll::RmStartSession(&session, 0, key) != ERROR_SUCCESS) return CString();
    CString names;
    LPCWSTR files[] = {widePath};
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    if (sysdll::RmRegisterResources(session, 1, files) == ERROR_SUCCESS &&
        sysdll::RmGetList(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA && needed > 0) {
        count = needed;
        std::unique_ptr<RM_PROCESS_INFO[]> apps(new RM_PROCESS_INFO[count]);
        if (sysdll::RmGetList(session, &needed, &count, apps.get(), &reasons) == ERROR_SUCCESS) {
            for (UINT i = 0; i < count; ++i) names += Narrow(apps[i].strAppName) + "\n";
        }
    }
    sysdll::RmEndSession(session);
    return names;
}

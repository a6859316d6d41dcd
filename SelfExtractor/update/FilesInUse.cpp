#include "FilesInUse.h"

#include "framework/SystemDlls.h"

#include <restartmanager.h>

#include <memory>

namespace {

// The Restart Manager, loaded from the system folder on first use (like the
// DLLs of framework/SystemDlls.h) and kept for the program's life.
struct RestartManager {
    HMODULE module = LoadSystemLibrary("rstrtmgr.dll");
    decltype(::RmStartSession)* startSession = FindFunction<decltype(::RmStartSession)>(module, "RmStartSession");
    decltype(::RmRegisterResources)* registerResources =
        FindFunction<decltype(::RmRegisterResources)>(module, "RmRegisterResources");
    decltype(::RmGetList)* getList = FindFunction<decltype(::RmGetList)>(module, "RmGetList");
    decltype(::RmEndSession)* endSession = FindFunction<decltype(::RmEndSession)>(module, "RmEndSession");
};

}  // namespace

CString ApplicationsUsing(const char* path)
{
    static const RestartManager rm;
    WCHAR widePath[MAX_PATH] = {};
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (!rm.startSession || !rm.registerResources || !rm.getList || !rm.endSession ||
        !::MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) ||
        rm.startSession(&session, 0, key) != ERROR_SUCCESS)
        return CString();
    CString names;
    LPCWSTR files[] = {widePath};
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    if (rm.registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
        rm.getList(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA && needed > 0) {
        count = needed;
        std::unique_ptr<RM_PROCESS_INFO[]> apps(new RM_PROCESS_INFO[count]);
        if (rm.getList(session, &needed, &count, apps.get(), &reasons) == ERROR_SUCCESS) {
            for (UINT i = 0; i < count; ++i) {
                char name[CCH_RM_MAX_APP_NAME * 2 + 2] = {};
                ::WideCharToMultiByte(CP_ACP, 0, apps[i].strAppName, -1, name, sizeof name - 1, nullptr, nullptr);
                if (i) names += "\n";
                names += name;
            }
        }
    }
    rm.endSession(session);
    return names;
}

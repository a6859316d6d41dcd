#include "update/ProductLookup.h"

#include "framework/SystemDlls.h"
#include "update/ComponentFolder.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

const DWORD kLocationSize = 260;
const DWORD kVersionSize = 256;

// Copies text into out (size bytes), cut to size - 1 characters, with its NUL.
void CopyCut(const char* text, char* out, uint32_t size)
{
    if (size == 0) return;
    const std::size_t length = std::min<std::size_t>(std::strlen(text), size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool AskInstaller(const char* productCode, void*)
{
    return IsProductInstalled(productCode);
}

}  // namespace

bool IsProductInstalled(const char* productCode)
{
    char location[kLocationSize] = {};
    DWORD count = kLocationSize;
    return sysdll::MsiGetProductInfoA(productCode, "InstallLocation", location, &count) ==
           ERROR_SUCCESS;
}

bool GetRegisteredProductVersion(const char* productCode, char* version, uint32_t size)
{
    char text[kVersionSize] = {};
    DWORD count = kVersionSize;
    if (sysdll::MsiGetProductInfoA(productCode, "VersionString", text, &count) != ERROR_SUCCESS) return false;
    CopyCut(text, version, size);
    return true;
}

bool GetInstalledProductVersion(const char* productCode, char* version, uint32_t size)
{
    MSIHANDLE product = 0;
    if (sysdll::MsiOpenProductA(productCode, &product) != ERROR_SUCCESS) return false;

    char text[kVersionSize] = {};
    DWORD count = kVersionSize;
    const bool read =
        sysdll::MsiGetPropertyA(product, "ProductVersion", text, &count) == ERROR_SUCCESS;
    if (read) CopyCut(text, version, size);
    sysdll::MsiCloseHandle(product);
    return read;
}

char* GetDesignComponentFolder(const char* productCode, char* buffer, uint32_t size)
{
    if (!buffer) return nullptr;
    if (productCode[0] == '\0' || productCode[1] == '\0') return buffer;
    return QueryComponentFolder(productCode, DESIGN_FILES_FOLDER_COMPONENT, buffer, size) ? buffer : nullptr;
}

CProductFolders::CProductFolders(const char* productCode)
{
    ::lstrcpynA(m_productCode, productCode, sizeof m_productCode);
}

void CProductFolders::AskEverything()
{
    ProductInstalled();
    char folder[260];
    for (const char* component : {UPDATE_FILE_COMPONENT, DESIGN_WORKER_COMPONENT, DESIGN_FILES_FOLDER_COMPONENT})
        ComponentFolder(component, folder);
}

bool CProductFolders::ProductInstalled()
{
    if (m_installed < 0) m_installed = IsProductInstalled(m_productCode) ? 1 : 0;
    return m_installed == 1;
}

bool CProductFolders::ComponentFolder(const char* componentCode, char* folder)
{
    for (int i = 0; i < m_nAnswers; ++i) {
        if (std::strcmp(m_answers[i].componentCode, componentCode) == 0) {
            std::memcpy(folder, m_answers[i].folder, sizeof m_answers[i].folder);
            return m_answers[i].found;
        }
    }
    const bool found = QueryComponentFolder(m_productCode, componentCode, folder, sizeof m_answers[0].folder);
    if (m_nAnswers < static_cast<int>(sizeof m_answers / sizeof m_answers[0])) {
        Answer& answer = m_answers[m_nAnswers++];
        answer.componentCode = componentCode;
        answer.found = found;
        std::memcpy(answer.folder, folder, sizeof answer.folder);
    }
    return found;
}

CString FindHostProduct(const CandidateSet& candidates)
{
    return FindHostProduct(candidates, AskInstaller, nullptr);
}

CString FindHostProduct(const CandidateSet& candidates, ProductInstalledTest isInstalled,
                            void* user)
{
    for (const char* code : KNOWN_PRODUCT_CODES) {
        if (isInstalled(code, user)) return code;
    }
    for (const CString& code : candidates) {
        if (isInstalled(code.c_str(), user)) return code;
    }
    return CString();
}

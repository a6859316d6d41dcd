#include "ResourceString.h"

#include <windows.h>

bool LoadResourceString(CString& text, unsigned nID)
{
    // With a zero size the system hands out the text in the resource itself.
    const wchar_t* wide = nullptr;
    const int length = ::LoadStringW(::GetModuleHandleA(nullptr), nID,
                                     reinterpret_cast<LPWSTR>(&wide), 0);
    if (length <= 0 || !wide) return false;
    const int size = ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    CString converted(size, '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, &converted[0], size, nullptr, nullptr);
    text = converted;
    return true;
}

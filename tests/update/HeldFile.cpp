#include "HeldFile.h"

#include "framework/Module.h"

#include <filesystem>

namespace sfxtest {

namespace {

HANDLE Event(const std::string& name) { return ::CreateEventA(nullptr, TRUE, FALSE, ("Local\\" + name).c_str()); }

const char* Verb(HeldFile::How how)
{
    switch (how) {
    case HeldFile::How::OpenWithoutSharing:
        return "open";
    case HeldFile::How::OpenWithoutDeleteSharing:
        return "share";
    default:
        return "load";
    }
}

}  // namespace

HeldFile::HeldFile(How how, const std::string& path)
{
    static int counter = 0;
    const std::string name = "sfx-held-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
    m_hHeld = Event(name + ".held");
    m_hRelease = Event(name + ".release");
    const std::string holder =
        (std::filesystem::path(GetModuleFilePath().c_str()).parent_path() / "FileHolder.exe").string();
    std::string line = "\"" + holder + "\" " + Verb(how) + " \"" + path +
                       "\" " + name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!::CreateProcessA(holder.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &m_process))
        return;
    const HANDLE either[] = {m_hHeld, m_process.hProcess};
    m_bHeld = ::WaitForMultipleObjects(2, either, FALSE, 20000) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile()
{
    Release();
    ::CloseHandle(m_hHeld);
    ::CloseHandle(m_hRelease);
}

void HeldFile::Release()
{
    ::SetEvent(m_hRelease);
    if (!m_process.hProcess) return;
    ::WaitForSingleObject(m_process.hProcess, 20000);
    ::CloseHandle(m_process.hProcess);
    ::CloseHandle(m_process.hThread);
    m_process = {};
}

}  // namespace sfxtest

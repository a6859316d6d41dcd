// A file held by another running program (tests/fixtures/file-holder), as
// a file in use is: opened without sharing, opened without delete sharing,
// or loaded as an image.
#pragma once

#include <windows.h>

#include <string>

namespace sfxtest {

class HeldFile {
public:
    enum class How { OpenWithoutSharing, OpenWithoutDeleteSharing, LoadedImage };

    // Starts the holder on path and waits until it holds the file; Held()
    // tells whether it does.
    HeldFile(How how, const std::string& path);
    // Lets the file go and waits for the holder's end.
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Held() const { return m_bHeld; }
    // Lets the file go now; the holder has ended when this returns.
    void Release();

private:
    PROCESS_INFORMATION m_process = {};
    HANDLE m_hHeld = nullptr;
    HANDLE m_hRelease = nullptr;
    bool m_bHeld = false;
};

}  // namespace sfxtest

// A caller's error that the packer's patch maker raises: an argument that a
// routine cannot work with. A std::exception, so that the packer's guarded
// blocks report it by its text. (The installer is built without exceptions.)
#pragma once

#include <exception>

class CInvalidArgException : public std::exception {
public:
    // message: a text that lives as long as the program (a literal).
    explicit CInvalidArgException(const char* message) : m_pszMessage(message) {}
    const char* what() const noexcept override { return m_pszMessage; }

private:
    const char* m_pszMessage;
};

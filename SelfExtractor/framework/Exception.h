// A caller's error that the program raises: an argument that a routine cannot
// work with. Like the file error, it is a std::exception, so that the
// window's handling of errors in message handlers reports it by its text.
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

// The program's text string: 8-bit characters in the ANSI code page, counted
// (so a text may hold zero bytes, as the shell's path lists do) and always
// followed by a zero byte for the system's functions.
//
// Copies share one buffer and count their owners; the first change made
// through a copy gives it a buffer of its own, so a copy never sees another
// one change. The count is atomic: copies may live on different threads.
// Members are named as those of the standard string, which the tools and
// tests use beside it; a standard string converts to and from this one.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

class CString {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    CString() noexcept = default;
    CString(const char* text);  // null: empty
    CString(const char* text, std::size_t length);
    CString(std::size_t count, char c);
    CString(const CString& other) noexcept;
    CString(CString&& other) noexcept : m_pData(std::exchange(other.m_pData, nullptr)) {}
    ~CString() { Release(); }

    // Any other string type with c_str() and size(), such as the standard one.
    template <class Text, class = std::enable_if_t<!std::is_same_v<Text, CString>>,
              class = decltype(std::declval<const Text&>().c_str()),
              class = decltype(std::declval<const Text&>().size())>
    CString(const Text& text) : CString(text.c_str(), text.size())
    {
    }
    // Into any other class that is built from a pointer and a length.
    template <class Text, class = std::enable_if_t<std::is_class_v<Text> &&
                                                   !std::is_same_v<Text, CString> &&
                                                   std::is_constructible_v<Text, const char*, std::size_t>>>
    operator Text() const
    {
        return Text(data(), size());
    }

    CString& operator=(const CString& other) noexcept;
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text) { return assign(text, Length(text)); }

    // Kept out of line: inlined, every use would test for a text and name
    // the empty one itself.
    [[gnu::noinline]] const char* c_str() const { return m_pData ? m_pData->text : ""; }
    const char* data() const { return c_str(); }
    // Writable characters, this copy's own.
    char* data();
    std::size_t size() const { return m_pData ? m_pData->length : 0; }
    std::size_t length() const { return size(); }
    bool empty() const { return size() == 0; }

    char operator[](std::size_t index) const { return c_str()[index]; }
    char& operator[](std::size_t index) { return data()[index]; }
    char back() const { return c_str()[size() - 1]; }
    const char* begin() const { return c_str(); }
    const char* end() const { return c_str() + size(); }

    void clear() { Release(); }
    CString& assign(const char* text, std::size_t length);
    CString& append(const char* text, std::size_t length);
    CString& operator+=(const CString& text) { return append(text.data(), text.size()); }
    CString& operator+=(const char* text) { return append(text, Length(text)); }
    CString& operator+=(char c) { return append(&c, 1); }
    // Cuts or extends the text to length characters; new ones are zero bytes.
    void resize(std::size_t length);

    // The text from pos, at most count characters (pos at most size()).
    CString substr(std::size_t pos, std::size_t count = npos) const;
    // Positions of a character, or npos.
    std::size_t find(char c, std::size_t pos = 0) const;
    std::size_t find(const char* text, std::size_t pos = 0) const;
    std::size_t rfind(char c) const;
    std::size_t find_last_of(const char* set) const;
    std::size_t find_last_not_of(char c) const;
    // Compares as unsigned bytes; on equal bytes the shorter text comes first.
    int compare(const CString& other) const;

private:
    struct Data {
        std::atomic<long> references;
        std::size_t length;
        std::size_t capacity;
        char text[1];  // capacity + 1 bytes
    };

    static std::size_t Length(const char* text);
    static Data* Allocate(std::size_t capacity);
    // Makes the buffer this copy's own with room for capacity characters.
    void Reserve(std::size_t capacity);
    void Release() noexcept;

    Data* m_pData = nullptr;
};

CString operator+(const CString& left, const CString& right);
CString operator+(const CString& left, const char* right);
CString operator+(const char* left, const CString& right);
CString operator+(const CString& left, char right);

bool operator==(const CString& left, const CString& right);
inline bool operator!=(const CString& left, const CString& right) { return !(left == right); }
bool operator==(const CString& left, const char* right);
inline bool operator==(const char* left, const CString& right) { return right == left; }
inline bool operator!=(const CString& left, const char* right) { return !(left == right); }
inline bool operator!=(const char* left, const CString& right) { return !(right == left); }
inline bool operator<(const CString& left, const CString& right) { return left.compare(right) < 0; }

// Writes text to an output stream (the tools and tests print names).
template <class Stream, class = decltype(std::declval<Stream&>().write("", 0))>
Stream& operator<<(Stream& stream, const CString& text)
{
    stream.write(text.data(), static_cast<long>(text.size()));
    return stream;
}

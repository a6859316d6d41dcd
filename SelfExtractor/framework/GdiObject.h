// GDI objects that delete themselves. Each owns one handle; copying is
// forbidden and moving hands the handle over, so no handle is deleted twice.
#pragma once

#include <windows.h>

#include <utility>

template <class Handle>
class CGdiObject {
public:
    CGdiObject() = default;
    explicit CGdiObject(Handle handle) : m_handle(handle) {}
    ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    CGdiObject(CGdiObject&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    CGdiObject& operator=(CGdiObject&& other) noexcept
    {
        if (this != &other) Attach(std::exchange(other.m_handle, nullptr));
        return *this;
    }

    operator Handle() const { return m_handle; }
    Handle GetSafeHandle() const { return m_handle; }

    // Deletes the object held before, if any, and takes handle.
    void Attach(Handle handle)
    {
        DeleteObject();
        m_handle = handle;
    }
    Handle Detach() { return std::exchange(m_handle, nullptr); }
    void DeleteObject()
    {
        if (m_handle) ::DeleteObject(std::exchange(m_handle, nullptr));
    }

private:
    Handle m_handle = nullptr;
};

// A bitmap in the format of a drawing context.
class CBitmap : public CGdiObject<HBITMAP> {
public:
    bool CreateCompatibleBitmap(HDC hDC, int width, int height)
    {
        Attach(::CreateCompatibleBitmap(hDC, width, height));
        return GetSafeHandle() != nullptr;
    }
};

// A solid brush.
class CBrush : public CGdiObject<HBRUSH> {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) : CGdiObject(::CreateSolidBrush(color)) {}
};

// A rectangular region, in device units.
class CRgn : public CGdiObject<HRGN> {
public:
    CRgn() = default;
    explicit CRgn(const RECT& rect) : CGdiObject(::CreateRectRgnIndirect(&rect)) {}
};

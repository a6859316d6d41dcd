#include "MemDC.h"

__CMemDC::__CMemDC(CDCHandle& target) : m_hOldBitmap(nullptr), m_target(target), m_rect()
{
    m_target.GetClipBox(&m_rect);
    CreateCompatibleDC(&m_target);
    m_bitmap.CreateCompatibleBitmap(m_target.GetSafeHdc(), m_rect.right - m_rect.left,
                                    m_rect.bottom - m_rect.top);
    m_hOldBitmap = SelectObject(m_bitmap);
    SetWindowOrg(m_rect.left, m_rect.top);
}

__CMemDC::~__CMemDC()
{
    m_target.BitBlt(m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                    m_rect.bottom - m_rect.top, *this, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_hOldBitmap);
    m_bitmap.DeleteObject();
    DeleteDC();
}

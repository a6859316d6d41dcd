// An off-screen stand-in for a drawing context during a paint.
//
// Built over a target context, it covers the target's clip box with a bitmap
// of the same format and uses the target's coordinates, so code draws into it
// as it would into the target. When it goes, the picture is copied onto the
// target in one transfer, which keeps a repaint from flickering.
#pragma once

#include "framework/DC.h"

class __CMemDC : public CDC {
public:
    explicit __CMemDC(CDCHandle& target);
    ~__CMemDC();
    __CMemDC(const __CMemDC&) = delete;
    __CMemDC& operator=(const __CMemDC&) = delete;

private:
    CBitmap m_bitmap;          // the off-screen picture
    HGDIOBJ m_hOldBitmap;      // selected in the off-screen context before it
    CDCHandle& m_target;       // borrowed
    RECT m_rect;               // the target's clip box, in the target's coordinates
};

#include "ImageLayout.h"

#include <new>

bool CImageLayout::Find(const unsigned char* data, std::size_t size)
{
    m_data = data;
    m_size = size;
    m_embeddedCount = 0;
    if (size > kMaxFileSize || !m_top.Parse(data, size)) return false;
    m_topFrame = {0, m_top.FileExtent(), false};
    m_embedded.reset(new (std::nothrow) ImageFrame[kMaxEmbedded]);
    if (!m_embedded) return false;
    // Past the file's own headers, every signature is tried in turn; an image
    // found is skipped whole.
    for (std::size_t at = m_top.HeaderSize(); at + 4 <= size && m_embeddedCount < kMaxEmbedded;) {
        ImageFrame frame;
        if (TryEmbedded(static_cast<uint32_t>(at), frame)) {
            m_embedded[m_embeddedCount++] = frame;
            at += frame.extent;
        } else {
            ++at;
        }
    }
    return true;
}

bool CImageLayout::TryEmbedded(uint32_t at, ImageFrame& frame) const
{
    const unsigned char* bytes = m_data + at;
    if (bytes[0] == 'M' && bytes[1] == 'Z') {
        CPeImage image;
        if (!image.Parse(bytes, m_size - at)) return false;
        frame = {at, image.FileExtent(), false};
        return true;
    }
    if (bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') {
        CElfObject object;
        if (!object.Parse(bytes, m_size - at)) return false;
        frame = {at, object.Extent(), true};
        return true;
    }
    return false;
}

const ImageFrame* CImageLayout::FrameAt(uint32_t position) const
{
    // The last embedded image that starts at or before position.
    unsigned low = 0, high = m_embeddedCount;
    while (low < high) {
        const unsigned middle = low + (high - low) / 2;
        if (m_embedded[middle].at <= position)
            low = middle + 1;
        else
            high = middle;
    }
    if (low != 0 && position - m_embedded[low - 1].at < m_embedded[low - 1].extent) return &m_embedded[low - 1];
    return position < m_topFrame.extent ? &m_topFrame : nullptr;
}

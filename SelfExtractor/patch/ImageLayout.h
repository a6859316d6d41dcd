// The executable images of a file: the PE image that the file is, and the
// images stored inside it whole: a PE image in a resource (the packer keeps
// the installer so), relocatable ELF objects in a boot loader's module
// section. Each is found by its signature and kept only when it reads
// strictly (PeImage.h, ElfObject.h); embedded images do not overlap, and
// each begins after the one before it ends.
#pragma once

#include "ElfObject.h"
#include "PeImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct ImageFrame {
    uint32_t at;      // where the image starts in the file
    uint32_t extent;  // its bytes from there
    bool elf;         // a relocatable ELF object; otherwise a PE image
};

class CImageLayout {
public:
    // The most embedded images taken; the file's later ones are left out.
    static const unsigned kMaxEmbedded = 1024;
    // The largest file looked at: positions in it fit 31 bits.
    static const std::size_t kMaxFileSize = 0x7FFFFFFF;

    // Finds the images of the size bytes at data, which must stay unchanged
    // while the object is used. False when the file is no PE image, is too
    // large, or memory runs out; the object is then unusable.
    bool Find(const unsigned char* data, std::size_t size);

    // The file as a PE image, and its place.
    const CPeImage& Top() const { return m_top; }
    const ImageFrame& TopFrame() const { return m_topFrame; }
    // The embedded images, in the order of their places.
    unsigned EmbeddedCount() const { return m_embeddedCount; }
    const ImageFrame& EmbeddedAt(unsigned index) const { return m_embedded[index]; }
    // The image that holds position: the embedded one that does, or else the
    // file's own image; null for a position past them.
    const ImageFrame* FrameAt(uint32_t position) const;

private:
    bool TryEmbedded(uint32_t at, ImageFrame& frame) const;

    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    CPeImage m_top;
    ImageFrame m_topFrame{};
    std::unique_ptr<ImageFrame[]> m_embedded;
    unsigned m_embeddedCount = 0;
};

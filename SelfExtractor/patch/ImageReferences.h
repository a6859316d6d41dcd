// The references of an executable file: the places in its bytes that hold
// the address of another place in the same image. Most are found from the
// image's own structure (base relocations, unwind tables, the places of an
// ELF object's relocations, the function table of an x64 image); in code,
// calls and jumps (E8, E9, 0F 80 to 0F 8F) whose targets land in code are
// taken as well, and in x64 code the common instructions that address
// memory relative to their own end, where the address lies in the image.
// Where two would overlap, the one found first in the order of places and
// kinds is kept. Each reference names its target by a key, so that two
// references to one place have one key whatever bytes their encodings take.
//
// Finding is the same on every machine and build: the packer and the
// installer find the same references in an old file.
#pragma once

#include "GrowingArray.h"
#include "ImageLayout.h"

#include <cstddef>
#include <cstdint>

enum ReferenceKind : unsigned char {
    kAbsolute32,          // PE: image base plus the target's relative address (a base relocation's bytes)
    kAbsolute64,          // PE32+: the same in 64 bits
    kRelative32,          // PE code: the target's relative address less that of the operand's end
                          // (calls and jumps; x64 instructions addressing memory relative to their end)
    kImageRelative32,     // PE: the target's relative address (an x64 image's function table)
    kFieldRelative32,     // PE unwind frames: the target's relative address less the field's own
    kBackward32,          // PE unwind frames: the field's own relative address less the target's
    kElfRelocationPlace,  // ELF: where a relocation applies, from the start of the section it changes (64 bits)
    kReferenceKindCount
};

// Where the 32-bit displacement of a call or jump (E8, E9, 0F 80 to 0F 8F)
// whose opcode starts at i of the size bytes at code begins; i itself when
// the byte there opens none, or its displacement does not fit.
uint32_t BranchOperand(const unsigned char* code, uint32_t size, uint32_t i);

// The bytes a reference of kind takes: 4 or 8.
unsigned ReferenceWidth(ReferenceKind kind);

// Keys: a target with bytes in the file has its file position (below 2^31)
// as key; a place of a PE image without bytes in the file (memory that the
// loader fills with zeros) has kUnmappedKey plus its relative address,
// which names it within the image of the reference.
const uint32_t kUnmappedKey = 0x80000000;

struct Reference {
    uint32_t at;   // the file position of its first byte
    uint32_t key;  // its target's
    ReferenceKind kind;
};

using CReferenceList = CGrowingArray<Reference>;

// Fills list with the references of the size bytes at data, whose images
// layout has found, in the order of their places; none overlaps another.
// False when memory runs out.
bool FindReferences(const unsigned char* data, std::size_t size, const CImageLayout& layout, CReferenceList& list);

// Reads and writes the values of references: from the key of a target to
// the bytes that name it at a place, and back, in the image that holds the
// place. Decode then Encode gives the same bytes again.
class CReferenceCodec {
public:
    // data's images as layout found them; both must outlive the object.
    CReferenceCodec(const unsigned char* data, std::size_t size, const CImageLayout& layout);

    // The key that the bytes at at name as a reference of kind. False when
    // no image of kind's form holds those bytes, or the value names a place
    // that no key holds.
    bool Decode(uint32_t at, ReferenceKind kind, uint32_t& key);
    // Writes into image, at at, the bytes of kind that name key there (image
    // is data or a buffer of the same size and layout). False, writing
    // nothing, when they cannot be written there.
    bool Encode(uint32_t at, ReferenceKind kind, uint32_t key, unsigned char* image);

private:
    struct Place;
    bool Locate(uint32_t at, ReferenceKind kind, Place& place);

    const unsigned char* m_data;
    std::size_t m_size;
    const CImageLayout& m_layout;
    const ImageFrame* m_parsed = nullptr;  // the embedded image whose reading m_pe or m_elf holds
    CPeImage m_pe;
    CElfObject m_elf;
};

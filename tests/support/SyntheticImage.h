// Small executable images built byte by byte, for the tests and the fuzzer
// of executable-aware patches: a PE32 or PE32+ image of given sections with
// a base relocation table made from the places given, code of functions
// that call one another and load addresses of data, a relocatable x86-64
// ELF object of one code section with its relocations and symbols, and two
// releases of an image made of them. Header only, so that the fuzzing build
// can use it too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sfxtest {

inline void Put(std::string& bytes, std::size_t at, uint64_t value, unsigned size)
{
    if (bytes.size() < at + size) bytes.resize(at + size, '\0');
    for (unsigned i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline uint64_t Get(const std::string& bytes, std::size_t at, unsigned size)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

struct SyntheticSection {
    std::string name;
    std::string bytes;
    uint32_t characteristics;
    uint32_t virtualSize = 0;  // 0: the bytes' size
};

const uint32_t kCodeSection = 0x60000020, kDataSection = 0xC0000040, kReadOnlySection = 0x40000040;
const uint32_t kSectionAlignment = 0x1000, kFileAlignment = 0x200;
const uint32_t kSectionSlot = 0x10000;  // the memory each section may take, at most

// The relative address of section index of an image made by SyntheticImage.
inline uint32_t SectionRva(unsigned index) { return kSectionSlot * (index + 1); }

// A PE image of the sections given (each at most kSectionSlot bytes in
// memory), at relative addresses SectionRva(i) and file offsets in order, followed by a relocation section listing the
// places (relative addresses) given. Its image base is 0x400000 (PE32) or
// 0x140000000 (PE32+).
inline std::string SyntheticImage(bool is64, const std::vector<SyntheticSection>& given,
                                  const std::vector<uint32_t>& relocations)
{
    std::vector<SyntheticSection> sections = given;
    std::string table;  // one block per page of 4 KiB, in order
    for (std::size_t i = 0; i < relocations.size();) {
        const uint32_t page = relocations[i] & ~0xFFFu;
        std::string block(8, '\0');
        for (; i < relocations.size() && (relocations[i] & ~0xFFFu) == page; ++i)
            Put(block, block.size(), (is64 ? 0xA000u : 0x3000u) | (relocations[i] & 0xFFF), 2);
        if (block.size() % 4) Put(block, block.size(), 0, 2);
        Put(block, 0, page, 4);
        Put(block, 4, block.size(), 4);
        table += block;
    }
    if (!table.empty()) sections.push_back({".reloc", table, 0x42000040});

    const uint32_t peAt = 0x40, optionalSize = is64 ? 240 : 224;
    const uint32_t tableAt = peAt + 24 + optionalSize;
    const uint32_t headerSize =
        (tableAt + 40 * static_cast<uint32_t>(sections.size()) + kFileAlignment - 1) & ~(kFileAlignment - 1);
    std::string image(headerSize, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put(image, 0x3C, peAt, 4);
    image.replace(peAt, 4, std::string("PE\0\0", 4));
    Put(image, peAt + 4, is64 ? 0x8664 : 0x14C, 2);
    Put(image, peAt + 6, sections.size(), 2);
    Put(image, peAt + 20, optionalSize, 2);
    Put(image, peAt + 22, is64 ? 0x0022 : 0x0102, 2);
    const uint32_t optional = peAt + 24;
    Put(image, optional, is64 ? 0x20B : 0x10B, 2);
    if (is64)
        Put(image, optional + 24, 0x140000000ull, 8);
    else
        Put(image, optional + 28, 0x400000, 4);
    Put(image, optional + 32, kSectionAlignment, 4);
    Put(image, optional + 36, kFileAlignment, 4);
    Put(image, optional + 60, headerSize, 4);
    Put(image, optional + (is64 ? 108 : 92), 16, 4);
    uint32_t fileAt = headerSize;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SyntheticSection& section = sections[i];
        const uint32_t header = tableAt + 40 * static_cast<uint32_t>(i);
        image.replace(header, section.name.size(), section.name);
        const uint32_t rawSize =
            (static_cast<uint32_t>(section.bytes.size()) + kFileAlignment - 1) & ~(kFileAlignment - 1);
        Put(image, header + 8, section.virtualSize ? section.virtualSize : section.bytes.size(), 4);
        Put(image, header + 12, SectionRva(static_cast<unsigned>(i)), 4);
        Put(image, header + 16, rawSize, 4);
        Put(image, header + 20, rawSize ? fileAt : 0, 4);
        Put(image, header + 36, section.characteristics, 4);
        if (section.name == ".reloc") {
            Put(image, optional + (is64 ? 112 : 96) + 5 * 8, SectionRva(static_cast<unsigned>(i)), 4);
            Put(image, optional + (is64 ? 112 : 96) + 5 * 8 + 4, section.bytes.size(), 4);
        }
        if (rawSize) {
            image.resize(fileAt + rawSize, '\0');
            image.replace(fileAt, section.bytes.size(), section.bytes);
            fileAt += rawSize;
        }
    }
    const uint32_t last = static_cast<uint32_t>(sections.size() - 1);
    const uint32_t lastSize =
        sections[last].virtualSize ? sections[last].virtualSize : static_cast<uint32_t>(sections[last].bytes.size());
    Put(image, optional + 56, SectionRva(last) + ((lastSize + kSectionAlignment - 1) & ~(kSectionAlignment - 1)), 4);
    return image;
}

// Code of functions of 64 bytes each, for a code section at codeRva: the
// function in place i calls the functions in the places listed for it
// (rel32 calls), loads the address of data word i of the data section at
// dataRva (absolute, a relocation's place, appended to relocations), and is
// filled with bytes that its name (names[i]) gives, so that a release can
// move functions and keep them.
inline std::string SyntheticCode(bool is64, const std::vector<std::vector<unsigned>>& calls,
                                 const std::vector<unsigned>& names, uint32_t codeRva, uint32_t dataRva,
                                 std::vector<uint32_t>& relocations)
{
    const uint64_t base = is64 ? 0x140000000ull : 0x400000;
    std::string code;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::string function(1, '\x55');  // push ebp
        for (unsigned callee : calls[i]) {
            const std::size_t at = code.size() + function.size();
            function += '\xE8';
            Put(function, function.size(), static_cast<uint32_t>(64 * callee - (at + 5)), 4);
        }
        // mov eax, imm32 (x86) / mov rax, imm64 (x64): the data word's address
        if (is64) function += '\x48';
        function += '\xB8';
        relocations.push_back(codeRva + static_cast<uint32_t>(code.size() + function.size()));
        Put(function, function.size(), base + dataRva + 4 * i, is64 ? 8 : 4);
        while (function.size() < 63) function += static_cast<char>(0x90 + (names[i] * 5 + function.size()) % 7);
        function += '\xC3';  // ret
        code += function;
    }
    return code;
}

// A relocatable x86-64 ELF object: a code section of the bytes given, a
// relocation section with one entry per place (in the code section) in
// places, and a symbol table with one symbol per value in symbols, all in
// the code section.
inline std::string SyntheticObject(const std::string& code, const std::vector<uint32_t>& places,
                                   const std::vector<uint32_t>& symbols)
{
    std::string object(64, '\0');
    const std::string header(
        "\x7F"
        "ELF\x02\x01\x01",
        7);
    object.replace(0, header.size(), header);
    Put(object, 16, 1, 2);   // relocatable
    Put(object, 18, 62, 2);  // x86-64
    Put(object, 20, 1, 4);
    Put(object, 52, 64, 2);
    Put(object, 58, 64, 2);
    const std::size_t codeAt = object.size();
    object += code;
    while (object.size() % 8) object += '\0';
    const std::size_t relaAt = object.size();
    for (uint32_t place : places) {
        Put(object, object.size(), place, 8);
        Put(object, object.size(), uint64_t{1} << 32 | 2, 8);  // symbol 1, PC32
        Put(object, object.size(), static_cast<uint64_t>(-4), 8);
    }
    const std::size_t symAt = object.size();
    object.append(24, '\0');  // the null symbol
    for (uint32_t value : symbols) {
        std::string symbol(24, '\0');
        symbol[4] = 0x12;      // global function
        Put(symbol, 6, 1, 2);  // in section 1
        Put(symbol, 8, value, 8);
        object += symbol;
    }
    const std::size_t tableAt = object.size();
    Put(object, 40, tableAt, 8);
    Put(object, 60, 4, 2);  // null, code, relocations, symbols
    std::string sections(4 * 64, '\0');
    const auto section = [&sections](unsigned index, uint32_t type, uint64_t flags, uint64_t at, uint64_t size,
                                     uint32_t link, uint32_t info, uint64_t entrySize) {
        const std::size_t s = 64 * index;
        Put(sections, s + 4, type, 4);
        Put(sections, s + 8, flags, 8);
        Put(sections, s + 24, at, 8);
        Put(sections, s + 32, size, 8);
        Put(sections, s + 40, link, 4);
        Put(sections, s + 44, info, 4);
        Put(sections, s + 56, entrySize, 8);
    };
    section(1, 1, 0x6, codeAt, code.size(), 0, 0, 0);
    section(2, 4, 0x40, relaAt, symAt - relaAt, 3, 1, 24);
    section(3, 2, 0, symAt, tableAt - symAt, 0, 1, 24);
    return object + sections;
}

// A release of a small image made byte by byte: code whose functions call
// one another and load data addresses, the data, and in a read-only
// section a relocatable ELF object (a boot loader's module) and, in the
// 64-bit one, the 32-bit image of the same release (an installer kept in a
// resource). Release 2 has a function more, placed early, so that the code
// after it moves and its data word too, one call more, a changed data word,
// and a longer object.
inline std::string SyntheticRelease(bool is64, int release)
{
    std::vector<unsigned> order;  // the functions, by what they are, in their places
    const unsigned kFunctions = 120;
    for (unsigned i = 0; i < kFunctions; ++i) order.push_back(i);
    if (release == 2) order.insert(order.begin() + 5, kFunctions);
    std::map<unsigned, unsigned> place;
    for (unsigned i = 0; i < order.size(); ++i) place[order[i]] = i;
    std::vector<std::vector<unsigned>> calls;
    for (unsigned function : order) {
        std::vector<unsigned> callees = {(function * 7 + 3) % kFunctions, (function * 5 + 1) % kFunctions};
        if (function == kFunctions) callees = {2, 9};
        if (function == 11 && release == 2) callees.push_back(kFunctions);
        for (unsigned& callee : callees) callee = place[callee];
        calls.push_back(callees);
    }
    std::vector<uint32_t> relocations;
    const std::string code = SyntheticCode(is64, calls, order, SectionRva(0), SectionRva(1), relocations);
    std::string data;
    for (unsigned function : order) Put(data, data.size(), function * 3 + (function == 7 ? release : 0), 4);

    // The object: functions of 32 bytes that call the next one and hold a
    // relocation's place; release 2 has 16 bytes more in its fourth.
    std::string objectCode;
    std::vector<uint32_t> places, symbols;
    for (unsigned i = 0; i < 8; ++i) {
        symbols.push_back(static_cast<uint32_t>(objectCode.size()));
        std::string function = "\x55\xE8";
        const unsigned size = release == 2 && i == 3 ? 48 : 32;
        Put(function, 2, size - 6, 4);  // to the next function
        function += '\xE8';
        places.push_back(static_cast<uint32_t>(objectCode.size() + function.size()));
        function.append(4, '\0');
        while (function.size() < size - 1) function += static_cast<char>(0x90 + function.size() % 3);
        objectCode += function + '\xC3';
    }
    std::string readOnly = SyntheticObject(objectCode, places, symbols);
    if (is64) readOnly += std::string(64, '\0') + SyntheticRelease(false, release);
    return SyntheticImage(is64,
                          {{".text", code, kCodeSection},
                           {".data", data, kDataSection},
                           {".rdata", readOnly, kReadOnlySection},
                           {".bss", "", kDataSection, 0x400}},
                          relocations);
}

}  // namespace sfxtest

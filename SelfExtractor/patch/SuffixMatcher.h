// Longest matches in one text (an old file) through its sorted suffixes:
// for any byte string, the longest prefix of it that occurs in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CSuffixMatcher {
public:
    // The largest text the suffix sorter takes.
    static const std::size_t kMaxSize = INT32_MAX;
    // The bytes that MayOccur looks at.
    static const std::size_t kProbeSize = 8;

    struct Match {
        std::size_t position;  // where in the text
        std::size_t length;    // bytes that agree
    };

    // Sorts the suffixes of the size bytes at text (at most kMaxSize), which
    // must stay unchanged while the object lives. Throws std::bad_alloc.
    CSuffixMatcher(const unsigned char* text, std::size_t size);

    // The longest prefix of the keySize bytes at key that occurs in the text:
    // where and how long. Length 0 (position 0) when not even the first byte
    // does. Of several equally long ones, always the same for the same text.
    Match Longest(const unsigned char* key, std::size_t keySize) const;

    // False when the kProbeSize bytes at key occur nowhere in the text; true
    // when they may (a quick filter: about one in eight answers of true is
    // wrong), so that a lookup can be spared where no long match exists.
    bool MayOccur(const unsigned char* key) const
    {
        const uint64_t bit = ProbeHash(key) >> m_probeShift;
        return (m_probeBits[bit / 8] >> (bit % 8)) & 1;
    }

private:
    static uint64_t ProbeHash(const unsigned char* bytes);
    // The suffixes' range [first, last] to search for key, and how many of
    // key's bytes every suffix in it shares.
    void Narrow(const unsigned char* key, std::size_t keySize, std::size_t& first, std::size_t& last,
                std::size_t& shared) const;
    // Bytes that the suffix at position and key agree on, from offset on.
    std::size_t Agreeing(std::size_t position, const unsigned char* key, std::size_t keySize,
                         std::size_t offset) const;

    const unsigned char* m_text;
    std::size_t m_size;
    std::vector<int32_t> m_suffixes;       // the suffixes' positions in sorted order
    std::vector<uint32_t> m_pairStarts;    // per first two bytes: where their suffixes start,
                                           // not counting the one-byte last suffix
    std::vector<unsigned char> m_probeBits;  // a bit per hash of kProbeSize bytes that occur
    unsigned m_probeShift = 48;              // hash bits dropped to index m_probeBits
};

#include "SuffixMatcher.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const std::size_t kPairs = 65536;

unsigned PairOf(const unsigned char* bytes) { return unsigned{bytes[0]} << 8 | bytes[1]; }

// How many bytes from the starts of a and b agree, at most limit.
std::size_t CommonPrefix(const unsigned char* a, const unsigned char* b, std::size_t limit)
{
    std::size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const uint64_t differ = x ^ y;  // little-endian: the lowest set bit is the first byte
            return n + static_cast<std::size_t>(__builtin_ctzll(differ) / 8);
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

CSuffixMatcher::CSuffixMatcher(const unsigned char* text, std::size_t size)
    : m_text(text), m_size(size), m_suffixes(size)
{
    if (size != 0 && divsufsort(text, m_suffixes.data(), static_cast<saidx_t>(size)) != 0)
        throw std::bad_alloc();

    // Every suffix of two bytes or more, counted by its first two bytes; the
    // counts summed give where each pair's suffixes start.
    m_pairStarts.assign(kPairs + 1, 0);
    for (std::size_t i = 0; i + 1 < size; ++i) ++m_pairStarts[PairOf(text + i) + 1];
    for (std::size_t pair = 0; pair < kPairs; ++pair) m_pairStarts[pair + 1] += m_pairStarts[pair];

    // A bit per hash of every kProbeSize bytes: at least four bits per
    // position, so that about one in eight bits or fewer is set.
    unsigned bits = 16;
    while (bits < 62 && (uint64_t{1} << bits) < 4 * uint64_t{size}) ++bits;
    m_probeShift = 64 - bits;
    m_probeBits.assign(std::size_t{1} << (bits - 3), 0);
    for (std::size_t i = 0; i + kProbeSize <= size; ++i) {
        const uint64_t bit = ProbeHash(text + i) >> m_probeShift;
        m_probeBits[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
    }
}

uint64_t CSuffixMatcher::ProbeHash(const unsigned char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word * 0x9E3779B97F4A7C15u;  // the top bits mix all eight bytes
}

CSuffixMatcher::Match CSuffixMatcher::Longest(const unsigned char* key, std::size_t keySize) const
{
    if (m_size == 0 || keySize == 0) return {0, 0};
    std::size_t first, last, shared;
    Narrow(key, keySize, first, last, shared);

    // Halve the range, keeping key between its ends; every suffix inside
    // agrees with key on as many bytes as the ends' smaller agreement.
    std::size_t firstAgrees = Agreeing(m_suffixes[first], key, keySize, shared);
    std::size_t lastAgrees = Agreeing(m_suffixes[last], key, keySize, shared);
    while (last - first > 1) {
        const std::size_t middle = first + (last - first) / 2;
        const std::size_t position = static_cast<std::size_t>(m_suffixes[middle]);
        const std::size_t agrees = Agreeing(position, key, keySize, std::min(firstAgrees, lastAgrees));
        // The suffix comes before key when it ends first or has the smaller byte.
        const bool before = agrees < keySize &&
                            (position + agrees == m_size || m_text[position + agrees] < key[agrees]);
        if (before) {
            first = middle;
            firstAgrees = agrees;
        } else {
            last = middle;
            lastAgrees = agrees;
        }
    }
    if (firstAgrees >= lastAgrees) return {static_cast<std::size_t>(m_suffixes[first]), firstAgrees};
    return {static_cast<std::size_t>(m_suffixes[last]), lastAgrees};
}

// The suffixes that begin with key's first two bytes, if there are any;
// otherwise all of them.
void CSuffixMatcher::Narrow(const unsigned char* key, std::size_t keySize, std::size_t& first,
                            std::size_t& last, std::size_t& shared) const
{
    first = 0;
    last = m_size - 1;
    shared = 0;
    if (keySize < 2 || m_size < 2) return;
    const unsigned pair = PairOf(key);
    // The one-byte last suffix sorts before every longer one with its byte.
    const std::size_t shift = pair >= (unsigned{m_text[m_size - 1]} << 8) ? 1 : 0;
    const std::size_t start = m_pairStarts[pair] + shift, end = m_pairStarts[pair + 1] + shift;
    if (start == end) return;
    first = start;
    last = end - 1;
    shared = 2;
}

std::size_t CSuffixMatcher::Agreeing(std::size_t position, const unsigned char* key, std::size_t keySize,
                                     std::size_t offset) const
{
    const std::size_t limit = std::min(keySize, m_size - position);
    return offset + CommonPrefix(m_text + position + offset, key + offset, limit - offset);
}

// Finds how a new file is made of pieces of an old one: the control triples
// of a patch (PatchFormat.h), each with the places it covers.
//
// For each position of the new file it looks up the longest piece of the
// old file that matches there. While the old file's current alignment (the
// offset between the two files that the last triple set) explains such a
// match about as well, nothing changes; a match that beats it by more than a
// few bytes starts a new triple. The bytes between two such matches are
// split: as long as they agree at least half with the old file at the
// previous alignment or at the next one, they are added to old bytes (their
// differences compress well: mostly zeros, and small changes such as moved
// addresses in code); the rest is copied as extra bytes.
#pragma once

#include "SuffixMatcher.h"

#include <cstddef>
#include <cstdint>

// One control triple and where it applies.
struct DiffStep {
    std::size_t newAt;  // the first new byte it makes
    std::size_t oldAt;  // the old byte added to that one
    std::size_t add;    // new bytes made from old ones plus differences
    std::size_t copy;   // new bytes after those, copied as extra bytes
    int64_t seek;       // then the old position moves by this
};

// Receives the triples in order.
class CDiffSink {
public:
    virtual void Step(const DiffStep& step) = 0;

protected:
    ~CDiffSink() = default;
};

class CDiffer {
public:
    // Compares newData with oldData through matcher, the old file's sorted
    // suffixes (one sort serves any number of new files); all must outlive
    // the object.
    CDiffer(const CSuffixMatcher& matcher, const unsigned char* oldData, std::size_t oldSize,
            const unsigned char* newData, std::size_t newSize);

    // Hands sink the triples that make the new file, in order: together they
    // cover it exactly; every one but the first makes at least one byte; the
    // last one seeks by 0. None for an empty new file.
    void Run(CDiffSink& sink);

private:
    CSuffixMatcher::Match Lookup(std::size_t scan) const;
    void Emit(std::size_t scan, const CSuffixMatcher::Match& match);
    bool Agrees(std::size_t newAt, int64_t offset) const;
    void Hand(const DiffStep& step);

    const unsigned char* m_old;
    std::size_t m_oldSize;
    const unsigned char* m_new;
    std::size_t m_newSize;
    const CSuffixMatcher& m_matcher;

    CDiffSink* m_sink = nullptr;
    std::size_t m_lastScan = 0;  // the first new byte no triple covers yet
    std::size_t m_lastOld = 0;   // the old byte aligned with it
    int64_t m_offset = 0;        // the current alignment: old position minus new position
    DiffStep m_held{};           // the last triple, held back to take a seek of an empty one
    bool m_holding = false;
};

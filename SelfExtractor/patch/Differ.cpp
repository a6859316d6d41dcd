#include "Differ.h"

#include <algorithm>

namespace {

// A match starts a new triple when it agrees on more than this many bytes
// more than the current alignment does over the same bytes.
const std::size_t kBetterBy = 8;

// A match that does not start a triple is looked up again one byte further
// on; a long one (most often within long runs of one byte value, where each
// lookup costs its length) lets the scan go on near its end instead, so the
// scan stays linear. The current alignment explains it almost fully anyway.
const std::size_t kLongMatch = 64;

enum Direction { kForward, kBackward };

// How far old and new bytes are worth taking together from oldAt and newAt:
// forward over those bytes and the ones after them, backward over the ones
// before them. The length, up to limit, whose bytes agree most above half; 0
// when no length agrees more than half. Each direction is a loop of its own,
// as fast as one written for it.
template <Direction kDirection>
std::size_t AgreeingLength(const unsigned char* oldAt, const unsigned char* newAt, std::size_t limit)
{
    int64_t agreeing = 0, best = 0;
    std::size_t bestLength = 0;
    for (std::size_t length = 1; length <= limit; ++length) {
        const auto walked = static_cast<std::ptrdiff_t>(length);
        const std::ptrdiff_t at = kDirection == kForward ? walked - 1 : -walked;  // the byte that length adds
        agreeing += oldAt[at] == newAt[at];
        const int64_t value = 2 * agreeing - static_cast<int64_t>(length);
        if (value > best) {
            best = value;
            bestLength = length;
        }
    }
    return bestLength;
}

}  // namespace

CDiffer::CDiffer(const CSuffixMatcher& matcher, const unsigned char* oldData, std::size_t oldSize,
                 const unsigned char* newData, std::size_t newSize)
    : m_old(oldData), m_oldSize(oldSize), m_new(newData), m_newSize(newSize), m_matcher(matcher)
{
}

void CDiffer::Run(CDiffSink& sink)
{
    m_sink = &sink;
    CSuffixMatcher::Match match{0, 0};
    std::size_t scan = 0;
    while (scan < m_newSize) {
        scan += match.length;  // the last match is covered: by the current alignment or by a new triple
        // score: the new bytes in [scan, scored) that agree at the current alignment.
        std::size_t scored = scan, score = 0;
        while (scan < m_newSize) {
            match = Lookup(scan);
            for (; scored < scan + match.length; ++scored) score += Agrees(scored, m_offset);
            if ((match.length == score && match.length != 0) || match.length > score + kBetterBy) break;
            const std::size_t step = match.length > kLongMatch ? match.length - kLongMatch : 1;
            for (std::size_t i = 0; i < step; ++i, ++scan)
                if (scan < scored) score -= Agrees(scan, m_offset);
            scored = std::max(scored, scan);
        }
        if (scan < m_newSize && match.length == score) continue;  // the current alignment explains it
        Emit(scan, match);
    }
    if (m_holding) sink.Step(m_held);
    m_holding = false;
}

// The longest match at scan; none where the quick filter tells that no
// match could be long enough to start a triple.
CSuffixMatcher::Match CDiffer::Lookup(std::size_t scan) const
{
    static_assert(CSuffixMatcher::kProbeSize <= kBetterBy + 1, "a match that could start a triple is never spared");
    if (m_newSize - scan >= CSuffixMatcher::kProbeSize && !m_matcher.MayOccur(m_new + scan)) return {0, 0};
    return m_matcher.Longest(m_new + scan, m_newSize - scan);
}

// Ends the triple that began at m_lastScan where the match at scan begins
// (or at the end of the new file) and takes the match's alignment.
void CDiffer::Emit(std::size_t scan, const CSuffixMatcher::Match& match)
{
    const bool last = scan == m_newSize;
    // The current alignment past m_lastScan, and the match's back from scan,
    // not before m_lastScan.
    const std::size_t span = scan - m_lastScan;
    std::size_t forward =
        AgreeingLength<kForward>(m_old + m_lastOld, m_new + m_lastScan, std::min(span, m_oldSize - m_lastOld));
    std::size_t backward =
        last ? 0 : AgreeingLength<kBackward>(m_old + match.position, m_new + scan, std::min(span, match.position));

    // Where the two reach over the same bytes, split them where the old
    // bytes of the two alignments agree best.
    if (m_lastScan + forward > scan - backward) {
        const std::size_t from = scan - backward;
        const std::size_t overlap = m_lastScan + forward - from;
        const std::size_t forwardOld = m_lastOld + (from - m_lastScan);
        const std::size_t backwardOld = match.position - backward;
        int64_t balance = 0, best = 0;
        std::size_t split = 0;
        for (std::size_t i = 0; i < overlap; ++i) {
            balance += m_new[from + i] == m_old[forwardOld + i];
            balance -= m_new[from + i] == m_old[backwardOld + i];
            if (balance > best) {
                best = balance;
                split = i + 1;
            }
        }
        forward -= overlap - split;
        backward -= split;
    }

    const std::size_t nextOld = last ? m_lastOld + forward : match.position - backward;
    DiffStep step;
    step.newAt = m_lastScan;
    step.oldAt = m_lastOld;
    step.add = forward;
    step.copy = scan - backward - (m_lastScan + forward);
    step.seek = static_cast<int64_t>(nextOld) - static_cast<int64_t>(m_lastOld + forward);
    Hand(step);

    m_lastScan = scan - backward;
    m_lastOld = nextOld;
    if (!last) m_offset = static_cast<int64_t>(match.position) - static_cast<int64_t>(scan);
}

// True when the new byte at newAt equals the old byte offset away from it.
bool CDiffer::Agrees(std::size_t newAt, int64_t offset) const
{
    const int64_t oldAt = static_cast<int64_t>(newAt) + offset;
    return oldAt >= 0 && oldAt < static_cast<int64_t>(m_oldSize) && m_old[oldAt] == m_new[newAt];
}

// Passes triples on one behind, so that one that makes no byte adds its
// seek to the one before it instead.
void CDiffer::Hand(const DiffStep& step)
{
    if (m_holding && step.add == 0 && step.copy == 0) {
        m_held.seek += step.seek;
        return;
    }
    if (m_holding) m_sink->Step(m_held);
    m_held = step;
    m_holding = true;
}

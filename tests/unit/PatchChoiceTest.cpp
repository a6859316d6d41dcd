// The packer's choice of a file's patches among candidates: the set of least
// total size through which every old content reaches the new file, against
// every way there is (tried one by one on small graphs).
#include "PatchChoice.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

const uint64_t kNoWay = UINT64_MAX;

// The total size of choice, each content's candidate; kNoWay when it does
// not lead every content to the new file.
uint64_t TotalOf(unsigned contents, const std::vector<CandidatePatch>& candidates, const std::vector<std::size_t>& choice)
{
    if (choice.size() != contents) return kNoWay;
    uint64_t total = 0;
    for (unsigned v = 0; v < contents; ++v) {
        if (candidates[choice[v]].from != v) return kNoWay;
        total += candidates[choice[v]].size;
        unsigned at = v;
        for (unsigned steps = 0; at != contents; ++steps) {
            if (steps == contents) return kNoWay;  // a cycle
            at = candidates[choice[at]].to;
        }
    }
    return total;
}

// The least total over every choice of one candidate per content.
uint64_t BestTotal(unsigned contents, const std::vector<CandidatePatch>& candidates)
{
    std::vector<std::vector<std::size_t>> from(contents);
    for (std::size_t i = 0; i < candidates.size(); ++i) from[candidates[i].from].push_back(i);
    uint64_t best = kNoWay;
    std::vector<std::size_t> pick(contents, 0), choice(contents);
    while (true) {
        bool empty = false;
        for (unsigned v = 0; v < contents; ++v) {
            if (from[v].empty()) empty = true;
            else choice[v] = from[v][pick[v]];
        }
        if (empty) return kNoWay;
        best = std::min(best, TotalOf(contents, candidates, choice));
        unsigned v = 0;
        while (v < contents && ++pick[v] == from[v].size()) pick[v++] = 0;
        if (v == contents) return best;
    }
}

TEST(PatchChoiceTest, BreaksTheCyclesThatTheCheapestPatchesMake)
{
    // Contents 0 and 1 patch to each other for 1; to the new file (3) they
    // cost 10 and 12, and content 2 reaches 0 for 2: the cheapest patch of
    // each makes the cycle 0 <-> 1, which 0 -> new breaks.
    const std::vector<CandidatePatch> candidates = {
        {0, 3, 10}, {1, 3, 12}, {2, 3, 30}, {0, 1, 1}, {1, 0, 1}, {2, 0, 2}};
    const std::vector<std::size_t> chosen = ChoosePatches(3, candidates);
    EXPECT_EQ((std::vector<std::size_t>{0, 4, 5}), chosen);
    EXPECT_EQ(13u, TotalOf(3, candidates, chosen));
}

TEST(PatchChoiceTest, NoneWhenAContentHasNoWayToTheNewFile)
{
    // 0 and 1 lead only to each other.
    EXPECT_TRUE(ChoosePatches(3, {{0, 1, 5}, {1, 0, 5}, {2, 3, 1}}).empty());
    EXPECT_TRUE(ChoosePatches(2, {{0, 2, 5}}).empty());
}

TEST(PatchChoiceTest, EqualSetsGiveTheFirstCandidates)
{
    // Content 0 straight or through content 1: the same total; the earlier
    // candidate wins, in either order.
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), ChoosePatches(2, {{0, 1, 4}, {1, 2, 2}, {0, 2, 4}}));
    const std::vector<CandidatePatch> candidates = {{0, 2, 4}, {1, 2, 2}, {0, 1, 4}};
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), ChoosePatches(2, candidates));
}

TEST(PatchChoiceTest, FindsTheLeastTotalOfEveryWay)
{
    std::mt19937 random(20270103);
    for (int round = 0; round < 400; ++round) {
        const unsigned contents = 1 + random() % 5;
        std::vector<CandidatePatch> candidates;
        for (unsigned from = 0; from < contents; ++from)
            for (unsigned to = 0; to <= contents; ++to)
                if (to != from && random() % 4 != 0)
                    candidates.push_back({from, to, 1 + random() % (round % 2 ? 8 : 1000)});
        const std::vector<std::size_t> chosen = ChoosePatches(contents, candidates);
        const uint64_t best = BestTotal(contents, candidates);
        if (best == kNoWay) {
            EXPECT_TRUE(chosen.empty()) << "round " << round;
        } else {
            EXPECT_EQ(best, TotalOf(contents, candidates, chosen)) << "round " << round;
        }
    }
}

}  // namespace

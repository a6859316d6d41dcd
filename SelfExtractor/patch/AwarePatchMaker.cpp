#include "AwarePatchMaker.h"

#include "AwarePatchFormat.h"
#include "PatchApplier.h"
#include "Differ.h"
#include "SuffixMatcher.h"
#include "PatchMaker.h"
#include "PatchWriter.h"
#include "ReferenceLabels.h"
#include "Sha256.h"
#include "deflate/WholeFileDeflater.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

using Bytes = std::vector<unsigned char>;

void AppendVarint(Bytes& bytes, uint64_t value)
{
    unsigned char varint[kMaxVarintSize];
    bytes.insert(bytes.end(), varint, varint + PutVarint(value, varint));
}

// Appends the count of items and then each one's ascending value as a gap,
// followed by what after(bytes, item) appends.
template <class Items, class ValueOf, class After>
void AppendGaps(Bytes& bytes, const Items& items, ValueOf valueOf, After after)
{
    AppendVarint(bytes, items.size());
    uint64_t next = 0;
    for (const auto& item : items) {
        const uint64_t value = valueOf(item);
        AppendVarint(bytes, value - next);
        next = value + 1;
        after(bytes, item);
    }
}

// Sets every reference's bytes to zero.
void Zero(Bytes& bytes, const Reference* references, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::fill_n(bytes.begin() + references[i].at, ReferenceWidth(references[i].kind), 0);
}

class CStepList : public CDiffSink {
public:
    void Step(const DiffStep& step) override { steps.push_back(step); }
    std::vector<DiffStep> steps;
};

bool SameSections(const CPeImage& a, const CPeImage& b)
{
    if (a.SectionCount() != b.SectionCount()) return false;
    for (unsigned i = 0; i < a.SectionCount(); ++i)
        if (a.SectionAt(i).rva != b.SectionAt(i).rva) return false;
    return true;
}

// A predicted reference of the new file and what it names there.
struct Prediction {
    uint32_t at;
    uint32_t oldLabel;  // the label of the old reference it comes from
    uint32_t key;       // the new key it names, when it is one
    ReferenceKind kind;
    bool valid;      // it names a key: otherwise it is excluded
    uint32_t label;  // the label the transformed new file holds there
};

class CAwareMaker {
public:
    CAwareMaker(const unsigned char* oldData, std::size_t oldSize, const unsigned char* newData, std::size_t newSize)
        : m_old(oldData), m_oldSize(oldSize), m_new(newData), m_newSize(newSize)
    {
    }

    Bytes Make(AwarePatchStats& stats)
    {
        // One working copy of each file, the old one labelled, the new one
        // changed from step to step.
        m_oldLabelled.assign(m_old, m_old + m_oldSize);
        if (!m_labels.Label(m_oldLabelled.data(), m_oldSize)) return {};
        if (!m_newLayout.Find(m_new, m_newSize)) return {};
        auto newReferences = std::make_unique<CReferenceList>();
        if (!FindReferences(m_new, m_newSize, m_newLayout, *newReferences)) throw std::bad_alloc();
        stats.oldReferences = m_labels.ReferenceCount();
        stats.newReferences = newReferences->Size();
        stats.labels = m_labels.LabelCount();

        // A first alignment of the files with their references zeroed pairs
        // most targets; the files seen through those labels then align
        // better, as a call matches only a call of the same target. The
        // first pairing trusts the votes of two references or more, single
        // ones being as often matches of look-alike code or tables.
        Bytes newWork(m_new, m_new + m_newSize);
        Zero(m_oldLabelled, m_labels.References(), m_labels.ReferenceCount());
        Zero(newWork, newReferences->Items(), newReferences->Size());
        Compare(m_oldLabelled.data(), newWork);
        m_labels.WriteLabels(m_oldLabelled.data());
        Predict();
        ChooseKeys(2);
        LabelFirst(*newReferences, newWork);
        // What the second comparison does not need goes before it sorts.
        newReferences.reset();
        std::vector<Prediction>().swap(m_predictions);
        Compare(m_oldLabelled.data(), newWork);
        Predict();
        ChooseKeys(1);
        ChooseLabels();

        // The transformed new file.
        std::copy(m_new, m_new + m_newSize, newWork.begin());
        for (const Prediction& prediction : m_predictions)
            if (prediction.valid) WriteLabel(newWork.data() + prediction.at, prediction.kind, prediction.label);

        stats.predicted = m_predictions.size();
        stats.excluded = m_excluded.size();
        stats.corrected = m_corrected.size();
        stats.added = m_added.size();
        for (const Prediction& prediction : m_predictions)
            stats.relabelled += prediction.valid && prediction.label != prediction.oldLabel;
        Bytes patch = Write(newWork, stats);
        return Check(newWork) ? patch : Bytes();
    }

private:
    // The triples between old bytes and new ones.
    void Compare(const unsigned char* oldBytes, const Bytes& newBytes)
    {
        CStepList list;
        const CSuffixMatcher matcher(oldBytes, m_oldSize);
        CDiffer differ(matcher, oldBytes, m_oldSize, newBytes.data(), m_newSize);
        differ.Run(list);
        m_steps = std::move(list.steps);
        m_ranges.clear();
        for (const DiffStep& step : m_steps)
            if (step.add != 0)
                m_ranges.push_back({static_cast<uint32_t>(step.newAt), static_cast<uint32_t>(step.oldAt),
                                    static_cast<uint32_t>(step.add)});
    }

    // Writes over each of the new file's references in work the first
    // label that names its target, or one of its own.
    void LabelFirst(const CReferenceList& references, Bytes& work) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> byKey;  // key, label
        for (uint32_t label = 0; label < m_keys.size(); ++label) byKey.emplace_back(m_keys[label], label);
        std::sort(byKey.begin(), byKey.end());
        std::vector<uint32_t> unnamed;
        for (std::size_t i = 0; i < references.Size(); ++i) unnamed.push_back(references.Items()[i].key);
        std::sort(unnamed.begin(), unnamed.end());
        unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
        for (std::size_t i = 0; i < references.Size(); ++i) {
            const Reference& reference = references.Items()[i];
            const auto named = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(reference.key, uint32_t{0}));
            const uint32_t label =
                named != byKey.end() && named->first == reference.key
                    ? named->second
                    : static_cast<uint32_t>(
                          m_keys.size() +
                          (std::lower_bound(unnamed.begin(), unnamed.end(), reference.key) - unnamed.begin()));
            WriteLabel(work.data() + reference.at, reference.kind, label);
        }
    }

    // The predicted references and the keys they name in the new file; and
    // each label's projected key.
    void Predict()
    {
        m_predictions.clear();
        m_predictions.reserve(m_labels.ReferenceCount());  // at most one per old reference
        CReferenceCodec codec(m_new, m_newSize, m_newLayout);
        const uint32_t headers = m_newLayout.Top().HeaderSize();
        ForEachPredicted(m_labels.References(), m_labels.ReferenceCount(), m_ranges.data(), m_ranges.size(),
                         [&](uint32_t at, const Reference& reference) {
                             Prediction prediction{
                                 at, ReadLabel(m_oldLabelled.data() + reference.at), 0, reference.kind, false, 0};
                             // The new file's own headers stay as they are: the installer reads its
                             // image from them.
                             prediction.valid = at >= headers && codec.Decode(at, reference.kind, prediction.key);
                             m_predictions.push_back(prediction);
                         });
        CProjection projection;
        if (!projection.Build(m_ranges.data(), m_ranges.size())) throw std::bad_alloc();
        m_projected.resize(m_labels.LabelCount());
        for (uint32_t label = 0; label < m_labels.LabelCount(); ++label)
            m_projected[label] = projection.Project(m_labels.Keys()[label], m_labels.Layout().Top(), m_newLayout.Top());
    }

    // Each old label names the key that most of its predicted references
    // name, where more of them do so than name the projected one, and at
    // least least.
    void ChooseKeys(std::size_t least)
    {
        m_keys = m_projected;
        m_corrected.clear();
        std::vector<std::pair<uint32_t, uint32_t>> votes;  // label, key
        for (const Prediction& prediction : m_predictions)
            if (prediction.valid) votes.emplace_back(prediction.oldLabel, prediction.key);
        std::sort(votes.begin(), votes.end());
        for (std::size_t first = 0; first < votes.size();) {
            const uint32_t label = votes[first].first;
            std::size_t bestCount = 0, projectedCount = 0;
            uint32_t best = 0;
            std::size_t at = first;
            while (at < votes.size() && votes[at].first == label) {
                std::size_t end = at;
                while (end < votes.size() && votes[end] == votes[at]) ++end;
                if (end - at > bestCount) {
                    bestCount = end - at;
                    best = votes[at].second;
                }
                if (votes[at].second == m_projected[label]) projectedCount = end - at;
                at = end;
            }
            if (bestCount > projectedCount && bestCount >= least) {
                m_keys[label] = best;
                m_corrected.push_back(label);
            }
            first = at;
        }
    }

    // The label each predicted reference holds: its old one where that names
    // its key, else the nearest one that does, else an added one.
    void ChooseLabels()
    {
        std::vector<std::pair<uint32_t, uint32_t>> byKey;  // key, label
        byKey.reserve(m_keys.size());
        for (uint32_t label = 0; label < m_keys.size(); ++label) byKey.emplace_back(m_keys[label], label);
        std::sort(byKey.begin(), byKey.end());
        std::vector<Prediction*> unnamed;
        for (std::size_t index = 0; index < m_predictions.size(); ++index) {
            Prediction& prediction = m_predictions[index];
            if (!prediction.valid) {
                m_excluded.push_back(static_cast<uint32_t>(index));
                continue;
            }
            if (m_keys[prediction.oldLabel] == prediction.key) {
                prediction.label = prediction.oldLabel;
                continue;
            }
            auto first = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(prediction.key, uint32_t{0}));
            auto last = first;
            while (last != byKey.end() && last->first == prediction.key) ++last;
            if (first == last) {
                unnamed.push_back(&prediction);
                continue;
            }
            // The nearest label, so that the difference from the old one is small.
            auto nearest = std::lower_bound(first, last, std::make_pair(prediction.key, prediction.oldLabel));
            if (nearest == last ||
                (nearest != first && prediction.oldLabel - nearest[-1].second < nearest->second - prediction.oldLabel))
                --nearest;
            prediction.label = nearest->second;
        }
        for (const Prediction* prediction : unnamed) m_added.push_back(prediction->key);
        std::sort(m_added.begin(), m_added.end());
        m_added.erase(std::unique(m_added.begin(), m_added.end()), m_added.end());
        for (Prediction* prediction : unnamed)
            prediction->label =
                m_labels.LabelCount() +
                static_cast<uint32_t>(std::lower_bound(m_added.begin(), m_added.end(), prediction->key) -
                                      m_added.begin());
    }

    // Restores the transformed new file in restored as the installer will,
    // from its own reading of it; true when that gives the new file.
    bool Check(Bytes& restored) const
    {
        CImageLayout layout;
        if (!layout.Find(restored.data(), restored.size()) ||
            !SameSections(layout.Top(), m_newLayout.Top()))
            return false;
        std::vector<uint32_t> keys = m_keys;
        keys.insert(keys.end(), m_added.begin(), m_added.end());
        const LabelTable table{keys.data(), static_cast<uint32_t>(keys.size()), m_excluded.data(), m_excluded.size()};
        return RestoreReferences(restored.data(), restored.size(), layout, m_labels.References(),
                                 m_labels.ReferenceCount(), m_ranges.data(), m_ranges.size(), table) &&
               restored == Bytes(m_new, m_new + m_newSize);
    }

    Bytes Write(const Bytes& newLabelled, AwarePatchStats& stats) const
    {
        AwarePatchHeader header;
        header.plain.oldSize = m_oldSize;
        header.plain.oldSha256 = DigestOf(m_old, m_oldSize);
        header.plain.newSize = m_newSize;
        header.plain.newSha256 = DigestOf(m_new, m_newSize);

        CPatchWriter writer;
        for (const DiffStep& step : m_steps) writer.Step(step);
        const Bytes plain = writer.Finish(header.plain, m_oldLabelled.data(), newLabelled.data());
        ParsePatchHeader(plain.data(), plain.size(), header.plain);  // its stream lengths

        Bytes references;
        AppendGaps(
            references, m_added, [](uint32_t key) { return key; }, [](Bytes&, uint32_t) {});
        AppendGaps(
            references, m_corrected, [](uint32_t label) { return label; },
            [this](Bytes& bytes, uint32_t label) {
                AppendVarint(bytes, ZigzagEncode(static_cast<int32_t>(m_keys[label] - m_projected[label])));
            });
        AppendGaps(
            references, m_excluded, [](uint32_t index) { return index; }, [](Bytes&, uint32_t) {});
        Bytes packed;
        WholeFileDeflater().Deflate(references.data(), references.size(), packed);
        header.referenceLength = packed.size();
        stats.referenceStream = packed.size();

        Bytes patch(kAwarePatchHeaderSize);
        WriteAwarePatchHeader(header, patch.data());
        patch.insert(patch.end(), plain.begin() + kPatchHeaderSize, plain.end());
        patch.insert(patch.end(), packed.begin(), packed.end());
        return patch;
    }

    const unsigned char* m_old;
    std::size_t m_oldSize;
    const unsigned char* m_new;
    std::size_t m_newSize;
    Bytes m_oldLabelled;
    COldLabels m_labels;
    CImageLayout m_newLayout;
    std::vector<DiffStep> m_steps;
    std::vector<AddRange> m_ranges;
    std::vector<Prediction> m_predictions;
    std::vector<uint32_t> m_projected, m_keys;  // by old label
    std::vector<uint32_t> m_corrected, m_added, m_excluded;
};

}  // namespace

std::vector<unsigned char> MakeAwarePatch(const unsigned char* oldData, std::size_t oldSize,
                                          const unsigned char* newData, std::size_t newSize, AwarePatchStats* stats)
{
    if (oldSize > kMaxPatchOldSize || newSize > kMaxPatchedOldSize) return {};
    AwarePatchStats ignored;
    return CAwareMaker(oldData, oldSize, newData, newSize).Make(stats ? *stats : ignored);
}

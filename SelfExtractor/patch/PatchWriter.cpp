#include "PatchWriter.h"

#include "deflate/WholeFileDeflater.h"

namespace {

void AppendVarint(std::vector<unsigned char>& bytes, uint64_t value)
{
    unsigned char varint[kMaxVarintSize];
    bytes.insert(bytes.end(), varint, varint + PutVarint(value, varint));
}

}  // namespace

void CPatchWriter::Step(const DiffStep& step)
{
    AppendVarint(m_control, step.add);
    AppendVarint(m_control, step.copy);
    AppendVarint(m_control, ZigzagEncode(step.seek));
}

template <class Visit>
void CPatchWriter::ForEachStep(Visit visit) const
{
    DiffStep step{};
    const unsigned char* at = m_control.data();
    const unsigned char* const end = at + m_control.size();
    // The writer's own integers: always whole and within size_t.
    const auto nextByte = [&at](unsigned char& byte) {
        byte = *at++;
        return true;
    };
    std::size_t seek = 0;
    while (at != end) {
        GetVarint(step.add, nextByte);
        GetVarint(step.copy, nextByte);
        GetVarint(seek, nextByte);
        visit(static_cast<const DiffStep&>(step));
        step.newAt += step.add + step.copy;
        step.oldAt += step.add;
        MoveBySeek(step.oldAt, seek, SIZE_MAX);
    }
}

template <class NonZero>
uint64_t CPatchWriter::ForEachDifference(NonZero nonZero) const
{
    uint64_t zeros = 0;
    ForEachStep([&](const DiffStep& step) {
        const unsigned char* oldBytes = m_old + step.oldAt;
        const unsigned char* newBytes = m_new + step.newAt;
        for (std::size_t i = 0; i < step.add; ++i) {
            const auto difference = static_cast<unsigned char>(newBytes[i] - oldBytes[i]);
            if (difference == 0) {
                ++zeros;
                continue;
            }
            nonZero(zeros, difference);
            zeros = 0;
        }
    });
    return zeros;
}

// Each stream is sized first, so that it takes no more memory than its bytes.
std::vector<unsigned char> CPatchWriter::ZeroRuns() const
{
    std::size_t size = 0;
    const uint64_t last = ForEachDifference([&](uint64_t zeros, unsigned char) { size += VarintSize(zeros); });
    if (last != 0) size += VarintSize(last);
    std::vector<unsigned char> runs;
    runs.reserve(size);
    ForEachDifference([&](uint64_t zeros, unsigned char) { AppendVarint(runs, zeros); });
    if (last != 0) AppendVarint(runs, last);
    return runs;
}

std::vector<unsigned char> CPatchWriter::DifferenceBytes() const
{
    std::size_t size = 0;
    ForEachDifference([&](uint64_t, unsigned char) { ++size; });
    std::vector<unsigned char> differences;
    differences.reserve(size);
    ForEachDifference([&](uint64_t, unsigned char difference) { differences.push_back(difference); });
    return differences;
}

std::vector<unsigned char> CPatchWriter::ExtraBytes() const
{
    std::size_t size = 0;
    ForEachStep([&](const DiffStep& step) { size += step.copy; });
    std::vector<unsigned char> extra;
    extra.reserve(size);
    ForEachStep([&](const DiffStep& step) {
        const unsigned char* copied = m_new + step.newAt + step.add;
        extra.insert(extra.end(), copied, copied + step.copy);
    });
    return extra;
}

std::vector<unsigned char> CPatchWriter::Finish(PatchHeader header, const unsigned char* oldData,
                                                const unsigned char* newData)
{
    m_old = oldData;
    m_new = newData;
    WholeFileDeflater deflater;
    std::vector<unsigned char> patch(kPatchHeaderSize);
    for (unsigned i = 0; i < kPatchStreamCount; ++i) {
        std::vector<unsigned char> made, packed;
        switch (i) {
        case kZeroRunStream: made = ZeroRuns(); break;
        case kDiffByteStream: made = DifferenceBytes(); break;
        case kExtraStream: made = ExtraBytes(); break;
        }
        const std::vector<unsigned char>& raw = i == kControlStream ? m_control : made;
        deflater.Deflate(raw.data(), raw.size(), packed);
        header.streamLength[i] = packed.size();
        patch.insert(patch.end(), packed.begin(), packed.end());
    }
    std::vector<unsigned char>().swap(m_control);
    WritePatchHeader(header, patch.data());
    return patch;
}

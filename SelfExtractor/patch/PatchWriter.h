// Turns the differ's triples into a patch's streams (PatchFormat.h) and puts
// the patch together.
//
// While the differ runs, only the control stream's own bytes are kept: a few
// bytes per triple beside the differ's sorted suffixes. Once the differ is
// gone, Finish makes each of the other streams from the old and new files
// and those triples, one at a time, deflates it whole into one zlib stream
// with libdeflate's strongest level (WholeFileDeflater: smaller than zlib's
// level 9, above all on the difference bytes) and lets it go before the next
// one is made. At most one unpacked stream and its packed form are held at
// once, with the old and new files, the triples, libdeflate's state and the
// patch so far.
#pragma once

#include "Differ.h"
#include "PatchFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPatchWriter : public CDiffSink {
public:
    // Records the triple. Its old and new positions are not kept: as in the
    // applier, they follow from the triples before it.
    void Step(const DiffStep& step) override;

    // The whole patch: header's sizes and digests as given, stream lengths
    // filled in, and the streams, made from the old and new files that the
    // triples were found in (the same bytes; they may lie elsewhere now).
    // Throws std::bad_alloc when memory runs out.
    std::vector<unsigned char> Finish(PatchHeader header, const unsigned char* oldData,
                                      const unsigned char* newData);

private:
    // Calls visit(step) for each triple recorded, with its positions; its
    // seek is left 0 (the positions of the next triple carry it).
    template <class Visit>
    void ForEachStep(Visit visit) const;
    // Calls nonZero(zeros, byte) for each non-zero difference byte of the
    // triples' add ranges, with the zero bytes before it (since the previous
    // non-zero one); the zero bytes after the last one are the result.
    template <class NonZero>
    uint64_t ForEachDifference(NonZero nonZero) const;
    // The unpacked bytes of one stream.
    std::vector<unsigned char> ZeroRuns() const;
    std::vector<unsigned char> DifferenceBytes() const;
    std::vector<unsigned char> ExtraBytes() const;

    const unsigned char* m_old = nullptr;  // while Finish runs
    const unsigned char* m_new = nullptr;
    std::vector<unsigned char> m_control;  // the control stream, unpacked
};

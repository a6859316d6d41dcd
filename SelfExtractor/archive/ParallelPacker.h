// Packing a builder's table on several threads.
//
// Each file is still one zlib stream with the format's parameters, and zlib's
// output does not depend on how its input is split, so the archive is byte for
// byte what CSelfExtractor::PackFiles writes; only the deflating runs side by
// side. Workers take the files in table order and deflate each into chunks;
// the calling thread writes the chunks in table order, fills in the entries,
// raises the events and writes the directory and trailer.
//
// Memory is bounded whatever the files' sizes. Chunks waiting to be written
// are held to a budget: a worker whose file is not the one being written waits
// while its next chunk would pass the budget, and the file being written may
// always queue one chunk, so the writer never waits on a worker that waits.
// At most: budget + one chunk queued, plus per worker one input buffer, one
// chunk being filled and one deflate state (about 256 KiB at the format's
// parameters).
//
// The level can be chosen: zlib's levels 0 to 9 (the format's 6 by default,
// which gives the engine's bytes), or best. With best, a worker reads a file
// of up to wholeFileLimit bytes whole and deflates it with WholeFileDeflater
// (libdeflate's strongest level), holding the file, its stream (no larger
// than the file plus a little) and libdeflate's state at once; a larger file
// is deflated by zlib at level 9 in chunks as above. Whether a file is packed
// whole depends on its size alone, so the output stays the same for any
// number of threads. Best also stores each content once: an entry whose
// source holds the same bytes as an earlier one's (see IdenticalSources.h)
// gets no stream of its own but the earlier entry's offset, size and packed
// size.
#pragma once

#include "SfxFormat.h"

#include <cstddef>

class CFile;
class CSelfExtractor;

class ParallelPacker {
public:
    // The largest file that best packs whole.
    static const std::size_t kWholeFileLimit = 16 * 1024 * 1024;

    struct Limits {
        unsigned threads = 2;                        // workers (at least 1)
        std::size_t chunkSize = 256 * 1024;          // compressed bytes per chunk
        std::size_t inputSize = 64 * 1024;           // bytes per read from a source
        std::size_t budget = 16 * 1024 * 1024;       // compressed bytes queued for writing
        int level = SFX_COMPRESSION_LEVEL;           // zlib's level, 0 to 9
        bool best = false;                           // the strongest compression instead
        std::size_t wholeFileLimit = kWholeFileLimit; // with best: larger files get level 9
    };

    // Packs the entries of table, which must outlive the packer.
    ParallelPacker(CSelfExtractor& table, const Limits& limits);

    // Writes the packed files, the directory and the trailer at the current
    // position of out, with the results of CSelfExtractor::PackFiles:
    // SFX_PACKED; SFX_ERR_INPUT_FILE when a source cannot be opened;
    // SFX_ERR_OUTPUT_FILE when a read or write fails or the archive would
    // pass 2 GiB. On failure the output ends after the last complete stream,
    // without directory and trailer. Fills in each entry's offset, size and
    // packed size (with best, an entry that shares an earlier one's stream
    // gets its three). Events are raised on the calling thread in table order:
    // SFX_EVT_FILE_START before an entry's first chunk is written,
    // SFX_EVT_PROGRESS after each chunk but the last (percent of the source
    // consumed), SFX_EVT_FILE_DONE after the entry is complete. pfn may be null.
    // Throws std::system_error when a worker thread cannot start and
    // std::bad_alloc when a worker runs out of memory, after every worker
    // has ended; the output then ends as on any other failure.
    int PackFiles(CFile& out, SFX_CALLBACK pfn, void* pUser);

private:
    CSelfExtractor& m_table;
    Limits m_limits;
};

#include "ParallelPacker.h"
#include "DeflateGuard.h"
#include "IdenticalSources.h"
#include "SelfExtractor.h"

#include "deflate/WholeFileDeflater.h"
#include "framework/File.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Compressed bytes of one file, with how much of the source they cover.
struct Chunk {
    std::vector<unsigned char> bytes;
    uint64_t consumed = 0;
};

// One file's way from its worker to the writer.
struct Job {
    std::deque<Chunk> chunks;   // queued, not yet written
    bool finished = false;      // nothing more will be queued
    int result = SFX_OK;        // SFX_ERR_INPUT_FILE or SFX_ERR_OUTPUT_FILE on failure
    std::exception_ptr error;   // what stopped the worker otherwise (no memory, ...)
    int64_t measured = 0;       // the source's length when it was opened
    uint64_t totalIn = 0;
    uint64_t totalOut = 0;
};

int Percent(uint64_t consumed, int64_t size)
{
    if (size <= 0) return 100;
    return static_cast<int>(std::min<uint64_t>(consumed * 100 / static_cast<uint64_t>(size), 100));
}

// One packing: the workers, the queue between them and the writer. The
// destructor stops the workers and waits for them.
class PackRun {
public:
    // original[i] is the entry whose stream entry i shares, or i itself.
    PackRun(CSelfExtractor& table, const ParallelPacker::Limits& limits, std::vector<int> original)
        : m_table(table), m_limits(limits), m_jobs(static_cast<std::size_t>(table.m_nCount)),
          m_original(std::move(original))
    {
        const auto files = static_cast<unsigned>(std::max(table.m_nCount, 1));
        const unsigned threads = std::clamp(limits.threads, 1u, files);
        try {
            for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back(&PackRun::Work, this);
        } catch (...) {
            // A thread that cannot start: the ones started end before the
            // failure goes on to the caller.
            StopAndJoin();
            throw;
        }
    }

    ~PackRun() { StopAndJoin(); }

    PackRun(const PackRun&) = delete;
    PackRun& operator=(const PackRun&) = delete;

    // Writes entry index's stream to out as its chunks arrive, or points it
    // at the stream of the earlier entry that holds the same bytes.
    int WriteEntry(int index, CFile& out, SFX_CALLBACK pfn, void* pUser);

private:
    int WriteStream(int index, CFile& out, SFX_CALLBACK pfn, void* pUser);
    bool SharesStream(int index) const { return m_original[static_cast<std::size_t>(index)] != index; }

    void Work();
    void Deflate(int index, WholeFileDeflater* whole);
    void DeflateSource(int index, CFile& source, int level);
    bool DeflateWhole(int index, CFile& source, WholeFileDeflater& deflater);
    bool Queue(int index, Chunk&& chunk);
    void Finish(int index, int result, uint64_t totalIn = 0, uint64_t totalOut = 0);
    void Abandon(int index, std::exception_ptr error);
    bool Take(int index, Chunk& chunk);
    int Outcome(int index);
    void Stop();
    void StopAndJoin();

    CSelfExtractor& m_table;
    const ParallelPacker::Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_chunkQueued;  // the writer waits on it
    std::condition_variable m_roomMade;     // workers wait on it
    std::vector<Job> m_jobs;
    const std::vector<int> m_original;
    int m_next = 0;              // the next file a worker takes
    int m_head = 0;              // the file being written
    std::size_t m_queued = 0;    // compressed bytes queued in all jobs
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

void PackRun::Work()
{
    std::unique_ptr<WholeFileDeflater> whole;  // with best: made once per worker
    for (;;) {
        int index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (m_next < m_table.m_nCount && SharesStream(m_next)) ++m_next;
            if (m_stopping || m_next == m_table.m_nCount) return;
            index = m_next++;
        }
        try {
            if (m_limits.best && !whole) whole = std::make_unique<WholeFileDeflater>();
            Deflate(index, whole.get());
        } catch (...) {
            Abandon(index, std::current_exception());
        }
    }
}

// Deflates one source: whole when a deflater is given and the file is small
// enough for it, otherwise in chunks (at level 9 when a deflater was given).
void PackRun::Deflate(int index, WholeFileDeflater* whole)
{
    CFile source;
    if (!source.Open(m_table.m_entries[index].m_strSourcePath, CFile::modeRead | CFile::shareDenyNone)) {
        Finish(index, SFX_ERR_INPUT_FILE);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs[index].measured = source.GetLength();
    }
    if (!whole) return DeflateSource(index, source, m_limits.level);
    if (!DeflateWhole(index, source, *whole)) DeflateSource(index, source, Z_BEST_COMPRESSION);
}

// Reads the source whole and deflates it in one call; the stream goes to the
// writer in chunks. False, with the source at its start again, when the
// source holds more than the whole-file limit.
bool PackRun::DeflateWhole(int index, CFile& source, WholeFileDeflater& deflater)
{
    const std::size_t limit = m_limits.wholeFileLimit;
    const int64_t measured = source.GetLength();
    if (measured < 0 || static_cast<uint64_t>(measured) > limit) return false;

    // One byte more than measured shows a source that has grown since.
    std::vector<unsigned char> data(static_cast<std::size_t>(measured) + 1);
    std::size_t size = 0;
    while (size < data.size()) {
        const unsigned read = source.Read(data.data() + size, static_cast<unsigned>(data.size() - size));
        if (read == 0) break;
        size += read;
        if (size == data.size() && size <= limit) data.resize(std::min(2 * size, limit + 1));
    }
    if (source.GetError()) {
        Finish(index, SFX_ERR_OUTPUT_FILE);
        return true;
    }
    if (size > limit) {
        source.Seek(0, CFile::begin);
        return false;
    }

    std::vector<unsigned char> stream;
    deflater.Deflate(data.data(), size, stream);
    std::vector<unsigned char>().swap(data);
    for (std::size_t at = 0; at < stream.size(); at += m_limits.chunkSize) {
        const std::size_t end = std::min(at + m_limits.chunkSize, stream.size());
        Chunk chunk;
        chunk.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
        chunk.consumed = static_cast<uint64_t>(size) * end / stream.size();
        if (!Queue(index, std::move(chunk))) return true;
    }
    Finish(index, SFX_OK, size, stream.size());
    return true;
}

// Nothing may leave a thread's function: what stopped the worker is kept for
// the writer, which raises it again.
void PackRun::Abandon(int index, std::exception_ptr error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs[index].error = std::move(error);
    m_jobs[index].finished = true;
    m_chunkQueued.notify_all();
}

// The engine's deflate loop with larger buffers: read until the source ends,
// then finish the stream; every full chunk, and the last, goes to the writer.
void PackRun::DeflateSource(int index, CFile& source, int level)
{
    z_stream stream{};
    DeflateGuard guard(stream, level);
    if (!guard.m_ok) return Finish(index, SFX_ERR_OUTPUT_FILE);

    std::vector<unsigned char> input(m_limits.inputSize);
    Chunk chunk;
    int flush = Z_NO_FLUSH;
    for (;;) {
        if (chunk.bytes.empty()) {
            chunk.bytes.resize(m_limits.chunkSize);
            stream.next_out = chunk.bytes.data();
            stream.avail_out = static_cast<uInt>(chunk.bytes.size());
        }
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            stream.next_in = input.data();
            stream.avail_in = source.Read(input.data(), static_cast<unsigned>(input.size()));
            if (source.GetError()) return Finish(index, SFX_ERR_OUTPUT_FILE);
            if (stream.avail_in == 0) flush = Z_FINISH;
        }
        const int err = deflate(&stream, flush);
        if (err == Z_STREAM_ERROR) return Finish(index, SFX_ERR_OUTPUT_FILE);
        if (stream.avail_out == 0 || err == Z_STREAM_END) {
            chunk.bytes.resize(chunk.bytes.size() - stream.avail_out);
            chunk.consumed = stream.total_in;
            if (!Queue(index, std::move(chunk))) return;
            chunk = Chunk();
        }
        if (err == Z_STREAM_END) return Finish(index, SFX_OK, stream.total_in, stream.total_out);
    }
}

// Hands a chunk to the writer once the budget has room for it; false when
// the packing is being stopped.
bool PackRun::Queue(int index, Chunk&& chunk)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Job& job = m_jobs[index];
    const std::size_t size = chunk.bytes.size();
    m_roomMade.wait(lock, [&] {
        return m_stopping || m_queued + size <= m_limits.budget ||
               (index == m_head && job.chunks.empty());
    });
    if (m_stopping) return false;
    m_queued += size;
    job.chunks.push_back(std::move(chunk));
    m_chunkQueued.notify_all();
    return true;
}

void PackRun::Finish(int index, int result, uint64_t totalIn, uint64_t totalOut)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Job& job = m_jobs[index];
    job.finished = true;
    job.result = result;
    job.totalIn = totalIn;
    job.totalOut = totalOut;
    m_chunkQueued.notify_all();
}

// The writer's side: the entry's next chunk, waiting for it; false once the
// entry is finished and every chunk was taken.
bool PackRun::Take(int index, Chunk& chunk)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Job& job = m_jobs[index];
    m_chunkQueued.wait(lock, [&] { return !job.chunks.empty() || job.finished; });
    if (job.chunks.empty()) return false;
    chunk = std::move(job.chunks.front());
    job.chunks.pop_front();
    m_queued -= chunk.bytes.size();
    m_roomMade.notify_all();
    return true;
}

// The finished entry's result; raises on the calling thread what stopped its
// worker.
int PackRun::Outcome(int index)
{
    const Job& job = m_jobs[index];
    if (job.error) std::rethrow_exception(job.error);
    return job.result;
}

void PackRun::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_roomMade.notify_all();
}

void PackRun::StopAndJoin()
{
    Stop();
    for (std::thread& worker : m_workers) worker.join();
}

int PackRun::WriteEntry(int index, CFile& out, SFX_CALLBACK pfn, void* pUser)
{
    if (!SharesStream(index)) return WriteStream(index, out, pfn, pUser);
    CArchiveEntry& entry = m_table.m_entries[index];
    const CArchiveEntry& original = m_table.m_entries[m_original[static_cast<std::size_t>(index)]];
    if (pfn) pfn(SFX_EVT_FILE_START, &entry, pUser);
    entry.m_nOffset = original.m_nOffset;
    entry.m_nSize = original.m_nSize;
    entry.m_nPackedSize = original.m_nPackedSize;
    if (pfn) pfn(SFX_EVT_FILE_DONE, &entry, pUser);
    return SFX_OK;
}

int PackRun::WriteStream(int index, CFile& out, SFX_CALLBACK pfn, void* pUser)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_head = index;
        m_roomMade.notify_all();
    }
    CArchiveEntry& entry = m_table.m_entries[index];
    Chunk chunk;
    if (!Take(index, chunk)) return Outcome(index);  // the source could not be opened

    if (pfn) pfn(SFX_EVT_FILE_START, &entry, pUser);
    const int64_t offset = out.GetPosition();
    if (!FitsInArchive(offset)) return SFX_ERR_OUTPUT_FILE;
    for (;;) {
        out.Write(chunk.bytes.data(), static_cast<unsigned>(chunk.bytes.size()));
        if (out.GetError()) return SFX_ERR_OUTPUT_FILE;
        if (!Take(index, chunk)) break;
        if (pfn) {
            int percent = Percent(chunk.consumed, m_jobs[index].measured);
            pfn(SFX_EVT_PROGRESS, &percent, pUser);
        }
    }

    // The job is finished: its fields are no longer written by its worker.
    const Job& job = m_jobs[index];
    if (Outcome(index) != SFX_OK) return job.result;
    if (!FitsInArchive(static_cast<int64_t>(job.totalIn)) || !FitsInArchive(static_cast<int64_t>(job.totalOut)))
        return SFX_ERR_OUTPUT_FILE;
    entry.m_nOffset = static_cast<int32_t>(offset);
    entry.m_nSize = static_cast<int32_t>(job.totalIn);
    entry.m_nPackedSize = static_cast<int32_t>(job.totalOut);
    if (pfn) pfn(SFX_EVT_FILE_DONE, &entry, pUser);
    return SFX_OK;
}

}  // namespace

ParallelPacker::ParallelPacker(CSelfExtractor& table, const Limits& limits)
    : m_table(table), m_limits(limits)
{
}

int ParallelPacker::PackFiles(CFile& out, SFX_CALLBACK pfn, void* pUser)
{
    // With best, each content is stored once: entries of the same bytes
    // share the first one's stream.
    std::vector<int> original(static_cast<std::size_t>(m_table.m_nCount));
    std::iota(original.begin(), original.end(), 0);
    if (m_limits.best) original = FindIdenticalSources(m_table);
    PackRun run(m_table, m_limits, std::move(original));
    for (int index = 0; index < m_table.m_nCount; ++index) {
        const int result = run.WriteEntry(index, out, pfn, pUser);
        if (result != SFX_OK) return result;
    }
    if (!FitsInArchive(out.GetPosition())) return SFX_ERR_OUTPUT_FILE;
    m_table.WriteDirectory(out);
    return out.GetError() ? SFX_ERR_OUTPUT_FILE : SFX_PACKED;
}

#include "ParallelPacker.h"
#include "DeflateGuard.h"
#include "SelfExtractor.h"

#include "framework/File.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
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
    PackRun(CSelfExtractor& table, const ParallelPacker::Limits& limits)
        : m_table(table), m_limits(limits), m_jobs(static_cast<std::size_t>(table.m_nCount))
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

    // Writes entry index's stream to out as its chunks arrive.
    int WriteEntry(int index, CFile& out, SFX_CALLBACK pfn, void* pUser);

private:
    void Work();
    void Deflate(int index);
    void DeflateSource(int index, CFile& source);
    bool Queue(int index, Chunk&& chunk);
    void Finish(int index, int result, const z_stream* stream);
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
    int m_next = 0;              // the next file a worker takes
    int m_head = 0;              // the file being written
    std::size_t m_queued = 0;    // compressed bytes queued in all jobs
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

void PackRun::Work()
{
    for (;;) {
        int index;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping || m_next == m_table.m_nCount) return;
            index = m_next++;
        }
        try {
            Deflate(index);
        } catch (...) {
            Abandon(index, std::current_exception());
        }
    }
}

void PackRun::Deflate(int index)
{
    CFile source;
    if (!source.Open(m_table.m_entries[index].m_strSourcePath, CFile::modeRead | CFile::shareDenyNone)) {
        Finish(index, SFX_ERR_INPUT_FILE, nullptr);
        return;
    }
    try {
        DeflateSource(index, source);
    } catch (const CFileException&) {
        Finish(index, SFX_ERR_OUTPUT_FILE, nullptr);
    }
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
void PackRun::DeflateSource(int index, CFile& source)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs[index].measured = source.GetLength();
    }
    z_stream stream{};
    DeflateGuard guard(stream);
    if (!guard.m_ok) return Finish(index, SFX_ERR_OUTPUT_FILE, nullptr);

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
            if (stream.avail_in == 0) flush = Z_FINISH;
        }
        const int err = deflate(&stream, flush);
        if (err == Z_STREAM_ERROR) return Finish(index, SFX_ERR_OUTPUT_FILE, nullptr);
        if (stream.avail_out == 0 || err == Z_STREAM_END) {
            chunk.bytes.resize(chunk.bytes.size() - stream.avail_out);
            chunk.consumed = stream.total_in;
            if (!Queue(index, std::move(chunk))) return;
            chunk = Chunk();
        }
        if (err == Z_STREAM_END) return Finish(index, SFX_OK, &stream);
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

void PackRun::Finish(int index, int result, const z_stream* stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Job& job = m_jobs[index];
    job.finished = true;
    job.result = result;
    if (stream) {
        job.totalIn = stream->total_in;
        job.totalOut = stream->total_out;
    }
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
    PackRun run(m_table, m_limits);
    try {
        for (int index = 0; index < m_table.m_nCount; ++index) {
            const int result = run.WriteEntry(index, out, pfn, pUser);
            if (result != SFX_OK) return result;
        }
        if (!FitsInArchive(out.GetPosition())) return SFX_ERR_OUTPUT_FILE;
        m_table.WriteDirectory(out);
    } catch (const CFileException&) {
        return SFX_ERR_OUTPUT_FILE;
    }
    return SFX_PACKED;
}

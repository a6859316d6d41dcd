#include "PatchPlan.h"

#include "BaseRelease.h"
#include "Commands.h"
#include "PatchChoice.h"
#include "TemporaryFolder.h"

#include "archive/EntryName.h"
#include "framework/PathName.h"
#include "patch/PatchApplier.h"
#include "patch/PatchMaker.h"
#include "patch/PatchSet.h"
#include "update/FileRules.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// The whole file at path; false when it cannot be read.
bool ReadAll(const std::string& path, Bytes& bytes)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(FileSystemPath(path), ec);
    std::ifstream in(FileSystemPath(path), std::ios::binary);
    if (ec || !in) return false;
    Bytes().swap(bytes);  // the bytes before go first: never two files at once
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<uintmax_t>(in.gcount()) == size && in.peek() == std::ifstream::traits_type::eof();
}

bool WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(FileSystemPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// The length of bytes' zlib stream at level: what the entry would take.
uint64_t PackedSize(const Bytes& bytes, int level)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes stream(size);
    if (compress2(stream.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level) != Z_OK)
        return UINT64_MAX;
    return size;
}

void Fail(PlannedFile& file, const std::string& failure, int status)
{
    file.failure = failure;
    file.failureStatus = status;
}

}  // namespace

// One distinct old content of a file and the bases that hold it.
struct PatchPlan::Content {
    std::string path;  // the first such base's file
    FileDigest digest;
    uint32_t bases = 0;
};

// A patch made and written, smaller than the whole file.
struct PatchPlan::Candidate {
    CandidatePatch patch;  // from content to content, or to the new file (the number of contents)
    std::string path;
};

PatchPlan::~PatchPlan()
{
    std::error_code ec;
    if (!m_folder.empty()) fs::remove_all(m_folder, ec);
}

std::string PatchPlan::TemporaryPath(const PlannedFile& file, const std::string& suffix) const
{
    return (m_folder / (std::to_string(&file - m_files.data()) + suffix)).string();
}

bool PatchPlan::FindContents(PlannedFile& file, std::vector<Content>& contents) const
{
    const auto& bases = *m_bases;
    for (std::size_t b = 0; b < bases.size(); ++b) {
        const std::string old = bases[b]->Find(file.name);
        if (old.empty()) {
            file.lacking = bases[b]->Name();  // whole: that base's desktops have none to patch
            return false;
        }
        std::error_code ec;
        const uintmax_t size = fs::file_size(FileSystemPath(old), ec);
        FileDigest digest;
        // An old file too large to patch is never read unless it may be the new one.
        if (!ec && size > kMaxPatchedOldSize && size != file.digest.size) {
            file.oldTooLarge = size;
            return false;
        }
        if (ec || !DigestFile(old, digest)) {
            Fail(file, "cannot read " + old, EXIT_UNREADABLE);
            return false;
        }
        if (digest == file.digest) continue;  // that base already holds the new file
        if (size > kMaxPatchedOldSize) {
            file.oldTooLarge = size;
            return false;
        }
        auto same = std::find_if(contents.begin(), contents.end(), [&](const Content& c) { return c.digest == digest; });
        if (same == contents.end()) same = contents.insert(contents.end(), Content{old, digest, 0});
        same->bases |= uint32_t{1} << b;
    }
    return true;
}

bool PatchPlan::MakeCandidates(PlannedFile& file, const std::vector<Content>& contents, int level,
                               std::vector<Candidate>& candidates) const
{
    const unsigned count = static_cast<unsigned>(contents.size());
    // The patches from content `from` go to the new file first, then to
    // the other contents in their order.
    const auto pathOf = [&](unsigned content) { return content == count ? file.source : contents[content].path; };
    for (unsigned from = 0; from < count; ++from) {
        Bytes oldBytes, target;
        if (!ReadAll(contents[from].path, oldBytes)) {
            Fail(file, "cannot read " + contents[from].path, EXIT_UNREADABLE);
            return false;
        }
        std::vector<unsigned> targets{count};
        for (unsigned to = 0; to < count; ++to)
            if (to != from) targets.push_back(to);
        // The drafts while the old content's suffixes are held; each patch
        // is put together once they are gone.
        std::vector<CPatchDraft> drafts;
        {
            CPatchSource source(oldBytes.data(), oldBytes.size());
            for (unsigned to : targets) {
                if (!ReadAll(pathOf(to), target)) {
                    Fail(file, "cannot read " + pathOf(to), EXIT_UNREADABLE);
                    return false;
                }
                drafts.push_back(source.Diff(target.data(), target.size()));
            }
        }
        for (std::size_t t = 0; t < targets.size(); ++t) {
            if (!ReadAll(pathOf(targets[t]), target)) {
                Fail(file, "cannot read " + pathOf(targets[t]), EXIT_UNREADABLE);
                return false;
            }
            const Bytes patch = drafts[t].Finish(oldBytes.data(), target.data());
            drafts[t] = CPatchDraft();  // its triples are not needed again
            Candidate candidate{{from, targets[t], PackedSize(patch, level)}, {}};
            if (candidate.patch.size >= file.wholeStream) continue;  // it could only lose to the whole file
            candidate.path = TemporaryPath(file, "." + std::to_string(from) + "-" + std::to_string(targets[t]));
            if (!WriteAll(candidate.path, patch)) {
                Fail(file, "cannot write its patch into " + m_folder.string(), EXIT_UNREADABLE);
                return false;
            }
            candidates.push_back(candidate);
        }
    }
    return true;
}

void PatchPlan::Plan(PlannedFile& file, const CArray<CString>& names, int level) const
{
    if (!DigestFile(file.source, file.digest)) return Fail(file, "cannot read it", EXIT_UNREADABLE);
    // What the installer consumes itself is always stored whole.
    file.consumed = IsConsumedByInstaller(file.name.c_str(), names);
    std::vector<Content> contents;
    if (file.consumed || !FindContents(file, contents)) return;  // whole, or failed
    if (contents.empty()) {
        file.kind = PlannedFile::Kind::Unchanged;
        return;
    }
    {
        Bytes newBytes;
        if (!ReadAll(file.source, newBytes)) return Fail(file, "cannot read it", EXIT_UNREADABLE);
        file.wholeStream = PackedSize(newBytes, level);
    }
    std::vector<Candidate> candidates;
    if (MakeCandidates(file, contents, level, candidates)) {
        std::vector<CandidatePatch> patches;
        for (const Candidate& candidate : candidates) patches.push_back(candidate.patch);
        std::vector<Candidate> chosen;
        for (std::size_t i : ChoosePatches(static_cast<unsigned>(contents.size()), patches))
            chosen.push_back(candidates[i]);
        MakeEntry(file, contents, chosen, level);
    }
    std::error_code ec;
    for (const Candidate& candidate : candidates) fs::remove(FileSystemPath(candidate.path), ec);
}

void PatchPlan::MakeEntry(PlannedFile& file, const std::vector<Content>& contents,
                          const std::vector<Candidate>& chosen, int level) const
{
    uint64_t total = 0;
    for (const Candidate& candidate : chosen) total += candidate.patch.size;
    file.patchStream = total;
    if (chosen.empty() || total >= file.wholeStream) return;  // whole: the patches would not be smaller

    std::vector<Bytes> patches(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!ReadAll(chosen[i].path, patches[i]))
            return Fail(file, "cannot read its patch back from " + m_folder.string(), EXIT_UNREADABLE);
        const unsigned to = chosen[i].patch.to;
        file.patches.push_back({contents[i].bases, to == contents.size() ? -1 : static_cast<int>(to),
                                chosen[i].patch.size});
    }
    const Bytes entry = MakePatchEntry(patches);
    file.patchStream = PackedSize(entry, level);
    if (file.patchStream >= file.wholeStream) {
        file.patches.clear();
        return;
    }
    file.entry = TemporaryPath(file, ".patch");
    if (!WriteAll(file.entry, entry))
        return Fail(file, "cannot write its patch into " + m_folder.string(), EXIT_UNREADABLE);
    if (CheckEntry(file, contents)) file.kind = PlannedFile::Kind::Patch;
}

// Every old content, taken through its chain by the installer's own applier,
// must give the new file back, byte for byte.
bool PatchPlan::CheckEntry(PlannedFile& file, const std::vector<Content>& contents) const
{
    const std::string checkPath = TemporaryPath(file, ".check");
    const auto fault = [&](const std::string& what) {
        Fail(file, "its patches do not give it back (" + what + "): a fault of sfxpack, please report it",
             EXIT_ENTRY_FAILED);
        return false;
    };
    CFile entry;
    PatchSet set;
    if (!entry.Open(file.entry, CFile::modeRead | CFile::shareDenyWrite)) return fault("cannot open the entry");
    if (ReadPatchSet(entry, set) != PatchResult::Applied) return fault("the entry does not read back");
    Bytes newBytes, checked;
    if (!ReadAll(file.source, newBytes)) return fault("cannot read the new file");
    for (const Content& content : contents) {
        unsigned char chain[kMaxEntryPatches];
        const int steps = FindPatchChain(set, content.digest.size, content.digest.sha256, file.digest.size,
                                         file.digest.sha256, chain);
        if (steps <= 0) return fault("no chain from " + content.path);
        const PatchResult result = ApplyPatchChain(entry, set, chain, steps, content.path, checkPath);
        const bool same = result == PatchResult::Applied && ReadAll(checkPath, checked) && checked == newBytes;
        std::error_code ec;
        fs::remove(FileSystemPath(checkPath), ec);
        if (!same) return fault(std::string(PatchResultText(result)) + " from " + content.path);
    }
    return true;
}

int PatchPlan::Make(const std::vector<std::string>& files, const std::vector<std::unique_ptr<BaseRelease>>& bases,
                    unsigned jobs, int level)
{
    m_folder = MakeTemporaryFolder("sfxpack-patches-");
    if (m_folder.empty()) {
        Complain("cannot make a temporary folder for the patches");
        return EXIT_UNREADABLE;
    }
    m_bases = &bases;
    m_files.clear();
    CArray<CString> names;
    for (const std::string& source : files) {
        PlannedFile file;
        file.source = source;
        file.name = FileNamePart(SourcePath(source));
        names.push_back(file.name);
        m_files.push_back(file);
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < m_files.size();) {
            try {
                Plan(m_files[i], names, level);
            } catch (const std::bad_alloc&) {
                Fail(m_files[i], "out of memory while making its patches", EXIT_NO_RESOURCES);
            } catch (const std::exception& e) {  // an old file too large, no SHA-256
                Fail(m_files[i], std::string("no patch can be made: ") + e.what(), EXIT_UNREADABLE);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::min<std::size_t>(jobs, m_files.size()); ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();

    for (const PlannedFile& file : m_files) {
        if (file.failure.empty()) continue;
        Complain(file.source + ": " + file.failure);
        return file.failureStatus;
    }
    return EXIT_OK;
}

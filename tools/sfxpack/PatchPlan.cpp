#include "PatchPlan.h"

#include "BaseRelease.h"
#include "Commands.h"
#include "TemporaryFolder.h"

#include "archive/EntryName.h"
#include "framework/PathName.h"
#include "patch/PatchApplier.h"
#include "patch/PatchMaker.h"
#include "update/FileRules.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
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
    std::ifstream in(FileSystemPath(path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteAll(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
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

}  // namespace

PatchPlan::~PatchPlan()
{
    std::error_code ec;
    if (!m_folder.empty()) fs::remove_all(m_folder, ec);
}

void PatchPlan::Plan(PlannedFile& file, const CArray<CString>& names, const BaseRelease& base,
                     int level) const
{
    if (!DigestFile(file.source, file.digest)) {
        file.failure = "cannot read it";
        file.failureStatus = EXIT_UNREADABLE;
        return;
    }
    // What the installer consumes itself is always stored whole.
    const std::string old = IsConsumedByInstaller(file.name.c_str(), names) ? std::string() : base.Find(file.name);
    if (old.empty()) return;  // whole
    std::error_code ec;
    const uintmax_t oldSize = fs::file_size(FileSystemPath(old), ec);
    if (!ec && oldSize > kMaxPatchedOldSize) {
        file.oldTooLarge = oldSize;  // whole: the installer could not hold the old file
        return;
    }
    Bytes oldBytes, newBytes;
    if (!ReadAll(old, oldBytes) || !ReadAll(file.source, newBytes)) {
        file.failure = "cannot read " + (oldBytes.empty() ? old : file.source);
        file.failureStatus = EXIT_UNREADABLE;
        return;
    }
    if (oldBytes == newBytes) {
        file.kind = PlannedFile::Kind::Unchanged;
        return;
    }
    const Bytes patch = MakePatch(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size());
    file.patchStream = PackedSize(patch, level);
    file.wholeStream = PackedSize(newBytes, level);
    if (file.patchStream >= file.wholeStream) return;  // whole: the patch would not be smaller

    const fs::path patchPath = m_folder / (std::to_string(&file - m_files.data()) + ".patch");
    const fs::path checkPath = m_folder / (std::to_string(&file - m_files.data()) + ".check");
    if (!WriteAll(patchPath, patch)) {
        file.failure = "cannot write its patch into " + m_folder.string();
        file.failureStatus = EXIT_UNREADABLE;
        return;
    }
    // The installer's own applier must give the new file back, byte for byte.
    const PatchResult result = ApplyPatchFile(patchPath.string(), old, checkPath.string());
    Bytes checked;
    if (result != PatchResult::Applied || !ReadAll(checkPath.string(), checked) || checked != newBytes) {
        file.failure = std::string("its patch does not give it back (") + PatchResultText(result) +
                       "): a fault of sfxpack, please report it";
        file.failureStatus = EXIT_ENTRY_FAILED;
        return;
    }
    fs::remove(checkPath, ec);
    file.kind = PlannedFile::Kind::Patch;
    file.patch = patchPath.string();
}

int PatchPlan::Make(const std::vector<std::string>& files, const BaseRelease& base, unsigned jobs, int level)
{
    m_folder = MakeTemporaryFolder("sfxpack-patches-");
    if (m_folder.empty()) {
        Complain("cannot make a temporary folder for the patches");
        return EXIT_UNREADABLE;
    }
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
                Plan(m_files[i], names, base, level);
            } catch (const std::bad_alloc&) {
                m_files[i].failure = "out of memory while making its patch";
                m_files[i].failureStatus = EXIT_NO_RESOURCES;
            } catch (const std::exception& e) {  // an old file too large, no SHA-256
                m_files[i].failure = std::string("no patch can be made: ") + e.what();
                m_files[i].failureStatus = EXIT_UNREADABLE;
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

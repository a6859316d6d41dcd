#include "Commands.h"

#include "archive/EntryName.h"
#include "archive/SelfExtractor.h"
#include "framework/File.h"
#include "framework/PathName.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

namespace {

// The source path as the engine reads it: on Windows a forward slash is a
// folder separator too, so it is written as the backslash the engine splits on.
std::string SourcePath(std::string path)
{
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// Checks every source before anything is written.
int CheckSources(const std::vector<std::string>& files)
{
    if (files.size() > static_cast<std::size_t>(SFX_MAX_FILES)) {
        Complain("too many files: an archive holds at most " + std::to_string(SFX_MAX_FILES));
        return EXIT_USAGE;
    }
    for (const std::string& file : files) {
        const std::string name = FileNamePart(SourcePath(file));
        if (!IsPlainFileName(name) || name.size() > static_cast<std::size_t>(SFX_MAX_NAME)) {
            Complain(file + ": '" + name + "' cannot be stored as a file name");
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

int ReportBuildFailure(int result, const std::string& stub, const std::string& output)
{
    switch (result) {
    case SFX_ERR_NO_STUB:
        Complain("this sfxpack carries no installer stub; give one with --stub STUB");
        return EXIT_USAGE;
    case SFX_ERR_COPY:
        Complain("cannot copy the stub " + stub + " to " + output);
        return EXIT_UNREADABLE;
    case SFX_ERR_INPUT_FILE:
        Complain("a source file could not be opened while packing");
        return EXIT_UNREADABLE;
    default:
        Complain("cannot write " + output);
        return EXIT_UNREADABLE;
    }
}

// Remembers which entries were started and which finished.
struct ExtractionLog {
    std::vector<std::string> started, finished;

    static int Callback(int event, void* data, void* user)
    {
        auto* log = static_cast<ExtractionLog*>(user);
        if (event == SFX_EVT_FILE_START)
            log->started.push_back(static_cast<CArchiveEntry*>(data)->m_strName);
        else if (event == SFX_EVT_FILE_DONE)
            log->finished.push_back(static_cast<CArchiveEntry*>(data)->m_strName);
        return 0;
    }

    void ReportFailures() const
    {
        std::vector<std::string> remaining = finished;
        for (const std::string& name : started) {
            auto it = std::find(remaining.begin(), remaining.end(), name);
            if (it != remaining.end())
                remaining.erase(it);
            else
                Complain("'" + name + "': not extracted (bad name, damaged data or unwritable)");
        }
    }
};

// Maps the reader's results on opening an archive to exit statuses.
int ReportReadFailure(int result, const std::string& archive)
{
    switch (result) {
    case SFX_ERR_OPEN_ARCHIVE:
    case SFX_ERR_INPUT_FILE:
        Complain("cannot open " + archive);
        return EXIT_UNREADABLE;
    case SFX_ERR_EMPTY:
        Complain(archive + ": the archive declares no files");
        return EXIT_NOT_ARCHIVE;
    default:
        Complain(archive + ": not an archive (no valid trailer or a damaged directory)");
        return EXIT_NOT_ARCHIVE;
    }
}

}  // namespace

void Complain(const std::string& message) { std::cerr << "sfxpack: " << message << '\n'; }

int CreateCommand(const std::string& stub, const std::string& output,
                  const std::vector<std::string>& files)
{
    if (int status = CheckSources(files)) return status;

    auto builder = std::make_unique<CSelfExtractor>(output);
    for (const std::string& file : files) {
        if (!builder->AddFile(SourcePath(file))) {
            Complain("cannot read " + file + " (missing, locked, a folder, or 2 GiB or larger)");
            return EXIT_UNREADABLE;
        }
    }

    const int result = stub.empty()
                           ? builder->CreateArchive(kStubResourceId, output, nullptr, nullptr)
                           : builder->AppendArchive(stub, output, nullptr, nullptr);
    if (result != SFX_OK) {
        // An incomplete installer must not be mistaken for a good one.
        if (result != SFX_ERR_NO_STUB && result != SFX_ERR_COPY) CFile::Remove(output);
        return ReportBuildFailure(result, stub, output);
    }
    return EXIT_OK;
}

int ListCommand(const std::string& archive)
{
    auto reader = std::make_unique<CSelfExtractor>(archive);
    const int result = reader->ReadDirectory(archive);
    if (result != SFX_OK) return ReportReadFailure(result, archive);

    for (int i = 0; i < reader->m_nCount; ++i) {
        const CArchiveEntry& e = reader->m_entries[i];
        std::cout << i << '\t' << e.m_strName << '\t' << e.m_nSize << '\t' << e.m_nPackedSize
                  << '\t' << e.m_nOffset << '\n';
    }
    return EXIT_OK;
}

int ExtractCommand(const std::string& archive, const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) {
        Complain("cannot create the folder " + folder);
        return EXIT_UNREADABLE;
    }

    auto reader = std::make_unique<CSelfExtractor>(archive);
    ExtractionLog log;
    const int result = reader->ExtractAll(folder, &ExtractionLog::Callback, &log);
    if (result == SFX_OK) return EXIT_OK;
    if (result != SFX_ERR_OUTPUT_FILE) return ReportReadFailure(result, archive);
    log.ReportFailures();
    return EXIT_ENTRY_FAILED;
}

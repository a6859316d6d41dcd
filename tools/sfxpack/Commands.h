// The packer's commands. Each returns the process's exit status and writes
// its messages to stderr.
#pragma once

#include <string>
#include <vector>

class CFileException;

// Exit statuses, one per kind of failure.
enum ExitStatus {
    EXIT_OK = 0,
    EXIT_ENTRY_FAILED = 1,   // an entry could not be packed or extracted
    EXIT_USAGE = 2,          // bad arguments
    EXIT_NOT_ARCHIVE = 3,    // the file is not an archive, or declares no files
    EXIT_UNREADABLE = 4,     // a file cannot be opened, read or written
    EXIT_NO_RESOURCES = 5,   // the system refused a thread or memory
    EXIT_DOES_NOT_FIT = 6,   // the update does not fit the installed files
};

// The resource id under which a packer may carry its installer stub.
const unsigned short kStubResourceId = 1;

// What `create` was asked for.
struct CreateOptions {
    std::string stub;                // empty: the stub this program carries
    std::string output;
    std::vector<std::string> files;
    unsigned jobs = 1;               // deflating threads
    int level = 6;                   // zlib's level, 0 to 9; 6 is the installer builder's
    bool best = false;               // the strongest compression (see ParallelPacker)
    bool quiet = false;              // no progress bar even on a terminal
    std::vector<std::string> bases;  // [NAME=]OLD, the releases to make patches from; none: a full installer
    std::string release;             // the release's name; empty: OUT's file name without ".exe"
};

// The packer's version.
const char kPackerVersion[] = "1.2";

int CreateCommand(const CreateOptions& options);
int ListCommand(const std::string& archive);
int VersionCommand();
int ExtractCommand(const std::string& archive, const std::string& folder);
// Prints what the patch installer archive would do with each file of its
// release on the installed files in folder (by name, as --base takes them):
// EXIT_OK when the update fits, EXIT_DOES_NOT_FIT when it does not.
int CheckCommand(const std::string& archive, const std::string& folder);
// Writes the release's files into output as the patch installer archive
// makes them from the installed files in folder; nothing when they do not
// fit (EXIT_DOES_NOT_FIT).
int ExtractBaseCommand(const std::string& folder, const std::string& archive, const std::string& output);

// A path given on the command line as the engine reads it: on Windows a
// forward slash is a folder separator too, so it is written as the backslash
// the engine splits on.
std::string SourcePath(std::string path);

// Writes "sfxpack: " and the message to stderr.
void Complain(const std::string& message);
// Says why an archive could not be read (the reader's result on opening
// it): the exit status.
int ReportReadFailure(int result, const std::string& archive);
// Says what a read, write or seek that failed was: EXIT_UNREADABLE.
int ReportFileError(const CFileException& error);
// The same for a note that is no failure.
void Note(const std::string& message);

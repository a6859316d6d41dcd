#include "UpdateProgram.h"

#include "framework/AnsiText.h"
#include "framework/RunLog.h"
#include "update/ProductLookup.h"
#include "update/UpdateJob.h"
#include "update/UpdateReport.h"

#include <cstring>

const char UPDATE_PROGRAM_FOLDER[] = "~programs";

namespace {

const int kUserCancelled = 1602;     // the Installer's code for a run the user cancelled
const int kRestartRequired = 3010;   // succeeded; a restart finishes the work
const int kRestartInitiated = 1641;  // succeeded; the program has started a restart

// UPDATE_RESULT_DONE when the program may run, else the result to report.
int CheckProduct(UpdateJob& job)
{
    if (std::strlen(job.szProductCode) < 2) return UPDATE_RESULT_DONE;
    if (!IsProductInstalled(job.szProductCode)) {
        job.bProductMissing = true;
        job.bSkipCopy = false;
        job.bDesignFilesOnly = false;
        return UPDATE_RESULT_NOT_APPLIED;
    }
    if (job.szVersion[0] != '\0') {
        char installed[UPDATE_VERSION_SIZE] = {};
        GetInstalledProductVersion(job.szProductCode, installed, sizeof installed);
        if (!std::strstr(installed, job.szVersion)) return UPDATE_RESULT_FAILED;
    }
    return UPDATE_RESULT_DONE;
}

// The quoted program path and the arguments, joined by single blanks and not
// quoted further.
CString CommandLine(const UpdateJob& job)
{
    CString line = "\"";
    line += job.szFile;
    line += '"';
    for (const char* arg : job.szArgs) {
        if (arg[0] == '\0') break;
        line += ' ';
        line += arg;
    }
    return line;
}

// The programs' own folder beside the program, in the unpacked payload's
// folder: the program runs there, so that no DLL of the folder the installer
// was started from is found through its current folder, and what it writes
// by a relative path stays out of the payload. A bare name runs in the
// caller's folder.
CString ProgramFolder(const UpdateJob& job)
{
    CString folder = FolderOf(job.szFile);
    if (!folder.empty()) folder += UPDATE_PROGRAM_FOLDER;
    return folder;
}

}  // namespace

int RunProgramAndWait(const char* program, const CString& commandLine,
                      const char* currentFolder)
{
    CString line = commandLine;  // the system may write into the command line
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, currentFolder,
                          &startup, &process))
        return -1;
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = static_cast<DWORD>(-1);
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

namespace {

// Checks, runs and judges the job's program; returns the result to report.
int RunJobProgram(UpdateJob& job)
{
    const int verdict = CheckProduct(job);
    if (verdict != UPDATE_RESULT_DONE) return verdict;

    // A quoted path that does not fit 259 characters cannot be started.
    const bool fits = std::strlen(job.szFile) + 2 < UPDATE_PATH_SIZE;
    const CString folder = ProgramFolder(job);
    const CString commandLine = CommandLine(job);
    const int exitCode =
        fits ? RunProgramAndWait(job.szFile, commandLine, folder.empty() ? nullptr : folder.c_str()) : -1;
    RunLog("program %s ended with exit code %d", commandLine.c_str(), exitCode);
    job.nExitCode = exitCode;
    if (exitCode == kRestartRequired || exitCode == kRestartInitiated) {
        job.bRestartRequired = true;
        return UPDATE_RESULT_DONE;
    }
    if (exitCode == 0) return UPDATE_RESULT_DONE;

    job.bDesignFilesOnly = false;
    job.strNote.clear();
    if (exitCode == kUserCancelled) {
        job.bSkipCopy = true;
        job.bSkipCopyOnError = false;
        return UPDATE_RESULT_FAILED;
    }
    job.bSkipCopy = job.bSkipCopyOnError;
    job.bProgramFailed = true;
    return UPDATE_RESULT_NOT_APPLIED;
}

}  // namespace

DWORD WINAPI RunUpdateProgram(LPVOID param)
{
    UpdateJob& job = *static_cast<UpdateJob*>(param);
    return ReportUpdateResult(job, RunJobProgram(job));
}

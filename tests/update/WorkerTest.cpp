// The update workers against the installed test product: where each file
// lands, the version test, read-only files, and exactly one report per run.
#include "update/ComponentFolder.h"
#include "update/FileChecks.h"
#include "update/UpdateWorkers.h"

#include "InstalledProducts.h"
#include "WorkerRun.h"
#include "framework/Module.h"
#include "support/TestFiles.h"

#include <cstring>
#include <filesystem>

using namespace sfxtest;
using namespace testproducts;
namespace fs = std::filesystem;

class WorkerTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_updateFolder = ComponentFolder(UPDATE_FILE_COMPONENT);
        m_designerFolder = ComponentFolder(DESIGN_WORKER_COMPONENT);
        m_designsFolder = ComponentFolder(DESIGN_FILES_FOLDER_COMPONENT);
    }

    // What the tests placed into the product goes again.
    void TearDown() override
    {
        for (const std::string& path : m_placed) {
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileA(path.c_str());
        }
        TempFolderTest::TearDown();
    }

    static std::string ComponentFolder(const char* component)
    {
        char folder[260];
        EXPECT_TRUE(QueryComponentFolder(FABRIMO, component, folder, sizeof folder)) << component;
        return folder;
    }

    // A path inside the product that the test expects to be written; removed
    // after the test.
    std::string Placed(const std::string& folder, const std::string& relative)
    {
        m_placed.push_back(folder + relative);
        return m_placed.back();
    }

    // An unpacked payload file and the job for it.
    UpdateJob& Job(const std::string& name, const Bytes& content, const char* product = FABRIMO)
    {
        WriteBytes(m_folder / name, content);
        m_job = UpdateJob();
        std::strcpy(m_job.szFile, PathOf(name).c_str());
        std::strcpy(m_job.szProductCode, product);
        return m_job;
    }

    // Runs routine on the job and returns its one report.
    int Run(LPTHREAD_START_ROUTINE routine = InstallUpdateFile)
    {
        ReportWindow window;
        window.Run(routine, m_job);
        EXPECT_EQ(1u, window.Reports().size()) << "a worker reports exactly once";
        if (window.Reports().empty()) return -99;
        EXPECT_EQ(reinterpret_cast<LPARAM>(&m_job), window.Reports()[0].lParam);
        return window.Reports()[0].result;
    }

    static Bytes VersionedProgram(int build)
    {
        const std::string bin = fs::path(GetModuleFilePath().c_str()).parent_path().string();
        return ReadBytes(bin + "\\versioned_" + std::to_string(build) + ".exe");
    }

    std::string m_updateFolder, m_designerFolder, m_designsFolder;
    std::vector<std::string> m_placed;
    UpdateJob m_job;
};

TEST_F(WorkerTest, ComponentFoldersOfTheInstalledProduct)
{
    EXPECT_EQ(FabrimoFolder(), m_updateFolder);
    EXPECT_EQ(FabrimoFolder() + "Designer\\", m_designerFolder);
    EXPECT_EQ(FabrimoFolder() + "Designs\\", m_designsFolder);
}

TEST_F(WorkerTest, InstallUpdateFilePlacesEachKindByItsName)
{
    struct Case {
        const char* name;
        const char* placedAs;  // below the update component's folder, or below Designs\ for .pdsn
    };
    const Case cases[] = {
        {"3Help.chm", "System\\Help.chm"},
        {"4Help.chm", "System.4\\Help.chm"},
        {"Data_Table.BIN", "Data\\Table.bin"},
        {"_Readme.txt", "Readme.txt"},
        {"a_b_c.dat", "a\\b_c.dat"},
        {"abc_", "abc"},
        {"Tool.ex_", "Tool.exe"},
        {"3Tool.EX_", "System\\Tool.exe"},
        {"Names.language", "languages\\Names.language"},
        {"Other.LANGUAGE", "languages\\Other.language"},
        {"x.LANGUAGE.Bak", "x.LANGUAGE.bak"},
        {".cfg", ".cfg"},
        {"Sample.pdsn", "Sample.pdsn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool design = std::strstr(c.name, ".pdsn") != nullptr;
        const std::string target = Placed(design ? m_designsFolder : m_updateFolder, c.placedAs);
        Job(c.name, std::string("content of ") + c.name);
        EXPECT_EQ(UPDATE_RESULT_DONE, Run());
        EXPECT_EQ(std::string("content of ") + c.name, ReadBytes(target));
    }
}

TEST_F(WorkerTest, FoldingChangesTheJobsPathFromItsLastDot)
{
    Placed(m_updateFolder, "languages\\Names.language");
    Job("Names.LANGUAGE", "x");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run());
    EXPECT_EQ(PathOf("Names.language"), m_job.szFile);

    Placed(m_updateFolder, "System\\Tool.exe");
    Job("3Tool.EX_", "y");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run());
    EXPECT_EQ(PathOf("3Tool.EX_"), m_job.szFile);  // the digit rule comes before the folding
}

TEST_F(WorkerTest, DirectoryEntriesAndUnplaceableJobs)
{
    struct Case {
        const char* what;
        std::string file;
        const char* product;
        int result;
    };
    const Case cases[] = {
        {"the folder's own entry", PathOf("."), FABRIMO, UPDATE_RESULT_DONE},
        {"the parent entry", PathOf(".."), FABRIMO, UPDATE_RESULT_DONE},
        {"a product not installed", PathOf("a.txt"), FABRIMO_THIRD, UPDATE_RESULT_NOT_APPLIED},
        {"a product without the component", PathOf("a.txt"), LITE, UPDATE_RESULT_NOT_APPLIED},
        {"a path without a backslash", "a.txt", FABRIMO, UPDATE_RESULT_FAILED},
        {"a destination of 260 characters or more", "C:\\x\\" + std::string(230, 'n'), FABRIMO,
         UPDATE_RESULT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_job = UpdateJob();
        std::strcpy(m_job.szFile, c.file.c_str());
        std::strcpy(m_job.szProductCode, c.product);
        EXPECT_EQ(c.result, Run(InstallUpdateFile));
        if (c.result != UPDATE_RESULT_FAILED || c.file.size() < 100) {
            EXPECT_EQ(c.result, Run(InstallDesignFile));
        }
    }
}

TEST_F(WorkerTest, VersionTestDecidesWhetherToCopy)
{
    struct Case {
        int update;     // build number of the update, 0: a file without version information
        int installed;  // 0: nothing installed
        const char* required;
        int result;
    };
    const Case cases[] = {
        {130, 120, "", UPDATE_RESULT_DONE},
        {130, 0, "", UPDATE_RESULT_DONE},
        {125, 125, "", UPDATE_RESULT_DONE},
        {120, 130, "", UPDATE_RESULT_NOT_APPLIED},
        {0, 130, "", UPDATE_RESULT_DONE},
        {120, 125, "125", UPDATE_RESULT_DONE},
        {120, 130, "125", UPDATE_RESULT_FAILED},
        {130, 0, "125", UPDATE_RESULT_FAILED},
        {120, 130, "12", UPDATE_RESULT_NOT_APPLIED},
        {120, 130, "abc", UPDATE_RESULT_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.update) + " over " + std::to_string(c.installed) +
                     " required '" + c.required + "'");
        const std::string target = Placed(m_updateFolder, "Tool.exe");
        ::DeleteFileA(target.c_str());
        if (c.installed) WriteBytes(target, VersionedProgram(c.installed));
        const Bytes update = c.update ? VersionedProgram(c.update) : Bytes("no version");
        Job("Tool.ex_", update);
        std::strcpy(m_job.szVersion, c.required);

        EXPECT_EQ(c.result, Run());
        const bool copied = c.result == UPDATE_RESULT_DONE;
        if (copied)
            EXPECT_TRUE(update == ReadBytes(target)) << "not copied";
        else if (c.installed)
            EXPECT_TRUE(VersionedProgram(c.installed) == ReadBytes(target)) << "overwritten";
        else
            EXPECT_FALSE(fs::exists(target));
    }
}

// Wine running as root writes over read-only files, so whether a worker clears
// the attribute before its copy cannot be seen from the copy; ClearReadOnly is
// checked on its own and the copy over a read-only file end to end.
TEST_F(WorkerTest, ReadOnlyInstalledFileIsReplaced)
{
    const std::string help = Placed(m_updateFolder, "System\\Help.chm");
    WriteBytes(help, "old help");
    ::SetFileAttributesA(help.c_str(), FILE_ATTRIBUTE_READONLY);
    Job("3Help.chm", "new help");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run());
    EXPECT_EQ("new help", ReadBytes(help));
    EXPECT_FALSE(::GetFileAttributesA(help.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(WorkerTest, ClearReadOnly)
{
    WriteBytes(PathOf("ro.txt"), "x");
    ::SetFileAttributesA(PathOf("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(ClearReadOnly(PathOf("ro.txt").c_str()));
    const DWORD attributes = ::GetFileAttributesA(PathOf("ro.txt").c_str());
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);  // the others stay
    EXPECT_TRUE(ClearReadOnly(PathOf("ro.txt").c_str()));  // nothing to do
    EXPECT_FALSE(ClearReadOnly(PathOf("missing.txt").c_str()));
}

namespace {

// The fourth version component as the system's version functions alone give
// it, asked of every file: what GetFileVersionNumber must answer.
int SystemVersionNumber(const std::string& path)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return 0;
    std::string info(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, &info[0]) ||
        !::VerQueryValueA(&info[0], "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
        return 0;
    return LOWORD(fixed->dwFileVersionLS);
}

}  // namespace

// The version number of a file, as the system's version functions read it,
// also for files that the check of the first two bytes answers alone.
TEST_F(WorkerTest, FileVersionNumberIsTheFourthComponent)
{
    Bytes unmarked = VersionedProgram(130);  // its version resource intact, its "MZ" gone
    unmarked[0] = 'X';
    struct Case {
        const char* name;
        Bytes bytes;  // empty: no such file
        int version;
    };
    const Case cases[] = {
        {"v130.exe", VersionedProgram(130), 130},
        {"plain.txt", "no version", 0},
        {"missing.exe", "", 0},
        {"empty.dat", "", 0},
        {"m.dat", "M", 0},
        {"mz.exe", "MZ", 0},
        {"mz-text.exe", "MZ but no image follows", 0},
        {"unmarked.exe", unmarked, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        if (!c.bytes.empty() || std::strcmp(c.name, "empty.dat") == 0) WriteBytes(path, c.bytes);
        EXPECT_EQ(c.version, SystemVersionNumber(path));
        EXPECT_EQ(c.version, GetFileVersionNumber(path.c_str()));
    }
}

TEST_F(WorkerTest, InstallDesignFilePlacesOnlyLanguageAndDesignFiles)
{
    const std::string language = Placed(m_designerFolder, "languages\\Names.language");
    Job("Names.LANGUAGE", "names");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run(InstallDesignFile));
    EXPECT_EQ("names", ReadBytes(language));

    const std::string design = Placed(m_designsFolder, "Sample.pdsn");
    Job("Sample.pdsn", "design");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run(InstallDesignFile));
    EXPECT_EQ("design", ReadBytes(design));

    // Other files are skipped: no digit rule, no underscore folder, no copy.
    const std::string notPlaced[] = {Placed(m_designerFolder, "Data\\Table.bin"),
                                     Placed(m_designerFolder, "Data_Table.bin"),
                                     Placed(m_updateFolder, "System\\Help.chm"),
                                     Placed(m_designerFolder, "3Help.chm")};
    Job("Data_Table.BIN", "data");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run(InstallDesignFile));
    Job("3Help.chm", "help");
    EXPECT_EQ(UPDATE_RESULT_DONE, Run(InstallDesignFile));
    for (const std::string& path : notPlaced) EXPECT_FALSE(fs::exists(path)) << path;
}

// A copy that fails leaves the old file in the product: the worker reports a
// failure. The installed file is held open without sharing (a file in use),
// or the destination's folder does not exist.
TEST_F(WorkerTest, ACopyThatFailsIsAFailure)
{
    struct Case {
        const char* name;
        const std::string* folder;  // below which the file would land
        const char* placedAs;
        LPTHREAD_START_ROUTINE worker;
        bool inUse;  // else the destination's folder is missing
    };
    const Case cases[] = {
        {"Tool.ex_", &m_updateFolder, "Tool.exe", InstallUpdateFile, true},
        {"Missing_Table.bin", &m_updateFolder, "Missing\\Table.bin", InstallUpdateFile, false},
        {"Sample.pdsn", &m_designsFolder, "Sample.pdsn", InstallUpdateFile, true},
        {"Names.language", &m_designerFolder, "languages\\Names.language", InstallDesignFile, true},
        {"Sample.pdsn", &m_designsFolder, "Sample.pdsn", InstallDesignFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placedAs);
        const std::string target = Placed(*c.folder, c.placedAs);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.inUse) {
            WriteBytes(target, "installed");
            held = ::CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        Job(c.name, "update");
        EXPECT_EQ(UPDATE_RESULT_FAILED, Run(c.worker));
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        if (c.inUse)
            EXPECT_EQ("installed", ReadBytes(target));
        else
            EXPECT_FALSE(fs::exists(fs::path(target).parent_path()));
    }
}

// Names that the copy pass maps to a device name at the destination: the
// device would take the copy and keep nothing (whether or not the folder
// before it exists), so the worker refuses it.
TEST_F(WorkerTest, ADestinationThatNamesADeviceIsAFailure)
{
    const struct {
        const char* name;
        const char* placedAs;  // below the update component's folder
    } cases[] = {
        {"a_NUL.dll", "a\\NUL.dll"},
        {"3NUL.dll", "System\\NUL.dll"},
        {"Sub_CON.ini", "Sub\\CON.ini"},
        {"4com1.txt", "System.4\\com1.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = Placed(m_updateFolder, c.placedAs);
        Job(c.name, "update");
        EXPECT_EQ(UPDATE_RESULT_FAILED, Run());
        EXPECT_FALSE(fs::exists(target));
    }
}

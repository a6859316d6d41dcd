// Files being written that must not stay half made: the guard leaves a file
// only when it was kept, and a write that fails (past the process's file size
// limit, as on a full disk) leaves none, in the guard and in the patch maker.
#include "framework/File.h"
#include "patch/PatchMaker.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <stdexcept>

using namespace sfxtest;
namespace fs = std::filesystem;

#ifndef _WIN32
class PartialFileTest : public TempFolderTest {};

TEST_F(PartialFileTest, LeavesTheFileOnlyWhenKept)
{
    enum Ending { kGone, kClosedAndKept, kClosedThenKept };
    const struct {
        const char* name;
        std::size_t size;  // bytes written: more than 1000 fail
        bool sequential;   // held back until the close
        Ending ending;
        bool stays;
    } rows[] = {
        {"guard gone without keeping", 500, false, kGone, false},
        {"closed and kept", 500, false, kClosedAndKept, true},
        {"closed, checked, then kept", 500, false, kClosedThenKept, true},
        {"write fails, then closed and kept", 5000, false, kClosedAndKept, false},
        {"write held back fails at the close", 1500, true, kClosedAndKept, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = PathOf("out.bin");
        const CString filePath = path;
        const Bytes bytes = SampleBytes(row.size, 3);
        {
            FileSizeLimit limit(1000);
            CFile file;
            const unsigned blocks = row.sequential ? unsigned{CFile::sequential} : 0u;
            ASSERT_TRUE(file.Open(filePath, CFile::modeCreate | CFile::modeWrite | blocks));
            CPartialFile partial(file, filePath);
            file.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
            switch (row.ending) {
            case kGone: break;
            case kClosedAndKept: EXPECT_EQ(row.stays, partial.CloseAndKeep()); break;
            case kClosedThenKept:
                EXPECT_TRUE(file.Close());
                partial.Keep();
                break;
            }
        }
        EXPECT_EQ(row.stays, fs::exists(path));
        if (row.stays) {
            EXPECT_TRUE(ReadBytes(path) == bytes);
        }
        fs::remove(path);
    }
}

// A patch file that cannot be written whole is the file error, and what was
// begun of it goes.
TEST_F(PartialFileTest, PatchMakerLeavesNoPatchItCouldNotWrite)
{
    const Bytes oldBytes = SampleBytes(50000, 4, false), newBytes = SampleBytes(50000, 5, false);
    WriteBytes(PathOf("old.bin"), oldBytes);
    WriteBytes(PathOf("new.bin"), newBytes);
    {
        FileSizeLimit limit(10000);
        EXPECT_THROW(MakePatchFile(PathOf("old.bin"), PathOf("new.bin"), PathOf("patch.bin")), std::runtime_error);
    }
    EXPECT_FALSE(fs::exists(PathOf("patch.bin")));
    EXPECT_TRUE(MakePatchFile(PathOf("old.bin"), PathOf("new.bin"), PathOf("patch.bin")));
    EXPECT_GT(fs::file_size(PathOf("patch.bin")), 50000u);
}
#endif

// Resources built into the native program (cmake/Resources.cmake) and the
// builder's CreateArchive over them.
#include "archive/SelfExtractor.h"
#include "framework/Module.h"
#include "support/TestFiles.h"

#include <filesystem>

using namespace sfxtest;

namespace {
// The bytes of tests/unit/stub-resource.bin, built in as resource SFX_EXE 1.
const Bytes kStub = "MZ stand-in stub built into the native test program.\n";
}  // namespace

// Looks up data built into the test program by type and id, then uses the same resource as the
// stub of a new archive. The second test goes full circle: it packs a file, checks the stub and
// the first offset, and extracts the file again with a separate reader.
class ModuleResourceTest : public TempFolderTest {};

TEST_F(ModuleResourceTest, FindsAResourceByTypeAndId)
{
    ModuleResource stub;
    ASSERT_TRUE(FindModuleResource("SFX_EXE", 1, stub));
    EXPECT_EQ(kStub, Bytes(static_cast<const char*>(stub.data), stub.size));

    ModuleResource other;
    EXPECT_FALSE(FindModuleResource("SFX_EXE", 2, other));
    // A type that is only a prefix of the real one must not match, and after these failed lookups
    // data is still null.
    EXPECT_FALSE(FindModuleResource("SFX_EX", 1, other));
    EXPECT_FALSE(FindModuleResource("RCDATA", 1, other));
    EXPECT_EQ(nullptr, other.data);
}

TEST_F(ModuleResourceTest, CreateArchiveWritesTheStubResourceBeforeThePayload)
{
    WriteBytes(PathOf("a.txt"), "abc");
    CSelfExtractor builder{std::string("unused")};
    ASSERT_TRUE(builder.AddFile(PathOf("a.txt")));
    ASSERT_EQ(SFX_OK, builder.CreateArchive(1, PathOf("setup.exe"), nullptr, nullptr));
    // The first stream starts right where the stub ends, with no padding between them.
    EXPECT_EQ(static_cast<int32_t>(kStub.size()), builder.m_entries[0].m_nOffset);
    EXPECT_EQ(kStub, ReadBytes(PathOf("setup.exe")).substr(0, kStub.size()));

    std::filesystem::create_directories(PathOf("out"));
    CSelfExtractor reader(PathOf("setup.exe"));
    ASSERT_EQ(SFX_OK, reader.ExtractAll(PathOf("out"), nullptr, nullptr));
    EXPECT_EQ("abc", ReadBytes(PathOf("out/a.txt")));
}

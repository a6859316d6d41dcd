// CreateArchive with a real stub resource of type "SFX_EXE" in this program.
#include "archive/SelfExtractor.h"
#include "framework/Module.h"
#include "support/TestFiles.h"

using namespace sfxtest;

class StubResourceTest : public TempFolderTest {};

TEST_F(StubResourceTest, StubFromResourceIsFollowedByThePayload)
{
    ModuleResource stub;
    ASSERT_TRUE(FindModuleResource("SFX_EXE", 1, stub));
    const Bytes stubBytes(static_cast<const char*>(stub.data), stub.size);
    EXPECT_EQ(0u, stubBytes.find("MZ stand-in stub"));

    WriteBytes(PathOf("a.txt"), "abc");
    CSelfExtractor builder;
    ASSERT_TRUE(builder.AddFile(PathOf("a.txt")));
    EXPECT_EQ(SFX_ERR_NO_STUB, builder.CreateArchive(2, PathOf("none.exe"), nullptr, nullptr));
    ASSERT_EQ(SFX_OK, builder.CreateArchive(1, PathOf("setup.exe"), nullptr, nullptr));
    EXPECT_EQ(static_cast<int32_t>(stub.size), builder.m_entries[0].m_nOffset);

    const Bytes archive = ReadBytes(PathOf("setup.exe"));
    EXPECT_EQ(stubBytes, archive.substr(0, stub.size));
    CSelfExtractor reader(PathOf("setup.exe"));
    ASSERT_EQ(SFX_OK, reader.ExtractAll(Folder(), nullptr, nullptr));
    EXPECT_EQ("abc", ReadBytes(PathOf("a.txt")));
}

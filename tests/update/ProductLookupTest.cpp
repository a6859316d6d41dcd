// The product questions against the main test prefix: Fabrimo 4.7.1 under the
// first known code, FabrimoLite and FabrimoViewer.
#include "update/ProductLookup.h"

#include "InstalledProducts.h"
#include "MarkedBuffer.h"

#include <gtest/gtest.h>

using namespace testproducts;

TEST(IsProductInstalledTest, InstalledUnknownAndRejectedCodes)
{
    struct Case {
        std::string code;
        bool installed;
    } cases[] = {
        {FABRIMO, true},
        {LITE, true},
        {VIEWER, true},
        {FABRIMO_SECOND, false},
        {FABRIMO_THIRD, false},
        {UNKNOWN, false},
        // Handed on unchanged, the Installer rejects them as product codes.
        {std::string(" ") + FABRIMO, false},
        {std::string(FABRIMO) + " ", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.installed, IsProductInstalled(c.code.c_str())) << '"' << c.code << '"';
}

TEST(GetInstalledProductVersionTest, ReadsTheProductVersion)
{
    struct Case {
        const char* code;
        const char* version;
    } cases[] = {{FABRIMO, "4.7.1"}, {LITE, "1.0.0"}};
    for (const Case& c : cases) {
        char version[128] = {};
        EXPECT_TRUE(GetInstalledProductVersion(c.code, version, sizeof version)) << c.code;
        EXPECT_STREQ(c.version, version);
    }
}

TEST(GetInstalledProductVersionTest, ALongerVersionIsCutToTheBuffer)
{
    struct Case {
        uint32_t size;
        const char* version;
    } cases[] = {{6, "4.7.1"}, {5, "4.7."}, {2, "4"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        MarkedBuffer buffer;
        EXPECT_TRUE(GetInstalledProductVersion(FABRIMO, buffer.data(), c.size));
        EXPECT_EQ(c.version, buffer.Text());
        EXPECT_TRUE(buffer.All(MarkedBuffer::kMark, c.size));
    }
    MarkedBuffer none;
    EXPECT_TRUE(GetInstalledProductVersion(FABRIMO, none.data(), 0));
    EXPECT_TRUE(none.Untouched());
}

TEST(GetInstalledProductVersionTest, AProductThatCannotBeOpenedLeavesTheBufferUntouched)
{
    const std::string codes[] = {UNKNOWN, FABRIMO_SECOND, std::string(" ") + FABRIMO, ""};
    for (const std::string& code : codes) {
        MarkedBuffer buffer;
        EXPECT_FALSE(GetInstalledProductVersion(code.c_str(), buffer.data(), 128)) << '"' << code << '"';
        EXPECT_TRUE(buffer.Untouched()) << '"' << code << '"';
    }
}

TEST(GetDesignComponentFolderTest, ReturnsTheDesignFilesFolder)
{
    char folder[260] = {};
    EXPECT_EQ(folder, GetDesignComponentFolder(FABRIMO, folder, sizeof folder));
    EXPECT_EQ(FabrimoFolder() + "Designs\\", folder);
}

TEST(GetDesignComponentFolderTest, CodesShorterThanTwoCharactersReturnTheBufferAsItWas)
{
    for (const char* code : {"", "x"}) {
        MarkedBuffer buffer;
        EXPECT_EQ(buffer.data(), GetDesignComponentFolder(code, buffer.data(), 260)) << '"' << code << '"';
        EXPECT_TRUE(buffer.Untouched()) << '"' << code << '"';
    }
}

TEST(GetDesignComponentFolderTest, NotFoundReturnsNullWithTheBufferZeroed)
{
    struct Case {
        const char* what;
        const char* code;
        uint32_t size;
    } cases[] = {
        {"two characters: the Installer is asked and rejects it", "xy", 260},
        {"installed product without the component", LITE, 260},
        {"unknown product", UNKNOWN, 260},
        {"path longer than the buffer", FABRIMO, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkedBuffer buffer;
        EXPECT_EQ(nullptr, GetDesignComponentFolder(c.code, buffer.data(), c.size));
        EXPECT_TRUE(buffer.All('\0', 0, c.size));
        EXPECT_TRUE(buffer.All(MarkedBuffer::kMark, c.size));
    }
}

TEST(GetDesignComponentFolderTest, ANullBufferGivesNull)
{
    EXPECT_EQ(nullptr, GetDesignComponentFolder(FABRIMO, nullptr, 260));
}

// The component folder rules, and the folders of the installed test product's
// components as the Installer reports them.
#include "update/ComponentFolder.h"

#include "InstalledProducts.h"
#include "MarkedBuffer.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <msi.h>

#include <cstring>

using namespace testproducts;

TEST(ComponentFolderTest, OnlyLocalAndBrokenCountAsFound)
{
    EXPECT_TRUE(IsComponentFound(INSTALLSTATE_LOCAL));
    EXPECT_TRUE(IsComponentFound(INSTALLSTATE_BROKEN));
    const int notFound[] = {INSTALLSTATE_ABSENT, INSTALLSTATE_ADVERTISED, INSTALLSTATE_SOURCE,
                            INSTALLSTATE_DEFAULT, INSTALLSTATE_UNKNOWN, INSTALLSTATE_INVALIDARG,
                            INSTALLSTATE_MOREDATA, INSTALLSTATE_BADCONFIG, INSTALLSTATE_NOTUSED};
    for (int state : notFound) EXPECT_FALSE(IsComponentFound(state)) << state;
}

TEST(ComponentFolderTest, CutJustAfterTheLastBackslash)
{
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:\\Program Files (x86)\\VELMORA\\Fabrimo\\Fabrimo.ini", "C:\\Program Files (x86)\\VELMORA\\Fabrimo\\"},
        {"C:\\a.b\\c", "C:\\a.b\\"},
        {"C:\\Fabrimo\\System\\", "C:\\Fabrimo\\System\\"},
        {"\\", "\\"},
        {"Fabrimo.ini", "Fabrimo.ini"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char path[64];
        std::strcpy(path, c.path);
        CutAfterLastBackslash(path);
        EXPECT_STREQ(c.folder, path) << c.path;
    }
}

TEST(ComponentFolderTest, EachComponentOfTheInstalledProductGivesItsFolder)
{
    struct Case {
        const char* component;
        std::string folder;
    } cases[] = {
        {UPDATE_FILE_COMPONENT, FabrimoFolder()},
        {DESIGN_WORKER_COMPONENT, FabrimoFolder() + "Designer\\"},
        {DESIGN_FILES_FOLDER_COMPONENT, FabrimoFolder() + "Designs\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        MarkedBuffer buffer;
        ASSERT_TRUE(QueryComponentFolder(FABRIMO, c.component, buffer.data(), MAX_PATH));
        EXPECT_EQ(c.folder, buffer.Text());
    }
}

TEST(ComponentFolderTest, NotFoundZeroesTheGivenSizeOnly)
{
    struct Case {
        const char* what;
        std::string product;
        const char* component;
        uint32_t size;
    } cases[] = {
        {"installed product without the component", LITE, UPDATE_FILE_COMPONENT, MAX_PATH},
        {"unknown product", UNKNOWN, DESIGN_FILES_FOLDER_COMPONENT, MAX_PATH},
        {"unknown component", FABRIMO, UNKNOWN, MAX_PATH},
        {"product code with a leading blank", std::string(" ") + FABRIMO, DESIGN_WORKER_COMPONENT, MAX_PATH},
        {"path longer than the buffer", FABRIMO, DESIGN_FILES_FOLDER_COMPONENT, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkedBuffer buffer;
        EXPECT_FALSE(QueryComponentFolder(c.product.c_str(), c.component, buffer.data(), c.size));
        EXPECT_TRUE(buffer.All('\0', 0, c.size));
        EXPECT_TRUE(buffer.All(MarkedBuffer::kMark, c.size));
    }
}

TEST(ComponentFolderTest, APathThatJustFitsIsFound)
{
    // The Installer's path is the key file's: the folder and Designs.ini.
    const std::string path = FabrimoFolder() + "Designs\\Designs.ini";
    const uint32_t fits = static_cast<uint32_t>(path.size() + 1);

    MarkedBuffer exact;
    ASSERT_TRUE(QueryComponentFolder(FABRIMO, DESIGN_FILES_FOLDER_COMPONENT, exact.data(), fits));
    EXPECT_EQ(FabrimoFolder() + "Designs\\", exact.Text());
    EXPECT_TRUE(exact.All(MarkedBuffer::kMark, fits));

    MarkedBuffer shortByOne;
    EXPECT_FALSE(QueryComponentFolder(FABRIMO, DESIGN_FILES_FOLDER_COMPONENT, shortByOne.data(), fits - 1));
    EXPECT_TRUE(shortByOne.All('\0', 0, fits - 1));
    EXPECT_TRUE(shortByOne.All(MarkedBuffer::kMark, fits - 1));
}

TEST(ComponentFolderTest, TheFoldersTheNameRulesNeedAreInstalled)
{
    const std::string folders[] = {"System", "System.4", "languages", "Data", "a",
                                   "Designer\\languages", "Designs"};
    for (const std::string& folder : folders) {
        const DWORD attributes = ::GetFileAttributesA((FabrimoFolder() + folder).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            << folder;
    }
}

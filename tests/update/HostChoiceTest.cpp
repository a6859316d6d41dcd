// The choice of the host product, in the three test prefixes: one suite per
// prefix, each run by its own test (tests/update/CMakeLists.txt). The choice
// asks the real Installer; a recorder notes which codes it asked, in order.
#include "update/ProductLookup.h"

#include "update/ComponentFolder.h"

#include "InstalledProducts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace testproducts;

namespace {

using Codes = std::vector<std::string>;

bool AskInstallerAndRecord(const char* productCode, void* user)
{
    static_cast<Codes*>(user)->push_back(productCode);
    return IsProductInstalled(productCode);
}

// The candidate set as the updates fill it: one insertion per naming.
CandidateSet Named(std::initializer_list<std::string> codes)
{
    CandidateSet candidates;
    for (const std::string& code : codes) candidates.insert(code);
    return candidates;
}

// Chooses the host product and returns the codes asked, the choice last.
Codes ChooseAndRecord(const CandidateSet& candidates, std::string& chosen)
{
    Codes asked;
    chosen = FindHostProduct(candidates, AskInstallerAndRecord, &asked);
    EXPECT_EQ(chosen, FindHostProduct(candidates)) << "the Installer's own walk chose otherwise";
    return asked;
}

const std::string K1 = KNOWN_PRODUCT_CODES[0];
const std::string K2 = KNOWN_PRODUCT_CODES[1];
const std::string K3 = KNOWN_PRODUCT_CODES[2];

}  // namespace

// Main prefix: Fabrimo under the first known code; FabrimoLite and FabrimoViewer.
TEST(FirstKnownCodeInstalled, TheFirstKnownCodeWinsOverInstalledCandidates)
{
    ASSERT_TRUE(IsProductInstalled(LITE) && IsProductInstalled(VIEWER));
    std::string chosen;
    EXPECT_EQ(Codes{K1}, ChooseAndRecord(Named({VIEWER, LITE}), chosen));
    EXPECT_EQ(K1, chosen);
    EXPECT_EQ(K1, FindHostProduct(CandidateSet()));
}

// Second-code prefix: Fabrimo under the second known code, without the design
// files component; FabrimoLite.
class SecondKnownCodeInstalled : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(IsProductInstalled(FABRIMO)) << "runs in build/wineprefix-second-code";
        ASSERT_TRUE(IsProductInstalled(FABRIMO_SECOND) && IsProductInstalled(LITE));
    }
};

TEST_F(SecondKnownCodeInstalled, TheSecondKnownCodeWinsOverAnInstalledCandidate)
{
    std::string chosen;
    EXPECT_EQ((Codes{K1, K2}), ChooseAndRecord(Named({LITE}), chosen));
    EXPECT_EQ(K2, chosen);
}

TEST_F(SecondKnownCodeInstalled, AHostProductWithoutTheDesignFilesComponent)
{
    char version[128] = {};
    EXPECT_TRUE(GetInstalledProductVersion(FABRIMO_SECOND, version, sizeof version));
    EXPECT_STREQ("4.6.2", version);

    char folder[260];
    EXPECT_EQ(nullptr, GetDesignComponentFolder(FABRIMO_SECOND, folder, sizeof folder));
    EXPECT_TRUE(QueryComponentFolder(FABRIMO_SECOND, UPDATE_FILE_COMPONENT, folder, sizeof folder));
    EXPECT_EQ(FabrimoFolder(), folder);
}

// Candidates prefix: FabrimoLite and FabrimoViewer, none of the known codes.
class NoKnownCodeInstalled : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& code : {K1, K2, K3})
            ASSERT_FALSE(IsProductInstalled(code.c_str())) << "runs in build/wineprefix-candidates";
        ASSERT_TRUE(IsProductInstalled(LITE) && IsProductInstalled(VIEWER));
    }
};

TEST_F(NoKnownCodeInstalled, TheSmallestInstalledCandidateWinsWhateverOrderTheyWereNamedIn)
{
    std::string chosen;
    EXPECT_EQ((Codes{K1, K2, K3, LITE}), ChooseAndRecord(Named({VIEWER, LITE}), chosen));
    EXPECT_EQ(LITE, chosen);
}

TEST_F(NoKnownCodeInstalled, CandidatesAreAskedOnceEachInUnsignedByteOrder)
{
    const std::string high = "\xC9{9F7D5B3A-1E0C-4A8E-B6D4-2C0E8A6F4B1D}";  // above every ASCII byte
    const std::string eight = "{8A6F4B1D-2C0E-4A8E-B6D4-1E0C9F7D5B3A}";
    const std::string prefix = "{9";  // begins VIEWER, so comes before it
    std::string chosen;
    const Codes asked = ChooseAndRecord(Named({high, VIEWER, eight, prefix, eight}), chosen);
    EXPECT_EQ((Codes{K1, K2, K3, eight, prefix, VIEWER}), asked);
    EXPECT_EQ(VIEWER, chosen);
}

TEST_F(NoKnownCodeInstalled, NoInstalledCodeMeansNoHostProduct)
{
    const std::string blank = std::string(" ") + LITE;  // handed on unchanged: not installed
    std::string chosen = "unset";
    EXPECT_EQ((Codes{K1, K2, K3, blank, UNKNOWN}), ChooseAndRecord(Named({UNKNOWN, blank}), chosen));
    EXPECT_EQ("", chosen);
    EXPECT_EQ("", FindHostProduct(CandidateSet()));
}

// Patch installers for several releases: the release manifest read back as
// written and refused when malformed, entries of several patches and the
// chains through them, and the decision for each file of the release.
#include "patch/PatchMaker.h"
#include "patch/PatchSet.h"
#include "patch/ReleaseManifest.h"
#include "update/ReleaseFit.h"
#include "support/PatchBytes.h"
#include "support/TestFiles.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

using Buffer = std::vector<unsigned char>;

// Bytes holds char while the patch maker takes unsigned char, so only the pointers are cast; the
// old content goes first, the new one second.
Buffer PatchBetween(const Bytes& oldBytes, const Bytes& newBytes)
{
    return MakePatch(reinterpret_cast<const unsigned char*>(oldBytes.data()), oldBytes.size(),
                     reinterpret_cast<const unsigned char*>(newBytes.data()), newBytes.size());
}

// Each patch base is a set of bits, bit i standing for the manifest's base i: 1 is the first base
// alone, 6 (binary 110) the second and third. The list must fit into file.patchBases, which the
// loop fills by index.
ManifestFile Record(const char* name, const Bytes& bytes, std::vector<uint32_t> patchBases = {})
{
    ManifestFile file;
    file.name = name;
    file.size = bytes.size();
    file.sha256 = DigestOf(bytes);
    file.patchCount = static_cast<unsigned>(patchBases.size());
    for (std::size_t i = 0; i < patchBases.size(); ++i) file.patchBases[i] = patchBases[i];
    return file;
}

// RefusesMalformedBytes depends on this exact content: the release name has three characters, and
// Tool.ex_ comes last with 6 as its last patch base, so the written bytes end in that 6.
ReleaseManifest SampleManifest()
{
    ReleaseManifest manifest;
    manifest.release = "4.8";
    manifest.bases = {CString("4.5"), CString("4.6"), CString("4.7.1")};
    manifest.files.push_back(Record("_Readme.txt", "read me"));
    manifest.files.push_back(Record("Tool.ex_", "tool 4.8", {1, 6}));
    return manifest;
}

// Size and digest come from the same bytes, as in Record, so Installed(r2) matches a record made
// from r2.
InstalledContent Installed(const Bytes& bytes) { return {true, bytes.size(), DigestOf(bytes)}; }

}  // namespace

TEST(ReleaseManifestTest, ReadsBackWhatIsWrittenWithinItsSizeBound)
{
    const ReleaseManifest manifest = SampleManifest();
    const Buffer bytes = WriteManifest(manifest);
    ReleaseManifest read;
    ASSERT_TRUE(ParseManifest(bytes.data(), bytes.size(), read));
    EXPECT_EQ("4.8", read.release);
    EXPECT_EQ(manifest.bases, read.bases);
    // An assertion rather than an expectation, because the lines below index both files.
    ASSERT_EQ(2u, read.files.size());
    EXPECT_EQ(manifest.files[1].sha256, read.files[1].sha256);
    EXPECT_EQ(0u, read.files[0].patchCount);
    EXPECT_EQ(2u, read.files[1].patchCount);
    EXPECT_EQ(6u, read.files[1].patchBases[1]);
    // Bit 0, for 4.5, is clear in 6; bits 1 and 2 name the other two.
    EXPECT_EQ("4.6, 4.7.1", read.BaseNames(6));
    // The lookup ignores case and returns a pointer into read.files itself, not to a copy.
    EXPECT_EQ(&read.files[0], FindReleaseFile(read, "_README.TXT"));
    EXPECT_EQ(nullptr, FindReleaseFile(read, "Other.txt"));

    // With one base, a patched file's record takes at most 48 bytes and its
    // name, even for a file of a gigabyte.
    ReleaseManifest one;
    one.release = "2";
    one.bases = {CString("1")};
    one.files.push_back(Record("Tool.ex_", "x", {1}));
    // Release and base stay the same for the second write, so the growth in size is what the
    // second record costs: at most 48 + 9 = 57 bytes for Other.dll.
    const std::size_t withOne = WriteManifest(one).size();
    one.files.push_back(Record("Other.dll", "y", {1}));
    // Only the number has to be large; the record carries a size and a digest, not the content.
    one.files[1].size = uint64_t{1} << 30;
    EXPECT_LE(WriteManifest(one).size() - withOne, 48u + std::strlen("Other.dll"));
}

TEST(ReleaseManifestTest, RefusesMalformedBytes)
{
    const Buffer good = WriteManifest(SampleManifest());
    struct Case {
        const char* what;
        std::function<void(Buffer&)> damage;
    };
    // The offsets follow the written layout: magic at 0, version at 8, reserved at 12, body from
    // 16. The body starts with a length byte and the three characters of the release, so 16 + 1 +
    // 3 = 20 is the count of bases. In the last byte, 8 sets bit 3, a fourth base where there are
    // three, and 0 sets no bit at all.
    const Case cases[] = {
        {"another magic", [](Buffer& b) { b[0] ^= 1; }},
        {"another version", [](Buffer& b) { b[8] = 2; }},
        {"reserved not zero", [](Buffer& b) { b[12] = 1; }},
        {"truncated", [](Buffer& b) { b.pop_back(); }},
        {"a byte past the end", [](Buffer& b) { b.push_back(0); }},
        {"no bases", [](Buffer& b) { b[16 + 1 + 3] = 0; }},
        {"a patch from a base that is not there", [](Buffer& b) { b[b.size() - 1] = 8; }},
        {"a patch from no base", [](Buffer& b) { b[b.size() - 1] = 0; }},
        {"too short for its lead", [](Buffer& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so a refusal has a single cause.
        Buffer bytes = good;
        c.damage(bytes);
        ReleaseManifest read;
        EXPECT_FALSE(ParseManifest(bytes.data(), bytes.size(), read));
    }
}

// Three releases of a file, each a patch to the next: the set is read from
// one entry, the chain from each old content is found and applied, and
// nothing of the chain is left beside the new file.
// Tests of patch entries written as files and read back.
class EntryTest : public TempFolderTest {
protected:
    // Writes entry as a file, opens it into file and reads its patches into set.
    PatchResult ReadEntry(const Buffer& entry, CFile& file, PatchSet& set)
    {
        // The file stays open in the caller's CFile, because ApplyPatchChain later takes that same
        // file together with the set. A failed open is only an expectation here: gtest's ASSERT
        // macros cannot be used in a function that returns a value.
        WriteBytes(m_folder / "entry", Bytes(entry.begin(), entry.end()));
        EXPECT_TRUE(file.Open((m_folder / "entry").string(), CFile::modeRead));
        return ReadPatchSet(file, set);
    }
};
// The empty classes give each group of tests its own suite name while sharing ReadEntry.
class PatchSetTest : public EntryTest {};
class ReleaseFitTest : public EntryTest {};

TEST_F(PatchSetTest, AppliesTheChainFromEveryOldContent)
{
    // r1 replaces ten bytes with ten, so r0 and r1 have the same size and only the digest tells
    // them apart. r2 inserts 25 bytes and is 200025 long.
    Bytes r0 = SampleBytes(200000, 1), r1 = r0, r2 = r0;
    r1.replace(5000, 10, "release 1!");
    r2 = r1;
    r2.insert(90000, "and release two adds this");
    const Buffer entry = MakePatchEntry({PatchBetween(r0, r1), PatchBetween(r1, r2)});
    CFile file;
    PatchSet set;
    ASSERT_EQ(PatchResult::Applied, ReadEntry(entry, file, set));
    ASSERT_EQ(2u, set.count);

    const Sha256Digest target = DigestOf(r2);
    for (const Bytes* old : {&r0, &r1}) {
        unsigned char chain[kMaxEntryPatches];
        // The result is the number of patches to apply: two from r0, through r1, and one from r1.
        // The array has room for as many patches as an entry may hold.
        const int steps = FindPatchChain(set, old->size(), DigestOf(*old), r2.size(), target, chain);
        ASSERT_EQ(old == &r0 ? 2 : 1, steps);
        WriteBytes(m_folder / "old", *old);
        // In the second round "new" still exists from the first, so this also covers writing over
        // an earlier result.
        ASSERT_EQ(PatchResult::Applied, ApplyPatchChain(file, set, chain, steps, (m_folder / "old").string(),
                                                        (m_folder / "new").string()));
        EXPECT_EQ(r2, ReadBytes(m_folder / "new"));
        // The three are entry, old and new; the r1 made halfway along the two-step chain must be
        // gone.
        EXPECT_EQ(3, std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()));
    }
    unsigned char chain[kMaxEntryPatches];
    // Zero and -1 must stay distinct: zero means the content is already the target, -1 that no
    // chain leads there from it.
    EXPECT_EQ(0, FindPatchChain(set, r2.size(), target, r2.size(), target, chain));
    EXPECT_EQ(-1, FindPatchChain(set, 3, DigestOf("abc"), r2.size(), target, chain));

    // A single patch is an entry of version 1 as it stands.
    EXPECT_EQ(PatchBetween(r0, r1), MakePatchEntry({PatchBetween(r0, r1)}));
}

TEST_F(PatchSetTest, RefusesAnEntryWhosePatchesDoNotFillIt)
{
    const Bytes a = SampleBytes(5000, 2), b = SampleBytes(5000, 3), c = SampleBytes(5000, 4);
    // Two patches from different old contents to the same new one, behind a 16-byte lead with the
    // patch count at offset 12. The second patch therefore begins at 16 plus the size of the
    // first.
    const Buffer good = MakePatchEntry({PatchBetween(a, c), PatchBetween(b, c)});
    struct Case {
        const char* what;
        // A std::function, since one of the cases captures the contents to work out where the
        // second patch starts.
        std::function<void(Buffer&)> damage;
        PatchResult result;
    };
    // The undamaged row shows that the other rows are refused for their damage. A count of one is
    // refused although a lone patch is valid, because MakePatchEntry stores that without a lead.
    const Case cases[] = {
        {"whole", [](Buffer&) {}, PatchResult::Applied},
        {"one byte short", [](Buffer& e) { e.pop_back(); }, PatchResult::BadPatch},
        {"a byte past the patches", [](Buffer& e) { e.push_back(0); }, PatchResult::BadPatch},
        {"a count of one", [](Buffer& e) { e[12] = 1; }, PatchResult::BadPatch},
        {"a count past the limit", [](Buffer& e) { e[12] = kMaxEntryPatches + 1; }, PatchResult::BadPatch},
        {"a count past the patches", [](Buffer& e) { e[12] = 3; }, PatchResult::BadPatch},
        {"a damaged second header", [&](Buffer& e) { e[16 + PatchBetween(a, c).size()] ^= 1; }, PatchResult::BadPatch},
        {"only the lead", [](Buffer& e) { e.resize(16); }, PatchResult::BadPatch},
        {"a second lead after the lead", [](Buffer& e) {
             // Copied first, because a vector's insert must not be given a range of the same
             // vector.
             const Buffer lead(e.begin(), e.begin() + 16);
             e.insert(e.begin() + 16, lead.begin(), lead.end());
         },
         PatchResult::BadPatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer entry = good;
        c.damage(entry);
        CFile file;
        PatchSet set;
        EXPECT_EQ(c.result, ReadEntry(entry, file, set));
    }
}

// The decision for one file, a row per case.
TEST_F(ReleaseFitTest, DecidesEachFileByHowItIsStoredAndWhatIsInstalled)
{
    // All three have the same size, so the decision has to rest on the digests.
    const Bytes r0 = SampleBytes(30000, 5), r1 = SampleBytes(30000, 6), r2 = SampleBytes(30000, 7);
    const Buffer entry = MakePatchEntry({PatchBetween(r0, r1), PatchBetween(r1, r2)});
    CFile file;
    PatchSet set;
    ASSERT_EQ(PatchResult::Applied, ReadEntry(entry, file, set));
    // The bases stand in the order of the entry's patches: 1 belongs to r0 to r1, 2 to r1 to r2.
    const ManifestFile patched = Record("Tool.dll", r2, {1, 2});
    const InstalledContent missing;

    // The flags say whether the copy pass places the file, whether it is stored whole and whether
    // a patch set is handed over. from is the base of the first patch applied, or 0 when none is.
    struct Case {
        const char* what;
        bool placed, whole, patches;
        InstalledContent installed;
        FileFit fit;
        int steps;
        uint32_t from;
    };
    // The rows fix the precedence: a file that is not placed is settled first, and current content
    // wins over a whole copy. With neither a whole copy nor patches even r1 does not fit, though
    // the set would have a patch for it.
    const Case cases[] = {
        {"the new file", true, false, true, Installed(r2), FileFit::Current, 0, 0},
        {"the new file, stored whole", true, true, false, Installed(r2), FileFit::Current, 0, 0},
        {"two releases back", true, false, true, Installed(r0), FileFit::Patched, 2, 1},
        {"one release back", true, false, true, Installed(r1), FileFit::Patched, 1, 2},
        {"another content", true, false, true, Installed("x"), FileFit::DoesNotFit, 0, 0},
        {"missing", true, false, true, missing, FileFit::DoesNotFit, 0, 0},
        {"another content, stored whole", true, true, false, Installed("x"), FileFit::Whole, 0, 0},
        {"missing, stored whole", true, true, false, missing, FileFit::Whole, 0, 0},
        {"another content, left out", true, false, false, Installed(r1), FileFit::DoesNotFit, 0, 0},
        {"not placed by the copy pass", false, false, true, Installed("x"), FileFit::NotPlaced, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FitDecision decision = DecideFileFit(patched, c.placed, c.whole, c.patches ? &set : nullptr, c.installed);
        EXPECT_EQ(c.fit, decision.fit);
        EXPECT_EQ(c.steps, decision.steps);
        EXPECT_EQ(c.from, decision.from);
    }
}

TEST(CopyPassPlacementTest, TheCopyPassPlacesWhatItsModeAndNamesSay)
{
    const CArray<CString> names = {CString("Setup.exe"), CString("Setup.txt"), CString("Tool.ex_"),
                                   CString("a.pdsn"), CString("Remove.xparams")};
    struct Case {
        const char* name;
        bool all, designOnly;
    };
    // The Setup files and Remove.xparams are among the names and still not placed, so being listed
    // is not enough. Tool.ex_ separates the two modes: only a.pdsn is placed in both.
    const Case cases[] = {
        {"Setup.exe", false, false}, {"Setup.txt", false, false}, {"Remove.xparams", false, false},
        {"Tool.ex_", true, false},   {"a.pdsn", true, true},      {"..", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.all, IsPlacedByCopyPass(c.name, names, CopyPassMode::AllFiles));
        EXPECT_EQ(c.designOnly, IsPlacedByCopyPass(c.name, names, CopyPassMode::DesignFilesOnly));
    }
}

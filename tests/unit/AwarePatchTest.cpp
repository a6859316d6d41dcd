// Executable-aware patches between releases of PE files: each one turns the
// old file into the new one exactly and is smaller than the plain patch;
// files that are not the images they claim to be get none, and the plain
// patch serves them; a damaged or hostile aware patch fails with its own
// result and leaves no new file.
#include "patch/AwarePatchApplier.h"
#include "patch/AwarePatchFormat.h"
#include "patch/AwarePatchMaker.h"
#include "patch/ImageReferences.h"
#include "patch/PatchApplier.h"
#include "patch/PatchMaker.h"
#include "patch/PatchWriter.h"
#include "patch/ReferenceLabels.h"
#include "patch/Sha256.h"
#include "support/SyntheticImage.h"
#include "support/PatchBytes.h"
#include "support/TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {


Bytes Text(const std::vector<unsigned char>& bytes) { return Bytes(bytes.begin(), bytes.end()); }

Bytes AwareBetween(const Bytes& oldBytes, const Bytes& newBytes, AwarePatchStats* stats = nullptr)
{
    return Text(MakeAwarePatch(BytesOf(oldBytes), oldBytes.size(), BytesOf(newBytes), newBytes.size(), stats));
}

Bytes PlainBetween(const Bytes& oldBytes, const Bytes& newBytes)
{
    return Text(MakePatch(BytesOf(oldBytes), oldBytes.size(), BytesOf(newBytes), newBytes.size()));
}

fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A program the build puts beside the tests: a release of the patch pair.
Bytes Program(const std::string& name)
{
    const Bytes program = ReadBytes(ProgramFolder() / name);
    EXPECT_EQ("MZ", program.substr(0, 2)) << name << " is missing or no program";
    return program;
}

struct FilePair {
    std::string name;
    Bytes oldBytes, newBytes;
};

// The releases of PE files that the round trip patches: the patch pair's
// program in 32 and 64 bits, the synthetic releases in both widths, and
// every file that two versions of a pair of SFX_PATCH_CORPUS hold (the
// corpus as bench/patch-corpus.sh lays it out: PAIR/old and PAIR/new), when
// that is set.
std::vector<FilePair> Pairs()
{
    std::vector<FilePair> pairs = {
        {"patch pair, x86", Program("patch_pair32_1.exe"), Program("patch_pair32_2.exe")},
        {"patch pair, x64", Program("patch_pair_1.exe"), Program("patch_pair_2.exe")},
        {"synthetic, x86", SyntheticRelease(false, 1), SyntheticRelease(false, 2)},
        {"synthetic, x64 with embedded images", SyntheticRelease(true, 1), SyntheticRelease(true, 2)},
    };
    const char* corpus = std::getenv("SFX_PATCH_CORPUS");
    if (!corpus) return pairs;
    for (const fs::directory_entry& pair : fs::directory_iterator(corpus)) {
        if (!fs::is_directory(pair.path() / "old") || !fs::is_directory(pair.path() / "new")) continue;
        for (const fs::directory_entry& file : fs::directory_iterator(pair.path() / "new")) {
            const fs::path old = pair.path() / "old" / file.path().filename();
            if (fs::exists(old))
                pairs.push_back({pair.path().filename().string() + "/" + file.path().filename().string(),
                                 ReadBytes(old), ReadBytes(file.path())});
        }
    }
    return pairs;
}

class AwarePatchTest : public TempFolderTest {
protected:
    PatchResult Apply(const Bytes& oldBytes, const Bytes& patch)
    {
        WriteBytes(PathOf("old.bin"), oldBytes);
        WriteBytes(PathOf("patch.bin"), patch);
        return ApplyAwarePatchFile(PathOf("patch.bin"), PathOf("old.bin"), PathOf("new.bin"));
    }
    bool NewFileExists() const { return fs::exists(PathOf("new.bin")); }
    Bytes NewFile() const { return ReadBytes(PathOf("new.bin")); }
};

}  // namespace

TEST_F(AwarePatchTest, TurnsEachOldFileIntoTheNewOneWithLessThanThePlainPatch)
{
    std::cout << "file: plain patch, aware patch, the kind stored\n";
    for (const FilePair& pair : Pairs()) {
        SCOPED_TRACE(pair.name);
        const Bytes aware = AwareBetween(pair.oldBytes, pair.newBytes);
        const Bytes plain = PlainBetween(pair.oldBytes, pair.newBytes);
        ASSERT_FALSE(aware.empty());
        std::cout << pair.name << ": " << plain.size() << " B, " << aware.size() << " B, "
                  << (aware.size() < plain.size() ? "aware" : "plain") << '\n';
        EXPECT_LT(aware.size(), plain.size());
        ASSERT_EQ(PatchResult::Applied, Apply(pair.oldBytes, aware));
        EXPECT_TRUE(NewFile() == pair.newBytes);
        EXPECT_TRUE(AwareBetween(pair.oldBytes, pair.newBytes) == aware) << "not the same patch again";
    }
}

TEST_F(AwarePatchTest, ReportsARisingShareEndingAt100)
{
    const Bytes oldBytes = Program("patch_pair32_1.exe"), newBytes = Program("patch_pair32_2.exe");
    WriteBytes(PathOf("old.bin"), oldBytes);
    WriteBytes(PathOf("patch.bin"), AwareBetween(oldBytes, newBytes));
    std::vector<unsigned> shares;
    ASSERT_EQ(PatchResult::Applied, ApplyAwarePatchFile(
                                        PathOf("patch.bin"), PathOf("old.bin"), PathOf("new.bin"),
                                        [](unsigned percent, void* context) {
                                            static_cast<std::vector<unsigned>*>(context)->push_back(percent);
                                        },
                                        &shares));
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(100u, shares.back());
    for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_LE(shares[i - 1], shares[i]);
}

// The references of each kind are found, in the order of their places and
// without overlapping, and each reads back as the key found and writes back
// as the bytes it was.
TEST(ImageReferencesTest, FindsEachKindAndReadsAndWritesItBack)
{
    const struct {
        const char* name;
        Bytes image;
        std::vector<ReferenceKind> kinds;
    } files[] = {
        {"patch pair, x86", Program("patch_pair32_1.exe"), {kAbsolute32, kRelative32, kFieldRelative32, kBackward32}},
        {"patch pair, x64", Program("patch_pair_1.exe"), {kAbsolute64, kRelative32, kImageRelative32}},
        {"synthetic, x64 with embedded images",
         SyntheticRelease(true, 1),
         {kAbsolute32, kAbsolute64, kRelative32, kElfRelocationPlace}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        CImageLayout layout;
        ASSERT_TRUE(layout.Find(BytesOf(file.image), file.image.size()));
        CReferenceList list;
        ASSERT_TRUE(FindReferences(BytesOf(file.image), file.image.size(), layout, list));
        std::map<ReferenceKind, std::size_t> counts;
        CReferenceCodec codec(BytesOf(file.image), file.image.size(), layout);
        Bytes written = file.image;
        uint64_t end = 0;
        for (std::size_t i = 0; i < list.Size(); ++i) {
            const Reference& reference = list.Items()[i];
            ++counts[reference.kind];
            EXPECT_GE(reference.at, end) << "out of order or overlapping at " << reference.at;
            end = uint64_t{reference.at} + ReferenceWidth(reference.kind);
            ASSERT_LE(end, file.image.size());
            uint32_t key;
            ASSERT_TRUE(codec.Decode(reference.at, reference.kind, key)) << reference.at;
            EXPECT_EQ(reference.key, key) << reference.at;
            std::fill_n(written.begin() + reference.at, ReferenceWidth(reference.kind), '\xAA');
            ASSERT_TRUE(codec.Encode(reference.at, reference.kind, key, BytesOf(written)));
        }
        EXPECT_TRUE(written == file.image);
        for (ReferenceKind kind : file.kinds) EXPECT_GT(counts[kind], 0u) << "none of kind " << kind;
    }
}

// Each way an image can lie about itself makes it unreadable: no aware patch
// is made from it or to it, and the plain patch serves it.
TEST_F(AwarePatchTest, RefusesImagesThatAreNotWhatTheyClaim)
{
    const Bytes image = Program("patch_pair32_1.exe"), other = Program("patch_pair32_2.exe");
    const uint32_t peAt = static_cast<uint32_t>(Get(image, 0x3C, 4));
    const uint32_t optional = peAt + 24, sections = optional + static_cast<uint32_t>(Get(image, peAt + 20, 2));
    const uint32_t relocationDirectory = optional + 96 + 5 * 8;
    const uint32_t relocationAt = static_cast<uint32_t>(Get(image, relocationDirectory, 4));
    // The relocation table's file offset: in the last section, .reloc.
    const unsigned count = static_cast<unsigned>(Get(image, peAt + 6, 2));
    uint32_t table = 0, unmapped = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t header = sections + 40 * i, rva = static_cast<uint32_t>(Get(image, header + 12, 4));
        if (relocationAt >= rva && relocationAt - rva < Get(image, header + 8, 4))
            table = static_cast<uint32_t>(Get(image, header + 20, 4)) + (relocationAt - rva);
        if (Get(image, header + 16, 4) == 0) unmapped = rva;  // .bss: no bytes in the file
    }
    ASSERT_NE(0u, table);
    ASSERT_NE(0u, unmapped);
    const auto changed = [&image](std::size_t at, uint64_t value, unsigned size) {
        Bytes bytes = image;
        Put(bytes, at, value, size);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } lies[] = {
        {"a relocation in memory without bytes in the file", changed(table, unmapped, 4)},
        {"a relocation in the headers", changed(table, 0, 4)},
        {"a relocation past the image", changed(table, Get(image, optional + 56, 4) + 0x1000, 4)},
        {"a relocation of the other width", changed(table + 8, (Get(image, table + 8, 2) & 0xFFF) | 0xA000, 2)},
        {"the relocation table outside the sections", changed(relocationDirectory, Get(image, optional + 56, 4), 4)},
        {"MZ but no image", "MZ" + SampleBytes(4000, 7)},
        {"the PE header past the file", changed(0x3C, image.size() + 16, 4)},
        {"a section's bytes past the file", changed(sections + 16, image.size(), 4)},
        {"two sections sharing bytes of the file", changed(sections + 40 + 20, Get(image, sections + 20, 4), 4)},
        {"two sections sharing memory", changed(sections + 40 + 12, Get(image, sections + 12, 4), 4)},
        {"an x64 machine with a PE32 header", changed(peAt + 4, 0x8664, 2)},
        {"an object, not an executable image", changed(peAt + 22, Get(image, peAt + 22, 2) & ~2u, 2)},
    };
    CPeImage reading;
    ASSERT_TRUE(reading.Parse(BytesOf(image), image.size()));
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.name);
        EXPECT_FALSE(reading.Parse(BytesOf(lie.bytes), lie.bytes.size()));
        EXPECT_TRUE(AwareBetween(lie.bytes, other).empty());
        EXPECT_TRUE(AwareBetween(other, lie.bytes).empty());
        WriteBytes(PathOf("old.bin"), other);
        WriteBytes(PathOf("plain.bin"), PlainBetween(other, lie.bytes));
        ASSERT_EQ(PatchResult::Applied, ApplyPatchFile(PathOf("plain.bin"), PathOf("old.bin"), PathOf("new.bin")));
        EXPECT_TRUE(NewFile() == lie.bytes);
    }
}

namespace {

// An aware patch by hand: from old to the file whose SHA-256 and size the
// header names (made), along steps between old's labelled form and
// labelled (the transformed new file), with the raw reference stream given.
Bytes CraftedAware(const Bytes& oldBytes, const Bytes& made, const Bytes& oldLabelled, const Bytes& labelled,
                   const std::vector<DiffStep>& steps, const Bytes& references)
{
    AwarePatchHeader header;
    header.plain.oldSize = oldBytes.size();
    header.plain.oldSha256 = DigestOf(oldBytes);
    header.plain.newSize = made.size();
    header.plain.newSha256 = DigestOf(made);
    CPatchWriter writer;
    for (const DiffStep& step : steps) writer.Step(step);
    const Bytes plain = Text(writer.Finish(header.plain, BytesOf(oldLabelled), BytesOf(labelled)));
    EXPECT_TRUE(ParsePatchHeader(BytesOf(plain), plain.size(), header.plain));
    const Bytes packed = Deflated(references);
    header.referenceLength = packed.size();
    Bytes patch(kAwarePatchHeaderSize, '\0');
    WriteAwarePatchHeader(header, BytesOf(patch));
    return patch + plain.substr(kPatchHeaderSize) + packed;
}

}  // namespace

TEST_F(AwarePatchTest, FailsWithItsResultAndLeavesNoNewFile)
{
    // Patches from a program to itself, along one add range over the whole
    // file: every old reference is a predicted new one.
    const Bytes oldBytes = Program("patch_pair32_1.exe");
    Bytes oldLabelled = oldBytes;
    COldLabels labels;
    ASSERT_TRUE(labels.Label(BytesOf(oldLabelled), oldLabelled.size()));
    ASSERT_GT(labels.ReferenceCount(), 10u);
    const std::size_t predicted = labels.ReferenceCount();
    const uint32_t labelCount = labels.LabelCount();
    const uint32_t first = labels.References()[0].at;
    const std::vector<DiffStep> whole = {{0, 0, oldBytes.size(), 0, 0}};
    const Bytes none = Varints({0, 0, 0});
    const auto crafted = [&](const std::function<void(Bytes&)>& change, const Bytes& references) {
        Bytes labelled = oldLabelled;
        change(labelled);
        return CraftedAware(oldBytes, oldBytes, oldLabelled, labelled, whole, references);
    };
    const auto same = [](Bytes&) {};
    const auto labelAtFirst = [first](uint32_t label) {
        return [first, label](Bytes& labelled) { Put(labelled, first, label, 4); };
    };
    const Bytes valid = crafted(same, none);

    // A reference past the image: a second add range repeats a piece of
    // code after the end of the image, so that its references lie outside.
    const uint32_t code = 0x400, piece = 0x200;
    const Bytes longer = oldBytes + oldBytes.substr(code, piece);
    const Bytes pastTheImage =
        CraftedAware(oldBytes, longer, oldLabelled, oldLabelled + oldLabelled.substr(code, piece),
                     {{0, 0, oldBytes.size(), 0, static_cast<int64_t>(code) - static_cast<int64_t>(oldBytes.size())},
                      {oldBytes.size(), code, piece, 0, 0}},
                     none);

    Bytes packedShort = valid;  // the reference stream's zlib stream cut short
    {
        AwarePatchHeader header;
        ASSERT_TRUE(ParseAwarePatchHeader(BytesOf(packedShort), packedShort.size(), header));
        packedShort.resize(packedShort.size() - 2);
        header.referenceLength -= 2;
        WriteAwarePatchHeader(header, BytesOf(packedShort));
    }
    Bytes wrongHash = valid;
    wrongHash[64] ^= 1;  // the new file's SHA-256
    // One byte more made than the header's new size.
    Bytes pastTheEnd = CraftedAware(oldBytes, oldBytes + "x", oldLabelled, oldLabelled + "x",
                                    {whole[0], {oldBytes.size(), 0, 0, 1, 0}}, none);
    Put(pastTheEnd, 56, oldBytes.size(), 8);
    Bytes tooLarge = valid;  // a new file larger than the installer holds
    Put(tooLarge, 56, kMaxPatchedOldSize + 1, 8);
    Bytes notAnImage = "MZ" + SampleBytes(5000, 3);
    const Bytes ofNoImage =
        CraftedAware(notAnImage, notAnImage, notAnImage, notAnImage, {{0, 0, notAnImage.size(), 0, 0}}, none);

    const struct {
        const char* name;
        Bytes oldFile;
        Bytes patch;
        PatchResult result;
    } cases[] = {
        {"made by hand, sound", oldBytes, valid, PatchResult::Applied},
        {"a label out of range", oldBytes, crafted(labelAtFirst(labelCount), none), PatchResult::BadPatch},
        {"an added label naming a place past the file", oldBytes,
         crafted(labelAtFirst(labelCount), Varints({1, 0x7FFFFFF0, 0, 0})), PatchResult::BadPatch},
        {"references past the image", oldBytes, pastTheImage, PatchResult::BadPatch},
        {"a truncated correction stream", oldBytes, crafted(same, Varints({2, 5})), PatchResult::BadPatch},
        {"the correction stream's zlib stream cut short", oldBytes, packedShort, PatchResult::BadPatch},
        {"bytes after the corrections", oldBytes, crafted(same, Varints({0, 0, 0, 0})), PatchResult::BadPatch},
        {"a corrected label out of range", oldBytes, crafted(same, Varints({0, 1, labelCount, 0, 0})),
         PatchResult::BadPatch},
        {"a corrected label's gap past the labels", oldBytes, crafted(same, Varints({0, 2, 5, 0, 0xFFFFFFFF, 0, 0})),
         PatchResult::BadPatch},
        {"a correction past 32 bits", oldBytes, crafted(same, Varints({0, 1, 0, uint64_t{1} << 33, 0})),
         PatchResult::BadPatch},
        {"an excluded reference past the predicted ones", oldBytes, crafted(same, Varints({0, 0, 1, predicted})),
         PatchResult::BadPatch},
        {"more added labels than predicted references", oldBytes, crafted(same, Varints({predicted + 1})),
         PatchResult::BadPatch},
        {"an added key past 32 bits", oldBytes, crafted(same, Varints({1, uint64_t{1} << 32, 0, 0})),
         PatchResult::BadPatch},
        {"a new file larger than the installer holds", oldBytes, tooLarge, PatchResult::BadPatch},
        {"a control triple past the new file's end", oldBytes, pastTheEnd, PatchResult::BadPatch},
        {"a wrong result hash", oldBytes, wrongHash, PatchResult::WrongResult},
        {"another old file", Program("patch_pair32_2.exe"), valid, PatchResult::WrongOld},
        {"an old file that is no image", notAnImage, ofNoImage, PatchResult::BadPatch},
        {"a plain patch, applied as the plain applier does", oldBytes, PlainBetween(oldBytes, oldBytes),
         PatchResult::Applied},
        {"a truncated patch", oldBytes, valid.substr(0, valid.size() - 1), PatchResult::BadPatch},
        {"a patch with bytes after it", oldBytes, valid + "x", PatchResult::BadPatch},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove(PathOf("new.bin"));
        EXPECT_EQ(row.result, Apply(row.oldFile, row.patch));
        EXPECT_EQ(row.result == PatchResult::Applied, NewFileExists());
        if (row.result == PatchResult::Applied) {
            EXPECT_TRUE(NewFile() == oldBytes);
        }
        EXPECT_TRUE(ReadBytes(PathOf("old.bin")) == row.oldFile);
    }
    // The plain applier refuses the aware kind by its header.
    WriteBytes(PathOf("aware.bin"), valid);
    EXPECT_EQ(PatchResult::BadPatch, ApplyPatchFile(PathOf("aware.bin"), PathOf("old.bin"), PathOf("new.bin")));
}

// The binary patch codec: a patch made between two files of any kind turns
// the old one into the new one exactly, and stays small where they are alike;
// a damaged or hostile patch, or an old file that is not the patch's, fails
// with its own result and leaves no new file.
#include "patch/AwarePatchApplier.h"
#include "patch/InflatedStream.h"
#include "patch/PatchApplier.h"
#include "patch/PatchFormat.h"
#include "patch/PatchMaker.h"
#include "patch/Sha256.h"
#include "patch/SuffixMatcher.h"
#include "patch/Varint.h"
#include "support/PatchBytes.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <initializer_list>
#include <vector>
#include <zlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

using Streams = std::array<Bytes, kPatchStreamCount>;


Bytes PatchBetween(const Bytes& oldBytes, const Bytes& newBytes)
{
    const std::vector<unsigned char> patch = MakePatch(BytesOf(oldBytes), oldBytes.size(), BytesOf(newBytes), newBytes.size());
    return Bytes(patch.begin(), patch.end());
}

// The folder of the test program, where the build puts the patch pair.
fs::path ProgramFolder()
{
#ifdef _WIN32
    char path[MAX_PATH];
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

// One of the four consecutive releases of the patch pair's program (PE files).
Bytes Release(int release)
{
    const fs::path path = ProgramFolder() / ("patch_pair_" + std::to_string(release) + ".exe");
    const Bytes program = ReadBytes(path);
    EXPECT_EQ("MZ", program.substr(0, 2)) << path << " is missing or no program";
    return program;
}

Bytes Inserted(Bytes bytes, std::size_t at, const Bytes& piece) { return bytes.insert(at, piece); }
Bytes Erased(Bytes bytes, std::size_t at, std::size_t count) { return bytes.erase(at, count); }
// Every every-th byte changed by a small amount, as addresses change in code.
Bytes Sprinkled(Bytes bytes, std::size_t every)
{
    for (std::size_t i = 0; i < bytes.size(); i += every) bytes[i] = static_cast<char>(bytes[i] + 1 + i % 5);
    return bytes;
}

// Building patches by hand: raw streams deflated, a header for given files.
uint64_t Seek(int64_t offset) { return ZigzagEncode(offset); }

PatchHeader HeaderFor(const Bytes& oldBytes, const Bytes& newBytes)
{
    PatchHeader header;
    header.oldSize = oldBytes.size();
    header.oldSha256 = DigestOf(oldBytes);
    header.newSize = newBytes.size();
    header.newSha256 = DigestOf(newBytes);
    return header;
}

// A patch of the packed streams given, their lengths set in header.
Bytes Joined(PatchHeader header, const Streams& packed)
{
    Bytes streams;
    for (unsigned i = 0; i < kPatchStreamCount; ++i) {
        header.streamLength[i] = packed[i].size();
        streams += packed[i];
    }
    Bytes patch(kPatchHeaderSize, '\0');
    WritePatchHeader(header, reinterpret_cast<unsigned char*>(&patch[0]));
    return patch + streams;
}

// The packed streams of patch, and its header.
Streams Split(const Bytes& patch, PatchHeader& header)
{
    EXPECT_TRUE(ParsePatchHeader(BytesOf(patch), patch.size(), header));
    Streams packed;
    std::size_t at = kPatchHeaderSize;
    for (unsigned i = 0; i < kPatchStreamCount; ++i) {
        packed[i] = patch.substr(at, header.streamLength[i]);
        at += header.streamLength[i];
    }
    return packed;
}

// A patch by hand from old "0123456789" to newBytes: raw control, zero-run,
// difference-byte and extra streams.
Bytes Crafted(Bytes& oldBytes, const Bytes& newBytes, const Bytes& control, const Bytes& runs,
              const Bytes& differences, const Bytes& extra)
{
    oldBytes = "0123456789";
    return Joined(HeaderFor(oldBytes, newBytes),
                  {Deflated(control), Deflated(runs), Deflated(differences), Deflated(extra)});
}

class PatchTest : public TempFolderTest {
protected:
    // Writes old and patch, applies the patch, and returns the result.
    // bothKinds: with the applier of both kinds (AwarePatchApplier.h).
    PatchResult Apply(const Bytes& oldBytes, const Bytes& patch, bool bothKinds = false)
    {
        WriteBytes(PathOf("old.bin"), oldBytes);
        WriteBytes(PathOf("patch.bin"), patch);
        return (bothKinds ? ApplyAwarePatchFile : ApplyPatchFile)(PathOf("patch.bin"), PathOf("old.bin"),
                                                                  PathOf("new.bin"), nullptr, nullptr, nullptr);
    }
    bool NewFileExists() const { return fs::exists(PathOf("new.bin")); }
    Bytes NewFile() const { return ReadBytes(PathOf("new.bin")); }
};

struct RoundTrip {
    const char* name;
    Bytes oldBytes;
    Bytes newBytes;
    std::size_t largestPatch;  // what a patch between files so alike takes at most
};

std::vector<RoundTrip> RoundTrips()
{
    const Bytes text = SampleBytes(300000, 1);
    const Bytes random = SampleBytes(200000, 2, false);
    const Bytes other = SampleBytes(50000, 3, false);
    const Bytes zeros(100000, '\0');
    const Bytes release1 = Release(1), release2 = Release(2), release3 = Release(3), release4 = Release(4);
    const std::size_t header = 200;  // the header and four streams of nothing
    return {
        {"both empty", "", "", header},
        {"empty old", "", other, other.size() + header + 100},
        {"empty new", random, "", header},
        {"identical", text, text, header + 50},
        {"appended", text, text + other, other.size() + header + 100},
        {"block inserted", text, Inserted(text, 123457, other), other.size() + header + 150},
        {"block deleted", text, Erased(text, 50000, 70000), header + 100},
        {"blocks moved", random, random.substr(150000) + random.substr(0, 150000), header + 100},
        {"scattered changes", random, Sprinkled(random, 997), header + 201 * 3},
        {"unrelated", random, other, other.size() + header + 100},
        {"runs of zeros", zeros + random + zeros, zeros + zeros + Sprinkled(random, 4001) + zeros, header + 400},
        {"Windows program, two releases", release1, release2, release2.size() / 10},
        {"Windows program, the next two releases", release3, release4, release4.size() / 10},
        {"Windows program, three releases apart", release1, release4, release4.size() / 10},
    };
}

}  // namespace

TEST_F(PatchTest, MakesTheNewFileExactlyFromSmallPatches)
{
    for (const RoundTrip& trip : RoundTrips()) {
        SCOPED_TRACE(trip.name);
        const Bytes patch = PatchBetween(trip.oldBytes, trip.newBytes);
        EXPECT_LE(patch.size(), trip.largestPatch);

        PatchHeader header;
        ASSERT_TRUE(ParsePatchHeader(BytesOf(patch), patch.size(), header));
        EXPECT_EQ(trip.oldBytes.size(), header.oldSize);
        EXPECT_EQ(DigestOf(trip.oldBytes), header.oldSha256);
        EXPECT_EQ(trip.newBytes.size(), header.newSize);
        EXPECT_EQ(DigestOf(trip.newBytes), header.newSha256);
        EXPECT_EQ(patch.size(), PatchSizeOf(header));

        ASSERT_EQ(PatchResult::Applied, Apply(trip.oldBytes, patch));
        EXPECT_TRUE(NewFile() == trip.newBytes);
        fs::remove(PathOf("new.bin"));
    }
}

TEST_F(PatchTest, MakesTheSamePatchEveryTime)
{
    const Bytes random = SampleBytes(100000, 4, false);
    const Bytes changed = Sprinkled(Inserted(random, 5000, SampleBytes(3000, 5)), 301);
    EXPECT_TRUE(PatchBetween(random, changed) == PatchBetween(random, changed));
}

// Each stream is one zlib stream that fills its length, as any inflate reads
// it. Where the streams' bytes compress, the four are packed smaller than
// zlib's strongest level packs the same bytes; where they hardly do (a few
// bytes, or random ones), they take at most a few bytes more.
TEST_F(PatchTest, PacksEachStreamAsOneZlibStreamSmallerThanLevel9)
{
    const Bytes text = SampleBytes(300000, 8);
    const Bytes random = SampleBytes(200000, 9, false);
    const struct {
        const char* name;
        Bytes oldBytes, newBytes;
        std::size_t leeway;  // the four streams are smaller than at level 9 plus this
    } pairs[] = {
        {"Windows program, two releases", Release(1), Release(2), 0},
        {"text, block inserted and changes scattered", text,
         Sprinkled(Inserted(text, 40000, SampleBytes(20000, 10)), 733), 0},
        {"random bytes, a few regular changes", random, Sprinkled(random, 389), 16},
        {"text, random bytes appended", text, text + SampleBytes(30000, 11, false), 16},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        PatchHeader header;
        const Streams packed = Split(PatchBetween(pair.oldBytes, pair.newBytes), header);
        std::size_t ours = 0, level9 = 0;
        for (unsigned i = 0; i < kPatchStreamCount; ++i) {
            SCOPED_TRACE(i);
            z_stream zip{};
            ASSERT_EQ(Z_OK, inflateInit(&zip));
            zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed[i].data()));
            zip.avail_in = static_cast<uInt>(packed[i].size());
            Bytes raw;
            int result = Z_OK;
            while (result == Z_OK) {
                char piece[16384];
                zip.next_out = reinterpret_cast<Bytef*>(piece);
                zip.avail_out = sizeof piece;
                result = inflate(&zip, Z_NO_FLUSH);
                raw.append(piece, sizeof piece - zip.avail_out);
            }
            inflateEnd(&zip);
            EXPECT_EQ(Z_STREAM_END, result);
            EXPECT_EQ(0u, zip.avail_in) << "bytes after the stream's end";
            ours += packed[i].size();
            level9 += Deflated(raw).size();
        }
        EXPECT_LT(ours, level9 + pair.leeway);
    }
}

TEST_F(PatchTest, AppliesAPatchWithinALargerFile)
{
    const Bytes oldBytes = SampleBytes(20000, 6);
    const Bytes newBytes = Sprinkled(oldBytes, 101) + "tail";
    const Bytes patch = PatchBetween(oldBytes, newBytes);
    WriteBytes(PathOf("old.bin"), oldBytes);
    WriteBytes(PathOf("carrier.bin"), Bytes(1000, 'x') + patch + Bytes(500, 'y'));

    CFile carrier;
    ASSERT_TRUE(carrier.Open(PathOf("carrier.bin"), CFile::modeRead | CFile::sequential));
    carrier.Seek(1000, CFile::begin);
    ASSERT_EQ(PatchResult::Applied, ApplyPatch(carrier, PathOf("old.bin"), PathOf("new.bin")));
    EXPECT_TRUE(NewFile() == newBytes);

    // As a file of its own the patch must fill the file.
    fs::remove(PathOf("new.bin"));
    EXPECT_EQ(PatchResult::BadPatch, ApplyPatchFile(PathOf("carrier.bin"), PathOf("old.bin"), PathOf("new.bin")));
    EXPECT_FALSE(NewFileExists());
}

TEST_F(PatchTest, ReportsARisingShareEveryFewHundredKilobytes)
{
    const Bytes oldBytes = SampleBytes(3 << 20, 7, false);
    const Bytes newBytes = Sprinkled(oldBytes, 4093);
    WriteBytes(PathOf("old.bin"), oldBytes);
    WriteBytes(PathOf("patch.bin"), PatchBetween(oldBytes, newBytes));
    std::vector<unsigned> shares;
    const auto record = [](unsigned percent, void* context) {
        static_cast<std::vector<unsigned>*>(context)->push_back(percent);
    };
    ASSERT_EQ(PatchResult::Applied,
              ApplyPatchFile(PathOf("patch.bin"), PathOf("old.bin"), PathOf("new.bin"), record, &shares));

    const std::size_t work = oldBytes.size() + newBytes.size();
    ASSERT_GE(shares.size(), 10u);
    EXPECT_LE(shares.size(), work / (256 * 1024) + 1);
    EXPECT_EQ(100u, shares.back());
    for (std::size_t i = 1; i < shares.size(); ++i) EXPECT_LE(shares[i - 1], shares[i]);
    EXPECT_LT(shares[shares.size() - 2], 100u);  // 100 only once the file is checked
}

struct FailureRow {
    const char* name;
    std::function<void(Bytes& oldBytes, Bytes& patch)> damage;
    PatchResult expected;
};

TEST_F(PatchTest, FailsWithItsResultAndLeavesNoNewFile)
{
    const Bytes base = SampleBytes(100000, 8, false);
    const Bytes changed = Sprinkled(Inserted(base, 40000, SampleBytes(5000, 9)), 499);
    const Bytes crafted = "0123XY";  // from "0123456789": four bytes added, two copied
    // The header rewritten in place, the streams left as they are.
    const auto withHeader = [](Bytes& patch, const std::function<void(PatchHeader&)>& change) {
        PatchHeader header;
        ASSERT_TRUE(ParsePatchHeader(BytesOf(patch), patch.size(), header));
        change(header);
        WritePatchHeader(header, reinterpret_cast<unsigned char*>(&patch[0]));
    };
    const auto withStream = [](Bytes& patch, PatchStream stream, const std::function<void(Bytes&)>& change) {
        PatchHeader header;
        Streams packed = Split(patch, header);
        change(packed[stream]);
        patch = Joined(header, packed);
    };
    const FailureRow rows[] = {
        {"nothing changed", [](Bytes&, Bytes&) {}, PatchResult::Applied},
        {"old file with one byte changed", [](Bytes& o, Bytes&) { o[70000] ^= 0x10; }, PatchResult::WrongOld},
        {"old file truncated", [](Bytes& o, Bytes&) { o.pop_back(); }, PatchResult::WrongOld},
        {"old file longer", [](Bytes& o, Bytes&) { o += 'z'; }, PatchResult::WrongOld},
        {"header with another old SHA-256", [](Bytes&, Bytes& p) { p[24] ^= 1; }, PatchResult::WrongOld},
        {"header with another new SHA-256", [](Bytes&, Bytes& p) { p[64] ^= 1; }, PatchResult::WrongResult},
        {"wrong magic", [](Bytes&, Bytes& p) { p[0] = 'X'; }, PatchResult::BadPatch},
        {"wrong version", [](Bytes&, Bytes& p) { p[8] = 2; }, PatchResult::BadPatch},
        {"reserved field set", [](Bytes&, Bytes& p) { p[12] = 1; }, PatchResult::BadPatch},
        {"header alone", [](Bytes&, Bytes& p) { p.resize(kPatchHeaderSize); }, PatchResult::BadPatch},
        {"shorter than a header", [](Bytes&, Bytes& p) { p.resize(100); }, PatchResult::BadPatch},
        {"patch file truncated", [](Bytes&, Bytes& p) { p.resize(p.size() - 10); }, PatchResult::BadPatch},
        {"bytes after the patch", [](Bytes&, Bytes& p) { p += '\0'; }, PatchResult::BadPatch},
        {"control stream truncated",
         [&](Bytes&, Bytes& p) { withStream(p, kControlStream, [](Bytes& s) { s.resize(s.size() - 4); }); },
         PatchResult::BadPatch},
        {"extra stream damaged",
         [&](Bytes&, Bytes& p) { withStream(p, kExtraStream, [](Bytes& s) { s[s.size() / 2] ^= 0x55; }); },
         PatchResult::BadPatch},
        {"stream lengths shifted",
         [&](Bytes&, Bytes& p) {
             withHeader(p, [](PatchHeader& h) { --h.streamLength[kControlStream], ++h.streamLength[kZeroRunStream]; });
         },
         PatchResult::BadPatch},
        {"new size larger", [&](Bytes&, Bytes& p) { withHeader(p, [](PatchHeader& h) { ++h.newSize; }); },
         PatchResult::BadPatch},
        {"new size smaller", [&](Bytes&, Bytes& p) { withHeader(p, [](PatchHeader& h) { --h.newSize; }); },
         PatchResult::BadPatch},
        // Patches by hand from "0123456789".
        {"crafted as it should be",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, 0}), Varints({4}), "", "XY"); },
         PatchResult::Applied},
        {"control length past the new file's end",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({7, 0, 0}), Varints({7}), "", ""); },
         PatchResult::BadPatch},
        {"copy length past the new file's end",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 3, 0}), Varints({4}), "", "XYZ"); },
         PatchResult::BadPatch},
        {"add length past the old file's end",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, "0123456789AB", Varints({11, 1, 0}), Varints({11}), "", "B"); },
         PatchResult::BadPatch},
        {"seek past the old file's end",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, Seek(7)}), Varints({4}), "", "XY"); },
         PatchResult::BadPatch},
        {"seek before the old file's start",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, Seek(-5)}), Varints({4}), "", "XY"); },
         PatchResult::BadPatch},
        {"seek to the old file's end",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, Seek(6)}), Varints({4}), "", "XY"); },
         PatchResult::Applied},
        {"triple after the last",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, 0, 0, 0, 0}), Varints({4}), "", "XY"); },
         PatchResult::BadPatch},
        {"empty triple after the first",
         [&](Bytes& o, Bytes& p) {
             p = Crafted(o, crafted, Varints({4, 0, 0, 0, 0, 0, 0, 2, 0}), Varints({4}), "", "XY");
         },
         PatchResult::BadPatch},
        {"empty first triple",
         [&](Bytes& o, Bytes& p) {
             p = Crafted(o, "3456XY", Varints({0, 0, Seek(3), 4, 2, 0}), Varints({4}), "", "XY");
         },
         PatchResult::Applied},
        {"zero run past the added bytes",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, 0}), Varints({5}), "", "XY"); },
         PatchResult::BadPatch},
        {"difference byte missing",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, 0}), Varints({1}), "", "XY"); },
         PatchResult::BadPatch},
        {"extra bytes left over",
         [&](Bytes& o, Bytes& p) { p = Crafted(o, crafted, Varints({4, 2, 0}), Varints({4}), "", "XYZ"); },
         PatchResult::BadPatch},
        {"integer longer than ten bytes",
         [&](Bytes& o, Bytes& p) {
             p = Crafted(o, crafted, Bytes(10, '\x80') + '\0' + Varints({2, 0}), Varints({4}), "", "XY");
         },
         PatchResult::BadPatch},
        {"integer above 64 bits",
         [&](Bytes& o, Bytes& p) {
             p = Crafted(o, crafted, Bytes(9, '\x80') + '\x02' + Varints({6, 0}), "", "", "0123XY");
         },
         PatchResult::BadPatch},
        {"bytes after a stream's end",
         [&](Bytes& o, Bytes& p) {
             p = Crafted(o, crafted, Varints({4, 2, 0}), Varints({4}), "", "XY");
             withStream(p, kExtraStream, [](Bytes& s) { s += "more"; });
         },
         PatchResult::BadPatch},
        {"stream that is no zlib stream",
         [&](Bytes& o, Bytes& p) {
             p = Crafted(o, crafted, Varints({4, 2, 0}), Varints({4}), "", "XY");
             withStream(p, kExtraStream, [](Bytes& s) { s = "XY"; });
         },
         PatchResult::BadPatch},
    };
    // The applier of both kinds reads a plain patch as the plain one does.
    for (const bool bothKinds : {false, true}) {
        for (const FailureRow& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (bothKinds ? ", the applier of both kinds" : ""));
            Bytes oldBytes = base, patch = PatchBetween(base, changed);
            row.damage(oldBytes, patch);
            const PatchResult result = Apply(oldBytes, patch, bothKinds);
            EXPECT_EQ(row.expected, result) << PatchResultText(result);
            EXPECT_EQ(row.expected == PatchResult::Applied, NewFileExists());
            EXPECT_TRUE(ReadBytes(PathOf("old.bin")) == oldBytes);
            fs::remove(PathOf("new.bin"));
        }
    }
}

TEST_F(PatchTest, FailsToReadOrWriteWithoutTouchingTheOldFile)
{
    const Bytes oldBytes = SampleBytes(5000, 10);
    WriteBytes(PathOf("old.bin"), oldBytes);
    WriteBytes(PathOf("patch.bin"), PatchBetween(oldBytes, oldBytes + "more"));
    EXPECT_EQ(PatchResult::ReadError, ApplyPatchFile(PathOf("missing.bin"), PathOf("old.bin"), PathOf("new.bin")));
    EXPECT_EQ(PatchResult::ReadError, ApplyPatchFile(PathOf("patch.bin"), PathOf("missing.bin"), PathOf("new.bin")));
    EXPECT_FALSE(NewFileExists());
    EXPECT_EQ(PatchResult::WriteError,
              ApplyPatchFile(PathOf("patch.bin"), PathOf("old.bin"), PathOf("no-folder/new.bin")));
    EXPECT_TRUE(ReadBytes(PathOf("old.bin")) == oldBytes);
}

// Reads one integer from bytes at at with the codec's decoder; at moves past
// the bytes the decoder took.
template <class UInt>
bool DecodeAt(const Bytes& bytes, std::size_t& at, UInt& value)
{
    return GetVarint(value, [&](unsigned char& byte) {
        if (at == bytes.size()) return false;
        byte = static_cast<unsigned char>(bytes[at++]);
        return true;
    });
}

// Variable-length integers: each value through the encoder, the size and the
// decoder, and each malformed integer refused by 64-bit and 32-bit decoders
// alike, without a byte read past where it went wrong.
TEST(VarintTest, RoundTripsAndRefusesMalformedIntegers)
{
    const struct {
        uint64_t value;
        const char* bytes;
        unsigned size;
    } values[] = {
        {0, "\x00", 1},
        {127, "\x7f", 1},
        {128, "\x80\x01", 2},
        {uint64_t{1} << 32, "\x80\x80\x80\x80\x10", 5},
        {UINT64_MAX, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10},
    };
    for (const auto& row : values) {
        SCOPED_TRACE(row.value);
        unsigned char put[kMaxVarintSize];
        ASSERT_EQ(row.size, PutVarint(row.value, put));
        EXPECT_EQ(Bytes(row.bytes, row.size), Bytes(reinterpret_cast<const char*>(put), row.size));
        EXPECT_EQ(row.size, VarintSize(row.value));
        std::size_t at = 0;
        uint64_t value = 0;
        EXPECT_TRUE(DecodeAt(Bytes(row.bytes, row.size) + "more", at, value));
        EXPECT_EQ(row.value, value);
        EXPECT_EQ(row.size, at) << "the decoder reads the integer's bytes alone";
    }

    const struct {
        const char* name;
        Bytes bytes;
        std::size_t used64, used32;  // bytes read before refusing; 0: the width takes it
    } malformed[] = {
        {"truncated", "\x80\x80", 2, 2},
        {"eleven bytes of a zero", Bytes(10, '\x80') + '\0', 10, 5},
        {"ten bytes of a zero", Bytes(9, '\x80') + '\0', 0, 5},
        {"2^64", Bytes(9, '\x80') + '\x02', 10, 5},
        {"2^32", Varints({uint64_t{1} << 32}), 0, 5},
        {"2^32 - 1", Varints({UINT32_MAX}), 0, 0},
    };
    for (const auto& row : malformed) {
        SCOPED_TRACE(row.name);
        std::size_t at = 0;
        uint64_t value64;
        EXPECT_EQ(row.used64 == 0, DecodeAt(row.bytes, at, value64));
        if (row.used64 != 0) {
            EXPECT_EQ(row.used64, at);
        }
        at = 0;
        uint32_t value32;
        EXPECT_EQ(row.used32 == 0, DecodeAt(row.bytes, at, value32));
        if (row.used32 != 0) {
            EXPECT_EQ(row.used32, at);
        }
    }
}

// Seeks move the old position within 0 to the old size, both ways, in the
// same zigzag the writer stores.
TEST(VarintTest, SeeksStayWithinTheOldFile)
{
    const struct {
        std::size_t from;
        int64_t seek;
        bool moves;
    } rows[] = {
        {5, 0, true}, {5, 5, true}, {5, 6, false}, {5, -5, true}, {5, -6, false}, {0, -1, false}, {10, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " by " + std::to_string(row.seek));
        std::size_t position = row.from;
        EXPECT_EQ(row.moves, MoveBySeek(position, static_cast<std::size_t>(ZigzagEncode(row.seek)), 10));
        EXPECT_EQ(row.moves ? static_cast<std::size_t>(static_cast<int64_t>(row.from) + row.seek) : row.from,
                  position);
    }
    // The farthest seeks that size_t holds, without overflow: SIZE_MAX - 1 is
    // SIZE_MAX / 2 forward, SIZE_MAX is SIZE_MAX / 2 + 1 back.
    const std::size_t half = SIZE_MAX >> 1;
    std::size_t position = 0;
    EXPECT_TRUE(MoveBySeek(position, SIZE_MAX - 1, SIZE_MAX));
    EXPECT_EQ(half, position);
    EXPECT_FALSE(MoveBySeek(position, SIZE_MAX, SIZE_MAX));
    EXPECT_EQ(half, position);
    EXPECT_TRUE(MoveBySeek(position = SIZE_MAX, SIZE_MAX, SIZE_MAX));
    EXPECT_EQ(half, position);
}

// A patch stream's reader, on one zlib stream each: whole integers up to
// SIZE_MAX, then an integer that is truncated by the stream's end, longer
// than ten bytes, or past size_t, each the damaged patch's failure.
TEST_F(PatchTest, StreamReadsIntegersThatFitSizeT)
{
    const Bytes pastSizeT =
        sizeof(std::size_t) == 8 ? Bytes(9, '\x80') + '\x02' : Varints({uint64_t{SIZE_MAX} + 1});
    const struct {
        const char* name;
        Bytes raw;
        PatchResult end;
    } rows[] = {
        {"whole integers", "", PatchResult::Applied},
        {"truncated", "\x80", PatchResult::BadPatch},
        {"eleven bytes", Bytes(10, '\x80') + '\0', PatchResult::BadPatch},
        {"past size_t", pastSizeT, PatchResult::BadPatch},
    };
    const std::size_t whole[] = {0, 127, 128, 300, SIZE_MAX};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes raw;
        for (std::size_t value : whole) raw += Varints({value});
        WriteBytes(PathOf("stream.bin"), Deflated(raw + row.raw));
        CFile file;
        ASSERT_TRUE(file.Open(PathOf("stream.bin"), CFile::modeRead));
        PatchResult failure = PatchResult::Applied;
        CInflatedStream stream;
        ASSERT_TRUE(stream.Open(file, 0, static_cast<uint64_t>(file.GetLength()), failure));
        for (std::size_t expected : whole) {
            std::size_t value = 0;
            ASSERT_TRUE(stream.ReadVarint(value));
            EXPECT_EQ(expected, value);
        }
        std::size_t value;
        if (row.end == PatchResult::Applied) {
            EXPECT_TRUE(stream.AtEnd());
        } else {
            EXPECT_FALSE(stream.ReadVarint(value));
        }
        EXPECT_EQ(row.end, failure) << PatchResultText(failure);
    }
}

TEST(PatchResultTextTest, NamesEveryResult)
{
    const PatchResult results[] = {PatchResult::Applied,    PatchResult::WrongOld,   PatchResult::BadPatch,
                                   PatchResult::WrongResult, PatchResult::ReadError, PatchResult::WriteError,
                                   PatchResult::OutOfMemory, PatchResult::HashUnavailable};
    std::vector<std::string> texts;
    for (PatchResult result : results) texts.push_back(PatchResultText(result));
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) EXPECT_NE(texts[i], texts[j]);
}

// The matcher against a search of every position: texts of few byte values,
// whose suffixes share long beginnings, and keys taken from them, changed at
// their ends, or of bytes the text lacks.
TEST(SuffixMatcherTest, FindsTheLongestMatchOfEveryKey)
{
    Bytes threeLetters = SampleBytes(600, 11, false);
    for (char& c : threeLetters) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 3);
    const Bytes texts[] = {"", "a", "ab", "aaaaaaaaaaaa", "abababababx", "xabababab", threeLetters,
                           SampleBytes(2000, 12, false)};
    for (const Bytes& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        const CSuffixMatcher matcher(BytesOf(text), text.size());
        std::vector<Bytes> keys = {"a", "b", "z", "zz", "ab", "ba", "abc", "aab", "xab", "\xff\xff\xff"};
        for (std::size_t at = 0; at < text.size(); at += 1 + at / 8)
            for (std::size_t length : {1, 2, 3, 7, 40}) {
                const Bytes piece = text.substr(at, length);
                keys.insert(keys.end(), {piece, piece + "z", piece + "a", piece + "c"});
            }
        for (const Bytes& key : keys) {
            std::size_t longest = 0;
            for (std::size_t at = 0; at < text.size(); ++at) {
                std::size_t agree = 0;
                while (agree < key.size() && at + agree < text.size() && text[at + agree] == key[agree]) ++agree;
                longest = std::max(longest, agree);
            }
            const CSuffixMatcher::Match match = matcher.Longest(BytesOf(key), key.size());
            ASSERT_EQ(longest, match.length) << "key " << key;
            ASSERT_LE(match.position + match.length, text.size());
            EXPECT_EQ(0, std::memcmp(text.data() + match.position, key.data(), match.length));
        }
        // The filter never refuses bytes that occur.
        for (std::size_t at = 0; at + CSuffixMatcher::kProbeSize <= text.size(); ++at)
            ASSERT_TRUE(matcher.MayOccur(BytesOf(text) + at)) << at;
    }
}

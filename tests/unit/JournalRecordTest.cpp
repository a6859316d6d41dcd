// Journal files as bytes: what ParseJournal reads of each form, whole, cut
// off or damaged. (The changes that the records describe: tests/update.)
#include "update/JournalRecord.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A record's contents, in any form.
struct Change {
    char kind;
    const char* path;
    const char* aside;
    uint64_t size;
    uint32_t fileCrc;
};

const Change kMovedAside = {JOURNAL_ASIDE, "C:\\Fabrimo\\Fabrimo.exe", "C:\\Fabrimo\\~fbu0123456789ABCDEF.old", 0, 0};
const Change kPlacedNew = {JOURNAL_NEW, "\\\\server\\share\\Fabrimo\\new.dll",
                           "\\\\server\\share\\Fabrimo\\~fbuFEDCBA9876543210.new", 70000, 0xCAFEF00Du};
const Change kCommitted = {JOURNAL_COMMIT, "", "", 0, 0};

uint32_t Crc(const std::string& bytes, std::size_t size)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(size)));
}

// A record of the present form, byte by byte: kind, path and moved-aside
// (or ".new") path of 260 characters each, seven zero bytes, the new file's
// size and CRC-32, then the CRC-32 of every byte before it.
std::string Present(const Change& change)
{
    std::string bytes(544, '\0');
    bytes[0] = change.kind;
    bytes.replace(1, std::strlen(change.path), change.path);
    bytes.replace(261, std::strlen(change.aside), change.aside);
    std::memcpy(&bytes[528], &change.size, sizeof change.size);
    std::memcpy(&bytes[536], &change.fileCrc, sizeof change.fileCrc);
    const uint32_t crc = Crc(bytes, 540);
    std::memcpy(&bytes[540], &crc, sizeof crc);
    return bytes;
}

// A record of an earlier form: kind, path and moved-aside path (none for a
// new file) of 260 characters each; checked, three bytes of alignment and the
// CRC-32 of those fields follow.
std::string Earlier(const Change& change, bool checked)
{
    std::string bytes(checked ? 528 : 521, '\0');
    bytes[0] = change.kind;
    bytes.replace(1, std::strlen(change.path), change.path);
    if (change.kind == JOURNAL_ASIDE) bytes.replace(261, std::strlen(change.aside), change.aside);
    if (checked) {
        const uint32_t crc = Crc(bytes, 521);
        std::memcpy(&bytes[524], &crc, sizeof crc);
    }
    return bytes;
}
std::string Checked(const Change& change) { return Earlier(change, true); }
std::string Unchecked(const Change& change) { return Earlier(change, false); }

std::string Flipped(std::string bytes, std::size_t at)
{
    bytes[at] ^= 0x10;
    return bytes;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<Change> read;  // the records that must be read, in order
    JournalForm form;
    bool whole;
};

const std::size_t kPresent = 544;
const std::size_t kCrcAt = 540;
const std::size_t kSizeAt = 528;

const std::string kThreePresent = Present(kMovedAside) + Present(kPlacedNew) + Present(kMovedAside);
const std::string kThreeChecked = Checked(kMovedAside) + Checked(kPlacedNew) + Checked(kMovedAside);

const Case kCases[] = {
    {"an empty file", "", {}, JournalForm::Present, true},
    {"whole, present form, with the commit", kThreePresent + Present(kCommitted),
     {kMovedAside, kPlacedNew, kMovedAside, kCommitted}, JournalForm::Present, true},
    {"the last record cut part-way", kThreePresent.substr(0, 2 * kPresent + 300), {kMovedAside, kPlacedNew},
     JournalForm::Present, false},
    {"only a record's first byte", kThreePresent.substr(0, 1), {}, JournalForm::Present, false},
    {"the middle record's CRC-32 flipped: reading stops there", Flipped(kThreePresent, kPresent + kCrcAt),
     {kMovedAside}, JournalForm::Present, false},
    {"the middle record's new file size flipped", Flipped(kThreePresent, kPresent + kSizeAt),
     {kMovedAside}, JournalForm::Present, false},
    {"the first record damaged: nothing is read", Flipped(kThreePresent, 5), {}, JournalForm::Present, false},
    // Cut after its paths, a present record looks like one of the unchecked
    // form followed by a partial one, but its zero bytes begin no record.
    {"the only present record cut after its paths", kThreePresent.substr(0, 530), {}, JournalForm::Present, false},
    // Torn exactly after its paths, a present new file's record is as long as
    // one of the unchecked form; its temporary name, which no unchecked new
    // file's record holds, tells it apart, so whatever stands at its path is
    // never taken for the run's.
    {"a present new file's record torn after its paths", Present(kPlacedNew).substr(0, 521), {},
     JournalForm::Present, false},
    {"whole, checked form", kThreeChecked + Checked(kCommitted), {kMovedAside, kPlacedNew, kMovedAside, kCommitted},
     JournalForm::Checked, true},
    {"checked form, the last record cut part-way", kThreeChecked.substr(0, 2 * 528 + 100), {kMovedAside, kPlacedNew},
     JournalForm::Checked, false},
    {"checked form, the middle record's path flipped", Flipped(kThreeChecked, 528 + 12), {kMovedAside},
     JournalForm::Checked, false},
    {"whole, unchecked form", Unchecked(kMovedAside) + Unchecked(kPlacedNew) + Unchecked(kCommitted),
     {kMovedAside, kPlacedNew, kCommitted}, JournalForm::Unchecked, true},
    {"unchecked form, the last record cut part-way", Unchecked(kMovedAside) + Unchecked(kPlacedNew).substr(0, 200),
     {kMovedAside}, JournalForm::Unchecked, false},
    {"unchecked form, a record of no kind: none is read",
     Unchecked(kMovedAside) + Flipped(Unchecked(kMovedAside), 0) + Unchecked(kPlacedNew), {}, JournalForm::Present,
     false},
    {"unchecked form, a relative path: none is read",
     Unchecked(kMovedAside) + Unchecked({JOURNAL_NEW, "Fabrimo\\new.dll", "", 0, 0}), {}, JournalForm::Present, false},
    {"unchecked form, a moved-aside record without its aside name: none is read",
     Unchecked({JOURNAL_ASIDE, kMovedAside.path, "", 0, 0}), {}, JournalForm::Present, false},
    {"bytes of no form", std::string(1200, 'x'), {}, JournalForm::Present, false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// What the installer writes is the present form, to the byte.
TEST(FillJournalRecordTest, WritesThePresentForm)
{
    for (const Change& change : {kMovedAside, kPlacedNew, kCommitted}) {
        JournalRecord record;
        FillJournalRecord(record, change.kind, change.path, change.aside, change.size, change.fileCrc);
        EXPECT_EQ(Present(change), std::string(reinterpret_cast<const char*>(&record), sizeof record)) << change.kind;
    }
}

class ParseJournalTest : public testing::TestWithParam<Case> {};

TEST_P(ParseJournalTest, ReadsTheRecordsThatVerify)
{
    const Case& c = GetParam();
    const ParsedJournal journal = ParseJournal(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(c.read.size(), journal.count);
    EXPECT_EQ(c.form, journal.form);
    EXPECT_EQ(c.whole, journal.whole);
    // A record of an earlier form names no new file's bytes: its undo takes
    // whatever stands at the path.
    const bool present = c.form == JournalForm::Present;
    for (std::size_t i = 0; i < journal.count; ++i) {
        SCOPED_TRACE(i);
        const Change& expected = c.read[i];
        const JournalRecord& record = journal.records[i];
        EXPECT_EQ(expected.kind, record.kind);
        EXPECT_STREQ(expected.path, record.path);
        EXPECT_STREQ(present || expected.kind == JOURNAL_ASIDE ? expected.aside : "", record.aside);
        EXPECT_EQ(present ? expected.size : 0, record.size);
        EXPECT_EQ(present ? expected.fileCrc : 0, record.fileCrc);
        EXPECT_EQ(present && expected.kind == JOURNAL_NEW, NamesNewFileBytes(record));
    }
}

INSTANTIATE_TEST_SUITE_P(Journals, ParseJournalTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

}  // namespace

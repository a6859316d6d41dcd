#include "JournalRecord.h"

#include <zlib.h>

#include <cstring>

static_assert(offsetof(JournalRecord, size) == 528 && offsetof(JournalRecord, crc) == 540 &&
                  sizeof(JournalRecord) == 544,
              "the record's layout is the journal file's");

namespace {

// The earlier forms' records: kind, path and moved-aside path, then, in the
// checked form, the CRC-32 of those three (the bytes that align it aside).
// Their new files' records name no bytes.
const std::size_t kEarlierFields = 1 + 2 * JOURNAL_PATH_SIZE;
const std::size_t kUncheckedSize = kEarlierFields;
const std::size_t kCheckedSize = 528;
const std::size_t kCheckedCrcAt = 524;

uint32_t Crc(const char* bytes, std::size_t size)
{
    return static_cast<uint32_t>(
        crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

bool IsKind(char kind) { return kind == JOURNAL_ASIDE || kind == JOURNAL_NEW || kind == JOURNAL_COMMIT; }

// A record of an earlier form in the present one.
void Convert(const char* earlier, JournalRecord& record)
{
    FillJournalRecord(record, earlier[0], earlier + 1,
                      earlier[0] == JOURNAL_ASIDE ? earlier + 1 + JOURNAL_PATH_SIZE : nullptr);
}

// The records of bytes in a checked form (the present one, or the earlier
// one with checked), up to the first that is cut off or does not verify.
std::size_t ReadChecked(const char* bytes, std::size_t size, bool earlier, JournalRecord* records)
{
    const std::size_t recordSize = earlier ? kCheckedSize : sizeof(JournalRecord);
    const std::size_t crcAt = earlier ? kCheckedCrcAt : offsetof(JournalRecord, crc);
    std::size_t count = 0;
    for (const char* record = bytes; (count + 1) * recordSize <= size; ++count, record += recordSize) {
        uint32_t crc = 0;
        std::memcpy(&crc, record + crcAt, sizeof crc);
        if (crc != Crc(record, earlier ? kEarlierFields : crcAt)) break;  // J9 (update/UndoJournal.h)
        if (earlier) {
            Convert(record, records[count]);
        } else {
            std::memcpy(&records[count], record, sizeof(JournalRecord));
            records[count].path[JOURNAL_PATH_SIZE - 1] = records[count].aside[JOURNAL_PATH_SIZE - 1] = '\0';
        }
    }
    return count;
}

bool IsJournalPath(const char* path)
{
    const void* end = std::memchr(path, '\0', JOURNAL_PATH_SIZE);
    return end && end != path && ((path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\'));
}

// The records of bytes in the unchecked form, when every one is well formed
// and what is left after them (a record cut off by a crash) begins like a
// record; false otherwise. A record of the present form cut off after its
// paths is not taken for one: its unused bytes are zero, and a new file's
// record of the present form names its temporary name where one of the
// unchecked form, made zeroed, has nothing.
bool ReadUnchecked(const char* bytes, std::size_t size, JournalRecord* records)
{
    const std::size_t count = size / kUncheckedSize;
    if (size % kUncheckedSize && !IsKind(bytes[count * kUncheckedSize])) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const char* record = bytes + i * kUncheckedSize;
        const char kind = record[0];
        const char* aside = record + 1 + JOURNAL_PATH_SIZE;
        if (!IsKind(kind) || (kind != JOURNAL_COMMIT && !IsJournalPath(record + 1)) ||
            (kind == JOURNAL_ASIDE && !IsJournalPath(aside)) || (kind == JOURNAL_NEW && aside[0] != '\0'))
            return false;
        Convert(record, records[i]);
    }
    return true;
}

}  // namespace

void FillJournalRecord(JournalRecord& record, char kind, const char* path, const char* aside, uint64_t size,
                       uint32_t fileCrc)
{
    std::memset(&record, 0, sizeof record);
    record.kind = kind;
    if (path) std::strncpy(record.path, path, JOURNAL_PATH_SIZE - 1);
    if (aside) std::strncpy(record.aside, aside, JOURNAL_PATH_SIZE - 1);
    record.size = size;
    record.fileCrc = fileCrc;
    record.crc = Crc(reinterpret_cast<const char*>(&record), offsetof(JournalRecord, crc));
}

ParsedJournal ParseJournal(const char* bytes, std::size_t size)
{
    ParsedJournal journal;
    journal.records.reset(new JournalRecord[size / kUncheckedSize + 1]);
    JournalRecord* records = journal.records.get();
    if ((journal.count = ReadChecked(bytes, size, false, records)) > 0) {
        journal.whole = journal.count * sizeof(JournalRecord) == size;
    } else if ((journal.count = ReadChecked(bytes, size, true, records)) > 0) {
        journal.form = JournalForm::Checked;
        journal.whole = journal.count * kCheckedSize == size;
    } else if (size >= kUncheckedSize && ReadUnchecked(bytes, size, records)) {
        journal.form = JournalForm::Unchecked;
        journal.count = size / kUncheckedSize;
        journal.whole = size % kUncheckedSize == 0;
    } else {
        journal.whole = size == 0;
    }
    return journal;
}

// The records of the undo journal's file (update/UndoJournal.h), and how a
// journal file is read back: the present form and the two earlier ones that
// runs of older installers still leave. Plain bytes and CRC-32s, no system
// calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A record's paths, MAX_PATH characters each.
const std::size_t JOURNAL_PATH_SIZE = 260;

// The kinds of record, each written before its change: a file moved aside, a
// file placed where none was, and the commit once every change is made.
const char JOURNAL_ASIDE = 'a';
const char JOURNAL_NEW = 'n';
const char JOURNAL_COMMIT = 'c';

// A record as it is written, fixed in size, ending with the CRC-32 of every
// byte before it.
struct JournalRecord {
    char kind;
    char path[JOURNAL_PATH_SIZE];
    // 'a': the name path is moved aside to. 'n': the name in path's folder
    // that the new file is copied under first, then renamed to path; empty in
    // a record of an earlier form, which names no bytes either.
    char aside[JOURNAL_PATH_SIZE];
    char unused[7];     // zero
    uint64_t size;      // 'n': the new file's size
    uint32_t fileCrc;   // 'n': the CRC-32 of its bytes
    uint32_t crc;
};

// Fills record (all of it, zeros where nothing is given) and its checksum.
void FillJournalRecord(JournalRecord& record, char kind, const char* path, const char* aside = nullptr,
                       uint64_t size = 0, uint32_t fileCrc = 0);

// A new file's record that names the file's bytes: only a file with those
// bytes is the one that the run placed. One of an earlier form does not.
inline bool NamesNewFileBytes(const JournalRecord& record)
{
    return record.kind == JOURNAL_NEW && record.aside[0] != '\0';
}

// The forms of journal file: the present one; records with a checksum but no
// new file's bytes; records without a checksum.
enum class JournalForm { Present, Checked, Unchecked };

struct ParsedJournal {
    std::unique_ptr<JournalRecord[]> records;  // in the present form
    std::size_t count = 0;
    JournalForm form = JournalForm::Present;
    // Every byte of the file belongs to a record that verifies; otherwise
    // reading stopped at record count + 1 (cut off, or torn by a power
    // loss), whose change and all after it were never made.
    bool whole = true;
};

// The records of a journal file's size bytes. Its form is the first that its
// first record verifies in, else the unchecked one when every record of that
// form is well formed; a file of none of them has no record.
ParsedJournal ParseJournal(const char* bytes, std::size_t size);

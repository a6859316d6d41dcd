// The changes that an update makes to the product's files, kept so that
// every one of them can be undone until the run commits.
//
// A file that is replaced or deleted is first renamed, in its own folder, to
// a name of the form "~fbu" and 16 random hexadecimal digits with ".old": a
// rename within one volume, which works even for a program's loaded image. A
// file that is placed where none was is recorded as new with its size and
// CRC-32, taken from its source, and a name of the same kind with ".new": it
// is copied under that name, then renamed into place. Records have a fixed
// size and end with a CRC-32 of their contents (update/JournalRecord.h). The
// journal file lies in a folder of its own, made fresh for the run; the
// registry value "Journal" of the installer's key (update/InstallerKey.h)
// names that folder while a journal is open, so that the next run finds a
// journal that a crash or a power loss left.
//
// What the journal keeps to, each cited where the code keeps it:
// J1. Every change is recorded before it is made: its record is written and
//     flushed to the disk first. A pass that knows its destinations ahead
//     records all of them with one flush before its first change. A journal
//     that could not be written takes no more changes.
// J2. The journal is named before its first record: the registry value is
//     written and flushed first, and a journal that cannot be named takes no
//     change, since nothing could find it after a crash.
// J3. A record whose change never came undoes nothing: the moved-aside and
//     ".new" files it names never exist, and no file at its new file's path
//     holds its bytes.
// J4. Only names that the journal made are ever treated as the installer's
//     own: the moved-aside and ".new" names and the journal's folder are
//     drawn at random and made by calls that fail rather than take a name
//     that exists, and an undo or a commit touches only what its records
//     name.
// J5. A new file is removed only when it is the one that the run placed, the
//     file at its path that still holds the recorded size and CRC-32: a file
//     that another program made there (while the run placed others, or after
//     it was ended) is never touched. It reaches its path whole, by a rename
//     that fails rather than replace a file, so a run ended in the middle of
//     a copy leaves no part of a file at the path. A record of an earlier
//     form names no bytes: whatever stands at its path goes, as it did then.
// J6. An undo takes the changes back in reverse order; moved-aside files come
//     back with their attributes.
// J7. The commit record is written only after every placed file's data is
//     flushed to the disk: a committed journal never names old files that are
//     gone while the new ones are not yet whole. A committed journal's
//     changes are kept; only what it moved aside is deleted.
// J8. A change that cannot be taken back keeps the journal and its registry
//     name until a later run takes every change back; so does a journal that
//     cannot be read (another program holds it), which is never taken for an
//     empty one.
// J9. A record that does not verify (cut off, torn by a power loss) ends
//     reading: its change, and every one after it, was never made.
// J10. Recovery finishes before anything of a new run: the journal that an
//     ended run left is finished before the next run unpacks or changes
//     anything, and a run that cannot finish it changes nothing of its own.
// J11. Once committed, undone or cancelled, the journal takes no change.
// J12. Users cannot change an elevated run's journal or its name: the folder
//     is only administrators', like the run's folder, and the machine's key
//     names it (the user's key for a run that is not elevated). Nothing but a
//     journal of this program is ever undone.
#pragma once

#include "update/FilesInUse.h"
#include "update/JournalRecord.h"
#include "framework/Array.h"
#include "framework/FreshFolder.h"
#include "framework/String.h"

#include <windows.h>

#include <memory>

// Where a run keeps its journal: the parent folder in which its folder is
// made, the security of that folder and the registry hive that names it.
struct JournalPlace {
    CString parent;                    // with its trailing backslash
    const char* folderSddl = nullptr;  // the folder's security; null: the default
    HKEY hive = HKEY_CURRENT_USER;
};

class CUndoJournal {
public:
    explicit CUndoJournal(const JournalPlace& place);
    // Undoes what has not been committed.
    ~CUndoJournal();
    CUndoJournal(const CUndoJournal&) = delete;
    CUndoJournal& operator=(const CUndoJournal&) = delete;

    // Places source at destination: an existing destination is moved aside
    // first (its attributes kept), a new one recorded as new and copied
    // under its ".new" name first. False when nothing could be placed: the
    // journal could not be written, the destination is a folder or could not
    // be moved aside (opened without sharing), source could not be read, the
    // copy failed, or another program made the destination meanwhile; the
    // run then undoes the journal. A
    // destination in use (it cannot be opened for writing and renaming: a
    // loaded image, a file opened without delete sharing) goes to the in-use
    // handler first, which is asked without the journal's lock held;
    // replaced all the same, it makes RestartNeeded() true. Safe from any
    // thread; false once the journal is closed or cancelled. installed says
    // whether the caller has just found something at destination; when it
    // has not, the destination is taken for missing without another look (a
    // file made there meanwhile stays, and the placing fails).
    bool Replace(const char* source, const char* destination, bool installed = true);
    // Deletes path (a file or a folder) by moving it aside; true when it is
    // gone, false when it could not be moved (in use, access denied).
    bool Remove(const char* path);

    // Records ahead, with one flush, the changes that a pass is about to make
    // when it places each of sources at the destination of the same index: a
    // moved-aside name for each destination that exists, a new file for each
    // one that does not (its source read for its size and CRC-32). Replace
    // then writes nothing for a destination it finds as recorded, placed from
    // the recorded source; one found otherwise (placed twice, changed
    // meanwhile) gets its own record.
    void Expect(const CArray<CString>& sources, const CArray<CString>& destinations);

    // Keeps every change: flushes every placed file's data, writes the
    // commit record, then deletes the moved-aside files (one that is still in
    // use at the next restart) and the journal. Closes the journal.
    void Commit();
    // Undoes every change in reverse order: new files go (one that no longer
    // holds the bytes placed is not this run's and stays), moved-aside ones
    // come back. A file in the way that cannot be deleted is renamed aside
    // and deleted at the next restart; a change that still cannot be taken
    // back keeps the journal for the next run (Kept()). Closes the journal; a
    // worker's later change is refused.
    void Undo();
    // The undo could not take back every change: the journal and its name
    // stay, and the log names what blocks.
    bool Kept() const { return m_bKept; }

    // Asked when a file to be replaced is in use; without one, such a file is
    // replaced at once when it can be moved aside.
    void SetInUseHandler(CFileInUseHandler* handler) { m_pInUse = handler; }
    // The handler said Cancel: every later change is refused.
    bool Cancelled() const { return m_bCancelled; }

    // A replaced file was in use, or a moved-aside file waits for a restart
    // to be deleted.
    bool RestartNeeded() const { return m_bRestartNeeded; }

private:
    bool Open();
    bool Write(char kind, const char* path, const char* aside = nullptr);
    // Writes count records and flushes them; a journal that could not be
    // written takes no more records.
    bool Append(const JournalRecord* records, DWORD count);
    // The record written ahead for path, once: to be moved aside (source
    // null), or new from source. Null when none was, or when path was
    // recorded otherwise.
    const JournalRecord* TakeAhead(const char* path, const char* source);
    bool MoveAside(const char* path);
    bool PlaceNew(const char* source, const char* destination);
    // Not closed and not cancelled: changes are still taken (J11).
    bool Accepting() const { return !m_bClosed && !m_bCancelled; }
    // Asks the in-use handler about destination with the lock let go.
    InUseAnswer AskInUse(const char* destination);
    // Writes every placed file's data to the disk.
    void FlushPlaced();
    // Closes the journal and carries out its records: deletes what was moved
    // aside (commit) or takes back every change.
    void Finish(bool commit);

    JournalPlace m_place;
    CRITICAL_SECTION m_lock;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    char m_szFolder[MAX_PATH + FRESH_NAME_SIZE] = {};  // the journal's folder, once made
    bool m_bClosed = false;
    bool m_bBroken = false;  // a record could not be written
    std::unique_ptr<JournalRecord[]> m_ahead;  // written ahead; a taken one's kind is 0
    CArray<CString> m_aheadSources;            // the source of each, for a new file
    DWORD m_nAhead = 0;
    DWORD m_nextAhead = 0;  // where the next one is looked for first
    bool m_bRestartNeeded = false;
    bool m_bCancelled = false;
    bool m_bKept = false;
    CArray<JournalRecord> m_written;  // every record on the disk, in order: what Finish carries out
    CArray<CString> m_placed;  // the files placed, flushed before the commit
    CFileInUseHandler* m_pInUse = nullptr;
};

// What RecoverInterruptedRun found and did.
enum class Recovery {
    None,        // no journal was named
    Done,        // its changes are undone (or, committed, kept) and it is gone
    Incomplete,  // it cannot be read (another program holds it), or a change cannot be taken back: it stays
};

// Finishes what a run that was ended half-way left in place: undoes its
// changes (or, when it had committed, deletes its moved-aside files) and
// removes its journal and its name. Logs what it does. A journal that cannot
// be read, or one with a change that cannot be taken back, stays with its
// name for the next run; one that another program holds open is not touched.
Recovery RecoverInterruptedRun(HKEY hive);

// The self-extracting archive's layout, limits, result codes and events.
//
// An archive is one file: a runnable stub, one zlib stream per packed file
// (back to back), a directory record per file and an 18-byte trailer.
//
//   record:  offset(4) size(4) packed size(4) name(L) L(4)     = 16 + L bytes
//   trailer: file count(4) "1.10"(4) "!ZOLT_SFX!"(10)         = 18 bytes
//
// All integers are 32-bit signed little-endian; offsets are absolute
// positions in the whole file.
#pragma once

const int SFX_MAX_FILES = 256;     // entry table slots; the builder refuses a 257th file
const int SFX_BUFFER_SIZE = 4096;  // each zlib buffer and each read from the archive
const int SFX_MAX_NAME = 1000;     // bytes of a name, the size of the name buffer
const int SFX_MAX_PATH = 260;      // a path holds at most 259 characters

const int SFX_RECORD_FIXED_SIZE = 16;  // a record without its name
const int SFX_TRAILER_SIZE = 18;
const char SFX_VERSION[] = "1.10";        // 4 bytes, no terminator in the file
const char SFX_MAGIC[] = "!ZOLT_SFX!";    // 10 bytes, no terminator in the file
const int SFX_VERSION_SIZE = 4;
const int SFX_MAGIC_SIZE = 10;

// A patch entry: its directory name is the name of the file it makes
// followed by this marker. The bar is a character that no file name holds,
// so that an installer that knows no patches takes such an archive for a
// damaged one and never places a patch as a file. Patches unpack into the
// folder SFX_PATCH_FOLDER inside the output folder, under the name of the
// file they make; the caller makes that folder.
inline constexpr char SFX_PATCH_MARKER[] = "|patch";
inline constexpr char SFX_PATCH_FOLDER[] = "~patches";

// Every stream: deflate level 6 (method deflated, 32 KiB window, memory level 8).
const int SFX_COMPRESSION_LEVEL = 6;
// Version text handed to zlib's init calls, which check only its major number.
const char SFX_ZLIB_VERSION[] = "1.1.4";

// Result codes of the engine and the builder.
enum SfxResult {
    SFX_ERR_OPEN_ARCHIVE = 1000,  // the archive cannot be opened for reading
    SFX_ERR_BAD_ARCHIVE = 1001,   // no magic or version at the end, or a damaged directory
    SFX_OK = 1002,
    SFX_ERR_COPY = 1003,          // builder: copying the base file failed
    SFX_ERR_EMPTY = 1004,         // no files declared (builder: the table is empty)
    SFX_ERR_OUTPUT_FILE = 1005,   // an output file cannot be written; ExtractAll: an entry failed
    SFX_ERR_INPUT_FILE = 1006,    // the archive cannot be reopened (builder: a source cannot be opened)
    SFX_ERR_NO_STUB = 1007,       // builder: the stub resource is missing
    SFX_PACKED = 1008,            // builder: the packing step finished
};

// Progress events.
enum SfxEvent {
    SFX_EVT_FILE_START = 1000,  // pData: the entry about to be written
    SFX_EVT_FILE_DONE = 1001,   // pData: the entry, written completely
    SFX_EVT_PROGRESS = 1002,    // pData: int*, percent of the entry's input consumed
};

// Progress callback: event, event data, the caller's user value. The result
// is ignored.
typedef int (*SFX_CALLBACK)(int nEvent, void* pData, void* pUser);

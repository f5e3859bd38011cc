// The open-file table `sysft`, the per-program file-number map `fno_map`,
// data files with their 32-byte "$$VR300$$" header, opening with the sharing
// rules of the open modes, creation, removal, closing and byte-0 locking,
// and the table that turns C-library errno values into interpreter errors.
//
// Sharing modes.  An open records what it does and what it refuses to
// others with open-file-description locks (fcntl F_OFD_SETLK) on four bytes
// far beyond any data: read access, write access, deny read, deny write.
// Each open places shared locks on the bytes that describe it, then asks
// (F_OFD_GETLK) whether another open holds a byte that conflicts with it
// (its access against their denials, its denials against their access);
// if so it gives its locks back and fails as a sharing violation.  Two
// opens racing each other can both fail, never both succeed.  Locks of an
// open file description stay until the descriptor closes, so closing some
// other descriptor of the same file (the APPEND header read, another slot)
// never drops them, and different opens in one process conflict with each
// other just as opens in different processes do.
//
// LOCK # takes an exclusive lock of byte 0 the same way (non-blocking, with
// a retry every 1000 ms when asked to wait).
//
// Every file call goes through platform/fs.h; a slot reads and writes at
// explicit offsets (the header at 0, record r at 32 + r * recl), so the
// position of a slot is its `rec` and `wrd` alone.
#pragma once

#include <cstdint>

#include "kernel/src/calls.h"
#include "kernel/src/dataio.h"
#include "platform/fs.h"

struct ProgramSegment;
struct RES;

constexpr int SYSFT_SLOTS = 20;

constexpr int DATA_HEADER_SIZE = 32;
constexpr int32_t DATA_FIELD_MAX = 999999;   // record length and record counts
constexpr int SERIAL_RECORD_SIZE = 256;      // positioning unit of serial files

// Slot flags.
enum : uint32_t {
  SF_HEADER_CHANGED = 1,  // the header must be written back
  SF_LOCKED = 2,          // this slot holds the byte-0 lock
  F_WORKF = 4,            // the slot is a work file
};

// Open modes: the tokens of the open-mode words.
constexpr uint32_t FM_UPDATE = 0x0DE3;
constexpr uint32_t FM_EXCLUSIVE = 0x0DE4;
constexpr uint32_t FM_APPEND = 0x0DE5;
constexpr uint32_t FM_READONLY = 0x0DE6;

struct SysFile {
  fs::Fd file;           // empty: the slot is closed
  char *name;            // the path as opened, suffix included (owned)
  uint32_t mode;         // FM_xxx
  uint32_t flags;        // SF_xxx, F_WORKF
  int32_t recl;          // record length in bytes; 0 a serial file
  int32_t rec;           // current record, from 0
  int32_t wrd;           // byte offset inside the record
  int32_t maxrec;        // records in use
  int32_t created;       // records the file was created with
  uint32_t reserved;     // held for a COM file number
  uint32_t workfile_id;
  uint32_t work_recl;
  uint32_t work_maxrec;
  int32_t work_state;    // -1 not a work file, 0 made one, 1 written
  SlotBuffer buffer;     // bytes read ahead or still to be written
};

// Writes the slot's pending bytes: 0, or 64 or 90 (they stay pending).
int slot_flush(SysFile *slot);

extern SysFile sysft[SYSFT_SLOTS];

// Unbinds every entry of a map.
void fno_map_clear(FnoEntry *map);

// Opens `path` into `slot` with the sharing rules of `mode` and reads its
// header.  0 or an error number; after a failure the slot's file is closed.
int open_slot(const char *path, uint32_t mode, SysFile *slot);

// The back end of ASSIGN, ASSIGN TO and XASSIGN: `name` a string value,
// `fno` an integer value, `delimiter` the token that followed the file
// number.  Reads the optional status variable, protect code and option
// words from the statement (zd.line).
int xopen(const RES *name, const RES *fno, int delimiter);
// The same with the path mapped and the options decided.  `status` null:
// the error is returned; else the status code is stored there and 0
// returned.
int xopen_path(const char *path, int32_t fno, uint32_t mode, int32_t *status);

// ASSIGN ... TO *.
int close_fno(int32_t fno);

int create_data_file(const char *path, int32_t recl, int32_t records);
int purge_file(const char *path);
// Whether some open of the file (in this process or another) holds it in a
// slot, as its share bytes show.
bool file_in_use(const char *path);
// 0, or the error of write_header (the slot stays open: a retry writes
// what is still pending).
int close_slot(int slot);
int close_slot_record(SysFile *slot);
// Writes the slot's pending bytes, then the header when it changed: 0, or
// the error of the bytes (64, 90), which stay pending while the header
// counts only the records that reached the file, or 90 for the header
// itself (a record count above 999999 cannot be written).
int write_header(SysFile *slot);
int lock_slot(SysFile *slot, int wait);
int unlock_slot(SysFile *slot);

int errno_to_error(int error, int default_error);
int success_stub();

// The 32 header bytes for the given fields (false when a field is out of
// range).
bool format_data_header(char out[DATA_HEADER_SIZE], int32_t recl, int32_t maxrec, int32_t created);
// Parses a header: the count of numbers read (0 when the text is no header).
int parse_data_header(const char *bytes, int length, int32_t *recl, int32_t *maxrec, int32_t *created);

// Serial reading of string items from a data file (the item layout of
// PRINT #: a 16-bit item word, big-endian, then the item).  `fd` is a
// data file of record length `recl` (at least 4) with `maxrec` records in
// use; (*rec, *wrd) is the position (record from 0, byte offset in it),
// which the reader seeks to first and leaves after the item read.  End-of-
// record words move to the next record; a string written in pieces (first,
// middle and last piece) is joined.  The text goes to `buf` (`size` bytes)
// ended with a zero byte.
// Returns the length, or minus the error: 59 at the end-of-file word, past
// the records in use or at the physical end (the position then stays
// before the end-of-file word), 65 when the item is no string (a number
// is passed whole, an unknown item word alone), 18 when the string or a
// piece does not fit `size` - 1 bytes, 95 when the pieces do not join up,
// 90 when the file cannot be read (the position stays).
int read_data_string(int fd, int32_t maxrec, int32_t recl, int32_t *rec, int32_t *wrd, char *buf, int size);
// The same with the error raised to the statement's recovery point.
int read_string_item(int fd, int32_t maxrec, int32_t recl, int32_t *rec, int32_t *wrd, char *buf, int size);

// The file suffix of a file-type token (".DATA" for 0 or an unknown token).
const char *file_type_suffix(uint32_t token);

// File reset (termination): closes every slot (`all`) or the unreserved
// ones, with `all` clears every reservation, and unbinds the file numbers.
void files_reset(int all);
// Program start: slots 0..reserved-1 are held for COM file numbers; every
// slot above is closed and unreserved.
void files_program_start(int reserved);
// The slot of file number n (1..10), binding the first free slot to an
// unbound number: 0, 50 or 1000.
int file_slot(int n, int *slot);


// Items of data, serial and work files and the position engine of READ #,
// PRINT #, TYP and SLEN, kept free of the interpreter state (only the file
// boundary and the decimal layer), so that fuzz targets can drive it alone.
//
// Data files (a 32-byte header, then records of a fixed even length) hold
// typed items, every 16-bit word high byte first:
//
//   INTEGER   00 0A, the value as signed 16 bits
//   DINTEGER  00 2A, the value as signed 32 bits
//   REAL      (e << 6) | 0x1A | sign, then 12 BCD digits: +-d1.d2..d12 * 10^e
//             (e a 10-bit two's complement exponent)
//   SHORT     (e << 1) | sign (e 7 bits), then 6 BCD digits; told from the
//             item words by its second byte, a BCD digit pair
//   string    00 3C, length n, the bytes, a pad byte when n is odd; a string
//             longer than the rest of its record is written in pieces:
//             00 1C total (fills the record), 00 0C bytes still to come
//             (whole records), 00 2C last length (then bytes and pad)
//   marks     00 1E end of record (the rest is unused), 00 3E end of file
//
// Serial files (no header) hold numbers in the machine's binary form
// (INTEGER 2 bytes, DINTEGER 4, REAL and SHORT an 8-byte double) and strings
// as lines ended by a line feed; they are positioned in 256-byte units.
// Work files hold 4-byte record numbers.
//
// Buffering.  Each open file has one buffer (SlotBuffer): either clean, a
// copy of file bytes read ahead, or dirty, bytes written but not yet in the
// file.  Writes are collected until a read needs other bytes, a write is
// not contiguous, the buffer is full, or the owner flushes it (UNLOCK #,
// closing, the header write: records always reach the file before their
// header).
#pragma once

#include <cstdint>

#include "math/src/decnum.h"

// n bytes of v, least significant first (machine numbers of serial files
// and PACK fields are little-endian on every host), and back.
inline void put_le(uint8_t *out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
}

inline uint64_t get_le(const uint8_t *in, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | in[i];
  return v;
}

// Item kinds: the item word's bits 1-5 (classify_item), and SHORT.
enum : int {
  ITEM_UNKNOWN = 0,
  ITEM_INTEGER = 10,
  ITEM_DINTEGER = 42,
  ITEM_REAL = 26,
  ITEM_SHORT = 1,
  ITEM_WHOLE = 60,
  ITEM_FIRST = 28,
  ITEM_MIDDLE = 12,
  ITEM_LAST = 44,
  ITEM_EOR = 30,
  ITEM_EOF = 62,
};

// The kind of a 16-bit item word.
int classify_item(unsigned word);

// Stored decimal forms.  real_to_stored: 12 significant digits, rounded;
// short_to_stored: 6 digits, error 21 when the exponent leaves -64..63.
// The readers give error 32 for a BCD nibble above 9.
int real_to_stored(const DECNUM *d, uint8_t out[8]);
int short_to_stored(const DECNUM *d, uint8_t out[4]);
int stored_to_real(const uint8_t in[8], DECNUM *d);
int stored_to_short(const uint8_t in[4], DECNUM *d);

constexpr int SLOT_BUFFER_SIZE = 4096;

struct SlotBuffer {
  int64_t at;     // file offset of bytes[0]
  int32_t len;    // bytes held
  int32_t dirty;  // 1: the bytes are still to be written
  uint8_t bytes[SLOT_BUFFER_SIZE];
};

// Writes dirty bytes to the file: 0, or 64 (short write, no space) or 90
// (another failure); the bytes then stay dirty.
int buffer_flush(int fd, SlotBuffer *b);
// Drops the bytes read ahead (dirty bytes stay).
void buffer_forget(SlotBuffer *b);
// Up to n bytes at `at`: the count (short at the end of the file), or -1
// with *error set (64 or 90 for a failed flush, 90 for a failed read).
int64_t buffer_read(int fd, SlotBuffer *b, void *dst, int64_t n, int64_t at, int *error);
// n bytes at `at`, collected in the buffer: 0 or 64/90.
int buffer_write(int fd, SlotBuffer *b, const void *src, int64_t n, int64_t at);

// File kinds of a statement.
enum : int { IO_DATA = 0, IO_SERIAL = 1, IO_WORK = 2 };
// Positioning modes.
enum : int { IO_SEQUENTIAL = 0, IO_RECORD = 1, IO_WORD = 2 };

// A numeric value to write or read: INTEGER and DINTEGER in i, REAL and
// SHORT in d; type is one of the item kinds ITEM_INTEGER, ITEM_DINTEGER,
// ITEM_REAL, ITEM_SHORT.
struct IoNumber {
  int type;
  int32_t i;
  DECNUM d;
};

// Where a read string goes.  A variable (substring false) takes the whole
// string, which must fit `cap` bytes (else 18, the bytes untouched); a
// substring window of `cap` bytes is blank-filled and takes the leading
// bytes.  *len receives the count taken.
struct IoString {
  char *dst;
  int32_t cap;
  bool substring;
  int32_t len;
};

// The file of one READ #, PRINT #, TYP or SLEN: loaded from its slot, moved
// by the items, stored back by io_save.
struct IoFile {
  int fd;
  SlotBuffer *buf;
  int kind;        // IO_DATA, IO_SERIAL, IO_WORK
  int mode;        // IO_SEQUENTIAL, IO_RECORD, IO_WORD
  int32_t recl;    // record length (work files: the work record length)
  int32_t L;       // logical record length: recl, or 256 for a serial file
  int64_t base;    // file offset of record 0
  int32_t rec;     // current record
  int32_t wrd;     // byte offset in it
  int32_t maxrec;  // records in use (work files: work records in use)
  int32_t created;
  int trace;       // trace level (the interpreter's level - 1); 0 off
  int fno;         // file number for the trace lines
};

// Sets up the position of a kind of file.
void io_setup(IoFile *f, int kind, int32_t recl, int64_t work_base);

// The file offset of the current position.
inline int64_t io_offset(const IoFile *f) { return f->base + int64_t(f->rec) * f->L + f->wrd; }

// Positions on record r (from 0) and byte w: errors 67, 59, 60, 19 as the
// statements check them.  `reading` is true for READ #.
int io_position(IoFile *f, int64_t record, bool has_word, int64_t word, bool reading);

// Raw bytes at the current position, moving it (records cross as the
// statements count them): 0, 59 (the file ends), 60 (record mode: the read
// crossed the record), 64 or 90.
int io_get(IoFile *f, void *dst, int n);
int io_put(IoFile *f, const void *src, int n);

// Readers: 0 or an error number; the position moves past what was read.
// A number of a data file is converted by the caller; `want` is the
// target's kind for serial and work files (their bytes carry no type).
int io_read_number(IoFile *f, int want, IoNumber *out);
int io_read_string(IoFile *f, IoString *s);
// Writers: 0 or an error number.
int io_write_number(IoFile *f, const IoNumber *n);
int io_write_string(IoFile *f, const char *s, int32_t n);

// After the items: the position normalised and records in use raised
// (the position rules of the statements).
void io_save(IoFile *f);
// PRINT #'s closing mark at the current position without moving it: the
// end-of-file word after END, else the end-of-record word where the record
// is not full (`had_items` false: always, at an offset below the record
// length).  Work files: records in use after END.  0 or 64/90.
int io_print_marks(IoFile *f, bool end, bool had_items);

// TYP (skip_marks for TYP(n)) and SLEN of the next item, without moving
// past it; TYP(n) moves past end-of-record marks.  Results as the functions
// report them; 0 or an error number (59 at the end of a file is a result,
// not an error).
int io_typ(IoFile *f, bool skip_marks, int *result);
int io_slen(IoFile *f, int *result);

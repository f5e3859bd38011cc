// Program files: the reader and writer of stored programs in the classic
// word format and the tagged format ("ZD.PROG"), secured programs with an
// MD5 password digest, and the file form of numeric constants.
//
// Classic format (16-bit big-endian words): the program size S in words
// (word 0, 1..32767), or 0 followed by S as a 32-bit number; then per
// segment T, C, N (T = C + N + 3), C code words and N symbol-table words.
// A negative first word marks a binary prefix of another system; the real
// header follows at a 128-word boundary.
//
// Tagged format: "ZD.PROG", 0x00, 0x0D, 0x0A, then tag records of a 6-byte
// header {u8 code, u8 flags, u32 size} and `size` bytes (big-endian):
//   1 file header (byte order, character set, program bytes), 4 revision,
//   3 scramble value and password digest, 2 end of header; per segment
//   5 (segment bytes), 7 (its character set), 8 code, 9 symbols, 6 end.
// Unknown tags are skipped when bit 0 of their flags is set.
//
// The reader treats every file as outside input: each header, tag and
// segment is checked before it is used, and a damaged file is refused with
// an error record (code 999) without reading outside the file's bytes.
// Every line is walked as the lister walks it (the keyword indexes must be
// built): each symbol id must name an entry of the segment's own table, and
// the words must follow the statement's layout.
//
// The reader appends the segments it reads to the segment list attached at
// the time (program.h); the writer stores every segment of that list, root
// first.  Neither opens or closes the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/errnum.h"
#include "parser/src/program.h"

// Error codes of the error record: interpreter error numbers.
enum : int {
  PF_OK = 0,
  PF_MEMORY = E_MEMORY,
  PF_EMPTY = E_NOTHING_TO_STORE,
  PF_NOT_AUTHORIZED = E_NOT_AUTHORIZED,
  PF_WRITE_FAILED = E_MASS_STORAGE,
  PF_READ_FAILED = E_MASS_STORAGE,
  PF_FORMAT = E_INCOMPATIBLE_FILE,
};

// Formats.
enum : int { PF_CLASSIC = 0, PF_CLASSIC32 = 1, PF_TAGGED = 2 };
// Byte orders.
enum : int { PF_LITTLE_ENDIAN = 1234, PF_BIG_ENDIAN = 4321 };

// Tag codes of the tagged format.
enum : uint8_t {
  PT_HEADER = 1,
  PT_END_HEADER = 2,
  PT_DIGEST = 3,
  PT_REVISION = 4,
  PT_SEGMENT = 5,
  PT_END_SEGMENT = 6,
  PT_CHARSET = 7,
  PT_CODE = 8,
  PT_SYMTAB = 9,
};
constexpr uint8_t PT_FLAG_SKIP = 0x01;  // an unknown tag with this flag is skipped

constexpr char PF_MAGIC[10] = {'Z', 'D', '.', 'P', 'R', 'O', 'G', 0x00, 0x0D, 0x0A};
// The scramble value that the writer stores in every secured file.
constexpr uint8_t PF_SCRAMBLE[2] = {0x5A, 0xC3};

struct ProgError {
  int code;           // PF_xxx, 0 when no error
  char message[96];
  const char *file;   // source file and line that recorded it
  int line;
};

struct ProgHeader {
  int format;          // PF_CLASSIC, PF_CLASSIC32, PF_TAGGED
  int byte_order;      // 1234 or 4321
  int charset;         // 0 or 1
  int secured;         // a digest is present
  uint8_t digest[16];
  uint8_t scramble[2]; // as in the file
  char revision[8];    // NUL-terminated
};

struct ProgReadContext {
  uint8_t *image;      // the file's bytes (owned)
  size_t size;         // bytes in the image
  size_t offset;       // current byte offset
  size_t end;          // end of the program data (logical size)
  size_t left;         // logical bytes left to read
  ProgError error;
  ProgHeader header;
  size_t data_start;   // first byte of the program data
  size_t data_words;   // program size in words
  int password_ok;
  int segments_read;   // segments read or skipped so far
};

// Largest program file the reader takes in (bytes).
constexpr size_t PF_MAX_FILE = 64u << 20;

// Reads the whole file (a descriptor, read from byte 0 through
// platform/fs.h) and identifies its format and header.  Returns 0, 1
// (accepted with a recorded warning: binary prefix or surplus bytes) or -1
// (a file that cannot be read: code 90).
int zd__prog_open_read(int fd, ProgReadContext *ctx);
// The same on bytes in memory (copied).
int zd__prog_open_memory(const void *data, size_t size, ProgReadContext *ctx);
// Frees the image; the context may be opened again.
void zd__prog_close_read(ProgReadContext *ctx);

const ProgHeader *zd__prog_header(const ProgReadContext *ctx);
const ProgError *zd__prog_error(const ProgReadContext *ctx);

// 1 accepted, 0 refused.  A file without digest accepts anything; a secured
// file only an equal digest, which marks the password as accepted.
int zd__prog_check_password(ProgReadContext *ctx, const uint8_t *digest);

// MD5 (RFC 1321) of the password bytes.
void zd__prog_password_digest(const char *text, size_t length, uint8_t digest[16]);

// Reads the next segment and appends it to the segment list, or passes over
// it with `skip`.  0 or -1.  Callers read while ctx->left is not zero.
int zd__prog_read_segment(ProgReadContext *ctx, int skip);

struct ProgStoreOptions {
  int format;           // PF_CLASSIC (default), PF_CLASSIC32, PF_TAGGED
  int format_explicit;  // the format was asked for (no silent widening)
  int byte_order;       // default 4321
  int charset;          // default 0
  int has_digest;
  uint8_t digest[16];
  char revision[8];     // at most 7 characters, empty for none
};

struct ProgStoreContext {
  ProgStoreOptions options;
  size_t program_bytes;  // bytes after the header
  size_t header_bytes;
  size_t file_bytes;
  ProgError error;
};

void zd__prog_init_options(ProgStoreOptions *options);
void zd__prog_set_digest(ProgStoreOptions *options, const uint8_t *digest);
void zd__prog_set_revision(ProgStoreOptions *options, const char *text);

// Checks the program of the attached segment list against the options and
// computes the file size.  0 or -1.
int zd__prog_init_store(ProgStoreContext *ctx, const ProgStoreOptions *options);
// Builds the whole file in memory and writes it to the descriptor from
// byte 0.  0 or -1 (code 2 or 90, errno kept from the failed write).
int zd__prog_write(ProgStoreContext *ctx, int fd);
// Builds the whole file into a new malloc-allocated image (for tests and the
// writer itself).  Null on failure (error recorded).
uint8_t *zd__prog_build(ProgStoreContext *ctx, size_t *size);

// The file form of a numeric constant: four BCD words from the 8-byte
// stored form held in memory, and back.  `info` receives the display hints
// (kind 0 and length 6 kept).  The reader returns 0, or -1 for a digit
// nibble above 9.
void pf_number_to_bcd(const uint16_t stored[4], uint16_t bcd[4], uint16_t *info);
int pf_bcd_to_number(const uint16_t bcd[4], uint16_t stored[4]);

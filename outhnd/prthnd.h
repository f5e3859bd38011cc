// Printer handler: formats every output request whose target is not the
// screen into one 1024-byte buffer (columns, width, zones, SPA, TAB, line
// ends, underline and character-set control) and writes it to the device
// behind the select code's printer status row: a pipe to a command, a file,
// a data file used as spool file, a standard stream, or a print queue.
//
// Rows are created and released by the printer statements; this module
// defines the rows and writes to them.
#pragma once

#include <cstdint>

#include "platform/fd.h"

constexpr int MAX_PSTATUS = 3;  // general rows; one more fixed row serves select code 9
constexpr int PBUF_SIZE = 1024;

// Device kinds of a row.
enum PstatusKind : int32_t {
  PK_STREAM = -1,     // standard stream or null device: never closed
  PK_PIPEOUT = 0,     // pipe to a command
  PK_FILEOUT = 1,     // plain file
  PK_SPOOLFILE = 2,   // data file used as spool file
  PK_PORTOUT = 3,     // port
  PK_SPOOLER = 4,     // print queue (sysprt_*)
};

constexpr int32_t CHARSET_NORMAL = 0x94;
constexpr int32_t CHARSET_ALTERNATE = 0x93;

struct pstatus_row {
  int32_t selcd;
  int32_t in_use;       // device assignments referring to the row; 0 = free
  int32_t kind;         // PstatusKind
  int32_t reserved;
  int32_t transparent;  // bytes 0x80 and above are written unchanged
  int32_t underline;    // printer-side underline state
  int32_t charset;      // 0x94 normal, 0x93 alternate, 0 other
  void *handle;         // FILE * for standard streams and pipes; the job for PK_SPOOLER
  plat::Fd file;        // the file or device of PK_FILEOUT and PK_SPOOLFILE rows (platform/fs.h)
  int32_t width;        // columns, -1 unlimited
  int32_t margin;       // left margin in columns
  int64_t column;       // current column, from 0 (a line may pass 2^31 bytes)
  int32_t reset;        // reset column, underline and charset before the next output
  int32_t stream_mode;  // handle's descriptor: 0 not looked at yet, 1 a regular file, 2 anything else
};

// Set when the locale's encoding is UTF-8: text for the device words
// STDOUT, STDERR, TTY and CONSOLE is then encoded to it (unless the printer
// is TRANSPARENT); every other device keeps the bytes.
extern bool prt_locale_utf8;

// pstatus[0 .. MAX_PSTATUS-1] are the general rows, pstatus[MAX_PSTATUS]
// the fixed row of select code 9.
extern pstatus_row pstatus[MAX_PSTATUS + 1];
inline pstatus_row &pstatus_null_row() { return pstatus[MAX_PSTATUS]; }

// The row of a select code: the fixed row for 9, else the in-use row with
// that code, else null.
pstatus_row *pstatus_find(int32_t select_code);

constexpr int32_t PRT_FLUSH = -1;  // flag: write out the buffer and the stream
constexpr int32_t PRT_INIT = -2;   // flag: initialise the row (first assignment)

// One request (flag: the front end's display flag), a flush or an
// initialisation.  Returns 0 or an error number: 133 a write to a pipe,
// file, stream or print queue failed, or select code 10 was written; 143 a
// write to a spool file or a stream flush failed.
int prthnd_out(const char *text, int32_t length, int32_t select_code, int32_t control, int32_t fit,
               int32_t flag);
// Text and then a line end, as the two requests prthnd_out(text, OUT_NOEOL)
// and prthnd_out(no text, OUT_EOL) write them, in one where the row allows.
int prthnd_line(const char *text, int32_t length, int32_t select_code, int32_t flag);

// Clears the handler's buffer state (nothing buffered, buffered device 9).
void prthnd_reset();

// Print queue device (CUPS): one raw job from open to close.  Each returns 0
// or an error number and reports failures in a message line.
int sysprt_open(const char *printer_name, void **out_handle);
int sysprt_close(void *handle);
int sysprt_write(const void *bytes, int32_t count, void *handle);

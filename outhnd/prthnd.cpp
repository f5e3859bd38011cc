#include "outhnd/prthnd.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <ctime>
#include <climits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errnum.h"
#include "outhnd/outfe.h"
#include "base/charset.h"
#include "platform/fs.h"
#include "platform/termsig.h"

pstatus_row pstatus[MAX_PSTATUS + 1];
bool prt_locale_utf8 = false;

namespace {

constexpr int32_t TAB_LINE = 264;  // line length for TAB folding on unlimited rows

// Handler state.  A failed write sets `failed`; every later step of the same
// request is skipped and the error becomes the request's result.
struct PrtState {
  unsigned char buf[PBUF_SIZE];
  int fill = 0;
  int32_t pbufdev = SC_NULL;          // select code whose bytes are in the buffer
  pstatus_row *pbufps = nullptr;      // its row
  bool newline_written = false;
  int32_t pending_blanks = 0;
  int32_t text_length = 0;
  int failed = 0;
};
PrtState g;

// Writes all bytes to the stream's descriptor.  SIGPIPE is held back during
// the write so that a pipe whose reader has gone reports EPIPE instead of
// ending the process; a SIGPIPE raised here is taken off again.  A regular
// file neither blocks nor raises SIGPIPE: its bytes go out in plain writes,
// without the wait and the signal mask (*mode caches what the descriptor
// is, looked at once per assignment).
bool write_stream(std::FILE *stream, int32_t *mode, const unsigned char *data, int n) {
  if (!stream) return false;
  // The streams are written only: one without bytes of its own waiting
  // has nothing to flush.
  if (__fpending(stream) != 0 && std::fflush(stream) != 0) return false;
  int fd = fileno(stream);
  if (*mode == 0) {
    struct stat st;
    *mode = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 2;
  }
  if (*mode == 1) return fs::append_all(fd, data, static_cast<size_t>(n)) == 0;
  static const sigset_t pipe_set = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
  }();
  sigset_t old_set;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  bool ok = true, broken = false;
  while (n > 0) {
    // A reader that does not read holds the write up only until a
    // terminating signal arrives (termsig.h): wait for room, then write no
    // more than a pipe takes at once without blocking.  The descriptor may
    // be shared (standard output), so it stays in blocking mode.
    if (termsig::wait_fd(fd, POLLOUT, -1) < 0) {
      ok = false;
      break;
    }
    ssize_t w = ::write(fd, data, static_cast<size_t>(n < PIPE_BUF ? n : PIPE_BUF));
    if (w < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      ok = false;
      break;
    }
    data += w;
    n -= static_cast<int>(w);
  }
  if (broken && !sigismember(&old_set, SIGPIPE)) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return ok;
}

// Writes all bytes to a file or device row's descriptor.
bool write_file(const plat::Fd &file, const unsigned char *data, int n) {
  return file && fs::append_all(file.get(), data, static_cast<size_t>(n)) == 0;
}

// Writes the buffer to the device of pbufdev.  The fill pointer is reset
// before the write, so after a failure the buffer is empty.
void flush_buffer() {
  int n = g.fill;
  g.fill = 0;
  if (g.failed || n == 0 || g.pbufdev == SC_NULL) return;
  if (g.pbufdev == SC_RESERVED) {
    g.failed = E_PRINTER_BROKEN;
    return;
  }
  pstatus_row *row = g.pbufps;
  if (!row) return;
  switch (row->kind) {
    case PK_SPOOLFILE:
      if (!write_file(row->file, g.buf, n)) g.failed = E_SPOOL_OVERFLOW;
      break;
    case PK_FILEOUT:
      if (!(row->file ? write_file(row->file, g.buf, n)
                      : write_stream(static_cast<std::FILE *>(row->handle), &row->stream_mode, g.buf, n)))
        g.failed = E_PRINTER_BROKEN;
      break;
    case PK_SPOOLER:
      if (int rc = sysprt_write(g.buf, n, row->handle); rc != 0) g.failed = rc;
      break;
    default:
      if (!write_stream(static_cast<std::FILE *>(row->handle), &row->stream_mode, g.buf, n)) g.failed = E_PRINTER_BROKEN;
      break;
  }
}

inline void raw_byte(unsigned char c) {
  if (g.failed) return;
  if (g.fill >= PBUF_SIZE) flush_buffer();
  if (g.failed) return;
  g.buf[g.fill++] = c;
}

void raw_bytes(const char *s, int n) {
  for (int i = 0; i < n; ++i) raw_byte(static_cast<unsigned char>(s[i]));
}

// n copies of c, a buffer at a time.
void raw_fill(unsigned char c, int64_t n) {
  while (n > 0 && !g.failed) {
    if (g.fill >= PBUF_SIZE) flush_buffer();
    if (g.failed) return;
    int chunk = PBUF_SIZE - g.fill;
    if (chunk > n) chunk = int(n);
    std::memset(g.buf + g.fill, c, size_t(chunk));
    g.fill += chunk;
    n -= chunk;
  }
}

// n bytes as raw_byte takes them one by one; the count of those taken: all
// n, or after a failed write the bytes placed and the one that failed.
int raw_copy(const char *s, int n) {
  int done = 0;
  while (done < n) {
    if (g.failed) return done;
    if (g.fill >= PBUF_SIZE) flush_buffer();
    if (g.failed) return done + 1;
    int chunk = PBUF_SIZE - g.fill;
    if (chunk > n - done) chunk = n - done;
    std::memcpy(g.buf + g.fill, s + done, size_t(chunk));
    g.fill += chunk;
    done += chunk;
  }
  return done;
}

void printable(pstatus_row *row, unsigned char c);

// How many of the n bytes at s, from the first, are plain characters
// (blank to tilde) that printable writes as they are without a line end or
// a margin before them: printable's work for each is then the byte and a
// column.
int32_t plain_run(const pstatus_row *row, const char *s, int32_t n) {
  if (row->column == 0 && row->margin > 0) return 0;
  if (row->width != -1 && n > row->width - row->column) n = row->width - row->column;
  int32_t k = 0;
  // Eight at a time while none is below blank, DEL or of the upper half.
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  for (uint64_t w; k + 8 <= n; k += 8) {
    std::memcpy(&w, s + k, 8);
    if ((w & highs) || (((w - 32 * ones) & ~w) & highs) || ((w + ones) & highs)) break;
  }
  while (k < n && static_cast<unsigned char>(s[k]) >= 32 && static_cast<unsigned char>(s[k]) < 127) ++k;
  return k;
}

void line_end(pstatus_row *row) {
  raw_byte('\r');
  g.newline_written = true;
  row->column = 0;
  raw_byte('\n');
  out_line_ended(row->selcd);
}

// Whether the row's device shows text to a person in the locale's encoding
// (standard output and error, the terminal, the console): characters of
// the upper half are then written in UTF-8 under a UTF-8 locale.  Files,
// spool files, pipes and print queues take the bytes as they are.
bool encodes_text(const pstatus_row *row) {
  return prt_locale_utf8 && !row->transparent && row->selcd >= SC_CONSOLE && row->selcd <= SC_STDOUT;
}

// One character of the upper half in UTF-8; one without a character of
// its own is written as a blank.
void utf8_char(unsigned char c) {
  unsigned u = zd__tavek8_unicode(c);
  if (u == 0) u = ' ';
  if (u < 0x80) {
    raw_byte(static_cast<unsigned char>(u));
  } else if (u < 0x800) {
    raw_byte(static_cast<unsigned char>(0xC0 | (u >> 6)));
    raw_byte(static_cast<unsigned char>(0x80 | (u & 0x3F)));
  } else {
    raw_byte(static_cast<unsigned char>(0xE0 | (u >> 12)));
    raw_byte(static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
    raw_byte(static_cast<unsigned char>(0x80 | (u & 0x3F)));
  }
}

void printable(pstatus_row *row, unsigned char c) {
  if (row->width != -1 && row->column >= row->width) line_end(row);
  if (row->column == 0) {
    for (int32_t i = 0; i < row->margin; ++i) raw_byte(' ');
    row->column = row->margin > 0 ? row->margin : 0;
  }
  if (c >= 0x80 && encodes_text(row)) utf8_char(c);
  else raw_byte(c);
  ++row->column;
}

// One byte of text by the byte rules.
void put_byte(pstatus_row *row, unsigned char c) {
  const bool spool = row->kind == PK_SPOOLFILE;
  if ((c & 0x80) && c != 0xFF && !row->transparent) {
    if (c >= 0x90 && c <= 0x9F) {
      row->charset = c;
      if (spool) raw_byte(c);
      else if (c != CHARSET_NORMAL && c != CHARSET_ALTERNATE) row->charset = 0;
    } else if (c <= 0x8F) {
      int32_t ul = (c & 0x04) != 0;
      if (spool) {
        row->underline = ul;
        raw_byte(c);
      } else if (ul != row->underline) {
        row->underline = ul;
        raw_bytes(ul ? "\x1b&dD" : "\x1b&d@", 4);
      }
    } else if (spool) {
      printable(row, c);
    } else if (row->charset == 0) {
      printable(row, ' ');
    } else if (row->charset == CHARSET_ALTERNATE) {
      raw_byte(14);
      printable(row, static_cast<unsigned char>(c & 0x7F));
      raw_byte(15);
    } else {
      printable(row, c);
    }
    return;
  }
  switch (c) {
    case 8:
      if (row->column > 0) --row->column;
      raw_byte(c);
      break;
    case 10:
      g.newline_written = true;
      raw_byte(c);
      out_line_ended(row->selcd);
      break;
    case 12:
      g.newline_written = true;
      raw_byte(c);
      break;
    case 13:
      g.newline_written = true;
      raw_byte(c);
      row->column = 0;
      break;
    default:
      if (c >= 32 && c != 127) printable(row, c);
      else raw_byte(c);
      break;
  }
}

// n blanks by the byte rules: on a line without a width limit only the
// first can start a line (the margin), so the rest go in one run.
void blanks(pstatus_row *row, int64_t n) {
  if (n <= 0 || g.failed) return;
  if (row->width != -1) {
    for (int64_t i = 0; i < n && !g.failed; ++i) printable(row, ' ');
    return;
  }
  printable(row, ' ');
  raw_fill(' ', n - 1);
  row->column += n - 1;
}

void do_zone(pstatus_row *row, bool wrote_text) {
  int32_t pad = OUT_ZONE_WIDTH - int32_t(row->column % OUT_ZONE_WIDTH);
  if (wrote_text && pad == OUT_ZONE_WIDTH) return;
  if (row->width != -1 && row->width - row->column < pad) {
    line_end(row);
    return;
  }
  blanks(row, pad);
}

void do_spa(pstatus_row *row) {
  int64_t n = g.pending_blanks;
  if (row->width != -1 && n > row->width - row->column) n = row->width - row->column;
  blanks(row, n);
}

void do_tab(pstatus_row *row) {
  int32_t n = g.pending_blanks;
  if (n <= 0) return;
  int32_t len = row->width == -1 ? TAB_LINE : row->width;
  if (len > 0)
    while (n > len) n -= len;
  if (row->column >= n) line_end(row);
  // Up to column n - 1 (the margin counts when the line starts here).
  while (row->column < n - 1 && !g.failed) {
    if (row->column == 0 || row->width != -1) printable(row, ' ');
    else blanks(row, n - 1 - row->column);
  }
}

int finish() {
  int rc = g.failed;
  g.failed = 0;
  return rc;
}

// Flush request: the buffer, then the stream of the select code's row.
int flush_request(int32_t select_code) {
  flush_buffer();
  g.pbufdev = SC_NULL;
  g.pbufps = &pstatus_null_row();
  if (!g.failed && select_code != SC_NULL && select_code != SC_RESERVED) {
    pstatus_row *row = pstatus_find(select_code);
    if (row && row->kind != PK_SPOOLER && row->handle &&
        std::fflush(static_cast<std::FILE *>(row->handle)) != 0)
      g.failed = E_SPOOL_OVERFLOW;
  }
  return finish();
}

}  // namespace

pstatus_row *pstatus_find(int32_t select_code) {
  if (select_code == SC_NULL) return &pstatus_null_row();
  for (int i = 0; i < MAX_PSTATUS; ++i)
    if (pstatus[i].in_use > 0 && pstatus[i].selcd == select_code) return &pstatus[i];
  return nullptr;
}

void prthnd_reset() {
  g.fill = 0;
  g.pbufdev = SC_NULL;
  g.pbufps = &pstatus_null_row();
  g.newline_written = false;
  g.pending_blanks = 0;
  g.failed = 0;
}

namespace {

// Whether each request to the row goes out to its device at once.
bool writes_each_request(const pstatus_row *row, int32_t select_code) {
  return row->kind == PK_PORTOUT || select_code == SC_TTY || select_code == SC_CONSOLE;
}

// One request to an assigned row.  With `then_line` the text is followed
// by a line end as a second request (OUT_EOL, no text) would write it: not
// after a failed text, and with the buffer written out first when the
// text itself ended a line.
int request(pstatus_row *row, const char *text, int32_t length, int32_t select_code, int32_t control,
            int32_t fit, int32_t flag, bool then_line);

}  // namespace

int prthnd_out(const char *text, int32_t length, int32_t select_code, int32_t control, int32_t fit,
               int32_t flag) {
  g.failed = 0;
  if (flag == PRT_FLUSH) return flush_request(select_code);

  pstatus_row *row = pstatus_find(select_code);
  if (!row) {
    // Output to select code 10 or to a row that is not assigned: nothing
    // can take it.
    assert(select_code == SC_RESERVED && "printer row not assigned");
    return E_PRINTER_BROKEN;
  }
  return request(row, text, length, select_code, control, fit, flag, false);
}

int prthnd_line(const char *text, int32_t length, int32_t select_code, int32_t flag) {
  g.failed = 0;
  pstatus_row *row = pstatus_find(select_code);
  if (!row || writes_each_request(row, select_code)) {
    if (int rc = prthnd_out(text, length, select_code, OUT_NOEOL, 0, flag)) return rc;
    return prthnd_out(nullptr, 0, select_code, OUT_EOL, 0, flag);
  }
  return request(row, text, length, select_code, OUT_EOL, 0, flag, true);
}

namespace {

int request(pstatus_row *row, const char *text, int32_t length, int32_t select_code, int32_t control,
            int32_t fit, int32_t flag, bool then_line) {
  if (select_code != g.pbufdev) {
    flush_buffer();
    g.pbufdev = select_code;
    g.pbufps = row;
  }
  if (flag == PRT_INIT || row->reset) {
    flush_buffer();
    row->underline = 0;
    row->charset = CHARSET_NORMAL;
    row->column = 0;
    row->reset = 0;
    if (flag == PRT_INIT) return finish();
  }

  g.newline_written = false;
  g.text_length = length;
  g.pending_blanks = 0;
  if (control == OUT_TAB || control == OUT_SPA) {
    g.pending_blanks = length;
    g.text_length = 0;
  }
  const int32_t n = g.text_length;
  if (fit && row->width != -1 && row->column + n > row->width) line_end(row);
  for (int32_t i = 0; i < n && !g.failed;) {
    if (const int32_t k = plain_run(row, text + i, n - i); k > 0) {
      const int32_t taken = raw_copy(text + i, k);
      row->column += taken;
      i += taken;
      continue;
    }
    put_byte(row, static_cast<unsigned char>(text[i++]));
  }
  if (then_line) {
    if (g.failed) return finish();
    if (g.newline_written) flush_buffer();
    g.newline_written = false;
  }

  switch (control) {
    case OUT_EOL: line_end(row); break;
    case OUT_ZONE: do_zone(row, n > 0); break;
    case OUT_SPA: do_spa(row); break;
    case OUT_CR: put_byte(row, '\r'); break;
    case OUT_LF: put_byte(row, '\n'); break;
    case OUT_PAGE: put_byte(row, 12); break;
    case OUT_TAB: do_tab(row); break;
    default: break;
  }
  if (g.newline_written) flush_buffer();

  if (control != OUT_NOEOL) {
    if (row->charset != CHARSET_NORMAL) put_byte(row, CHARSET_NORMAL);
    if (row->underline) put_byte(row, 0x80);
  }
  if (writes_each_request(row, select_code)) {
    flush_buffer();
    if (!g.failed && row->handle && std::fflush(static_cast<std::FILE *>(row->handle)) != 0)
      g.failed = E_PRINTER_BROKEN;
  }
  return finish();
}

}  // namespace

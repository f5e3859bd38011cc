// Items of data, serial and work files and the position engine (dataio.h).
#include "kernel/src/dataio.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/src/files.h"
#include "math/src/mathlayer.h"
#include "platform/fs.h"

namespace {

constexpr int32_t RECORD_LIMIT = 999999;  // the header's field width

int write_error(int e) { return (e == ENOSPC || e == EFBIG || e == EDQUOT) ? 64 : 90; }

// ---- stored decimals --------------------------------------------------------------

// The n digits of d (padded with zeros), its exponent e (value d1.d2.. * 10^e)
// and its sign.
void digits_of(const DECNUM *d, int n, char *out, int *e, int *neg) {
  // math_digits may return fewer than n digits. Copying stops at the first character that is not a
  // digit and the rest is filled with '0', so a lone "5" with n = 6 becomes "500000".
  int decpt = 0;
  const char *t = math_digits(d, n, &decpt, neg);
  int k = 0;
  for (; k < n && t[k] >= '0' && t[k] <= '9'; ++k) out[k] = t[k];
  for (; k < n; ++k) out[k] = '0';
  *e = decpt - 1;
}

// Two digits go into each byte, the first in the high nibble: '1','5' gives 0x15. n must be even,
// because each step reads digits[i + 1].
void pack_bcd(const char *digits, int n, uint8_t *out) {
  for (int i = 0; i < n; i += 2) out[i / 2] = uint8_t((digits[i] - '0') << 4 | (digits[i + 1] - '0'));
}

// The decimal of BCD bytes with exponent e (value +-d1.d2.. * 10^e): 0, 32
// for a nibble above 9, or the conversion's error.
int from_bcd(const uint8_t *bcd, int nbytes, int e, bool neg, DECNUM *d) {
  char text[48];
  int k = 0;
  bool zero = true;
  text[k++] = neg ? '-' : ' ';
  text[k++] = '0';
  text[k++] = '.';
  for (int i = 0; i < nbytes; ++i) {
    int hi = bcd[i] >> 4, lo = bcd[i] & 15;
    if (hi > 9 || lo > 9) return 32;
    if (hi || lo) zero = false;
    text[k++] = char('0' + hi);
    text[k++] = char('0' + lo);
  }
  // An all-zero mantissa is zero whatever the exponent and sign bits hold, so neither reaches the
  // conversion.
  if (zero) {
    math_zero(d);
    return 0;
  }
  // The text has the form 0.d1d2.., one place to the right of the stored d1.d2.., hence e + 1.
  // Digits 150000 with e = 2 give 0.150000E3, which is 150.
  k += std::snprintf(text + k, sizeof text - size_t(k), "E%d", e + 1);
  return math_from_str(text, k, d);
}

// ---- positions --------------------------------------------------------------------

// Moves the position by n bytes: an offset past the record length moves to
// the next record.  In record mode a read that crosses is error 60.
int advance(IoFile *f, int n, bool reading) {
  // The test is strictly greater, so a position that lands exactly on the record length stays
  // there as "end of this record"; callers that need the next record normalise it themselves. With
  // L = 256, offset 250 plus 6 stays at 256, while 250 plus 8 becomes offset 2 of the next record.
  f->wrd += n;
  while (f->wrd > f->L) {
    f->wrd -= f->L;
    if (f->rec == INT32_MAX) return 64;
    ++f->rec;
    if (reading && f->mode != IO_SEQUENTIAL) return 60;
  }
  return 0;
}

// Skips or keeps n bytes: the first `keep` go to dst.
int get_keep(IoFile *f, char *dst, int n, int keep) {
  char scratch[512];
  while (n > 0) {
    int chunk = n < int(sizeof scratch) ? n : int(sizeof scratch);
    // A chunk is read straight into dst only when all of it is kept; otherwise it goes through
    // scratch, so dst never gets more than `keep` bytes and may be null when keep is 0. For n =
    // 1000 and keep = 600, 512 bytes go directly to dst, then 488 go to scratch and 88 of them are
    // copied.
    char *to = keep >= chunk ? dst : scratch;
    int e = io_get(f, to, chunk);
    if (e) return e;
    if (to == scratch && keep > 0) std::memcpy(dst, scratch, size_t(keep));
    if (keep > 0) {
      int took = keep < chunk ? keep : chunk;
      dst += took;
      keep -= took;
    }
    n -= chunk;
  }
  return 0;
}

int get_word(IoFile *f, int *w) {
  uint8_t b[2];
  int e = io_get(f, b, 2);
  if (e) return e;
  *w = b[0] << 8 | b[1];
  return 0;
}

int put_word(IoFile *f, int w) {
  uint8_t b[2] = {uint8_t(w >> 8), uint8_t(w)};
  return io_put(f, b, 2);
}

// Fills the rest of the record with end-of-record words and moves to the
// start of the next record.
int next_record(IoFile *f) {
  static const uint8_t eor[8] = {0, 30, 0, 30, 0, 30, 0, 30};
  while (f->L - f->wrd >= 2) {
    // Rounding down to an even count keeps the marks whole words; a single odd byte left at the
    // end is zeroed below.
    int n = (f->L - f->wrd) & ~1;
    if (n > int(sizeof eor)) n = int(sizeof eor);
    int e = io_put(f, eor, n);
    if (e) return e;
  }
  if (f->wrd < f->L) {
    static const uint8_t zero = 0;
    if (int e = io_put(f, &zero, 1)) return e;
  }
  // The fill leaves wrd equal to L without changing rec, since advance moves on only past the end.
  // The step to the next record is therefore made here, once.
  if (f->rec == INT32_MAX) return 64;
  ++f->rec;
  f->wrd = 0;
  return 0;
}

// The item word of the next item of a data file, past end-of-record words
// (sequential reading; in record mode such a word is error 60).  At the end
// of the file (its end-of-file word, the end of the records in use or of its
// bytes) the position stays and the result is 59.
int item_header(IoFile *f, int *kind, unsigned *word = nullptr) {
  for (;;) {
    // Only sequential mode rolls over here. In the record modes a position at the end of the
    // record stays, and reading the word then crosses the record and gives 60.
    if (f->mode == IO_SEQUENTIAL && f->wrd >= f->L) {
      f->wrd -= f->L;
      ++f->rec;
    }
    // Taken after the rollover, so a result of 59 leaves the position at the start of the next
    // record and not at the end of the previous one.
    int32_t r0 = f->rec, w0 = f->wrd;
    if (r0 >= f->maxrec) return 59;
    int w;
    int e = get_word(f, &w);
    if (e) {
      if (e == 59) f->rec = r0, f->wrd = w0;
      return e;
    }
    int k = classify_item(unsigned(w));
    if (f->trace > 3) std::fprintf(stderr, "TYP = %04x -> %d\n", unsigned(w), k);
    // Stepping back onto the end-of-file word means that a later write at this position replaces
    // it.
    if (k == ITEM_EOF) {
      f->rec = r0;
      f->wrd = w0;
      return 59;
    }
    if (k == ITEM_EOR) {
      if (f->mode != IO_SEQUENTIAL) return 60;
      f->rec = r0 + 1;
      f->wrd = 0;
      continue;
    }
    *kind = k;
    if (word) *word = unsigned(w);
    return 0;
  }
}

// One string of up to 65535 bytes read at a time (the reader is never
// re-entered while it runs).
char string_scratch[65536];

// Bytes beyond the scratch size are counted but not stored, so the capacity check sees the true
// line length. Error 18 comes after the whole line has been consumed: the target is untouched, but
// the position is already past the line.
int read_serial_string(IoFile *f, IoString *s) {
  int32_t n = 0;
  bool any = false;
  for (;;) {
    char c;
    int e = io_get(f, &c, 1);
    if (e == 59 && any) break;  // a last line without its line feed
    if (e) return e;
    any = true;
    if (c == '\n') break;
    if (n < int32_t(sizeof string_scratch)) string_scratch[n] = c;
    ++n;
  }
  if (!s->substring && n > s->cap) return 18;
  if (n > int32_t(sizeof string_scratch)) n = int32_t(sizeof string_scratch);
  // The window is blank-filled to its full width while len reports only the bytes taken: "ab" into
  // a window of 5 stores "ab" and three blanks, with len 2.
  if (s->substring) {
    int32_t take = n < s->cap ? n : s->cap;
    std::memcpy(s->dst, string_scratch, size_t(take));
    std::memset(s->dst + take, ' ', size_t(s->cap - take));
    s->len = take;
  } else {
    std::memcpy(s->dst, string_scratch, size_t(n));
    s->len = n;
  }
  return 0;
}

// Pieces are collected in string_scratch and copied to the target only at the end, so an error
// halfway leaves the target unchanged. The length comes from a 16-bit word, at most 65535, and so
// fits the scratch buffer.
int read_data_string_item(IoFile *f, IoString *s) {
  int32_t r0 = f->rec, w0 = f->wrd;
  int kind;
  int e = item_header(f, &kind);
  if (e) return e;
  // Goes back to the position before item_header, which also undoes any end-of-record marks it
  // skipped. Errors returned without this leave the position where reading stopped.
  auto refuse = [&](int error) {
    f->rec = r0;
    f->wrd = w0;
    return error;
  };
  // A continuation piece cannot begin a string, so starting in the middle of one is 95, as opposed
  // to 65 for an item that is no string at all.
  if (kind == ITEM_MIDDLE || kind == ITEM_LAST) return refuse(95);
  if (kind != ITEM_WHOLE && kind != ITEM_FIRST) return refuse(65);
  int total;
  if ((e = get_word(f, &total))) return e;
  if (!s->substring && total > s->cap) return refuse(18);
  int32_t keep = s->substring ? (total < s->cap ? total : s->cap) : total;
  int32_t got = 0;
  if (kind == ITEM_WHOLE) {
    if ((e = get_keep(f, string_scratch, total, keep))) return e;
    // The pad byte is read and dropped so that the next item word starts at an even distance from
    // this one.
    if ((total & 1) && (e = get_keep(f, nullptr, 1, 0))) return e;
    got = keep;
  } else {
    // A first piece runs to the end of its record and must leave something for later pieces. If it
    // could hold the whole total, the item contradicts itself.
    int32_t piece = f->L - f->wrd;
    if (piece <= 0 || piece >= total) return refuse(95);
    int32_t done = 0;
    for (;;) {
      int32_t k = keep - got < piece ? keep - got : piece;
      if ((e = get_keep(f, string_scratch + got, piece, k))) return e;
      got += k;
      done += piece;
      if (s->substring && got >= keep) break;  // the window is full: the rest stays unread
      int next;
      // The file ending inside a string is a broken string, so 59 is turned into 95 here.
      if ((e = item_header(f, &next))) return e == 59 ? 95 : e;
      if (next != ITEM_MIDDLE && next != ITEM_LAST) return 95;
      int left;
      if ((e = get_word(f, &left))) return e;
      // Each continuation states how many bytes are still to come, which must agree with what has
      // been consumed. This catches a piece that belongs to another string.
      if (left != total - done) return 95;
      if (next == ITEM_LAST) {
        k = keep - got < left ? keep - got : left;
        if ((e = get_keep(f, string_scratch + got, left, k))) return e;
        if ((left & 1) && (e = get_keep(f, nullptr, 1, 0))) return e;
        got += k;
        break;
      }
      piece = f->L - f->wrd;
      if (piece <= 0 || piece >= left) return 95;
    }
  }
  if (s->substring) {
    std::memcpy(s->dst, string_scratch, size_t(got));
    std::memset(s->dst + got, ' ', size_t(s->cap - got));
  } else {
    std::memcpy(s->dst, string_scratch, size_t(got));
  }
  s->len = got;
  if (f->trace >= 3) std::fprintf(stderr, "READ: str[%d] = '%*.*s'\n", got, got, got, s->dst);
  return 0;
}

// Bytes in a data file, item word included: an INTEGER is 2 + 2, a DINTEGER 2 + 4. REAL and SHORT
// carry their exponent inside the word, so they take 8 and 4 in all.
int item_size(int type) {
  switch (type) {
    case ITEM_INTEGER: return 4;
    case ITEM_DINTEGER: return 6;
    case ITEM_REAL: return 8;
    default: return 4;
  }
}

// Room for an item of n bytes in the current record.
int make_room(IoFile *f, int n) {
  // An item longer than a whole record would not fit even after moving on, so this is checked
  // before the space left. Numbers are not split across records.
  if (f->recl < n) return 61;
  if (f->L - f->wrd >= n) return 0;
  if (f->mode != IO_SEQUENTIAL) return 60;
  return next_record(f);
}

}  // namespace

// ---- items ------------------------------------------------------------------------

int classify_item(unsigned word) {
  unsigned x = word & 0xFF;
  // The mask drops bit 0, the sign of a REAL, and bits 6 and 7, the low bits of its exponent. A
  // REAL with exponent 2 has the low byte 0x9A, which masks to 0x1A and is still recognised.
  switch (x & 0x3E) {
    case 10: return ITEM_INTEGER;
    case 42: return ITEM_DINTEGER;
    case 26: return ITEM_REAL;
    case 60: return ITEM_WHOLE;
    case 28: return ITEM_FIRST;
    case 12: return ITEM_MIDDLE;
    case 44: return ITEM_LAST;
    case 30: return ITEM_EOR;
    case 62: return ITEM_EOF;
    // The low byte of a SHORT is a BCD pair, so its low nibble is 0 to 9 and the masked value at
    // most 8. The kinds above all have a low nibble of 10 or more, so the two cannot collide.
    default: return (x & 0x0E) <= 8 ? ITEM_SHORT : ITEM_UNKNOWN;
  }
}

int real_to_stored(const DECNUM *d, uint8_t out[8]) {
  std::memset(out, 0, 8);
  // Null is stored as zero too: the plain REAL word with exponent 0 and no digits.
  if (dec_is_zero(d) || dec_is_null(d)) {
    out[1] = 0x1A;
    return 0;
  }
  char digits[12];
  int e, neg;
  digits_of(d, 12, digits, &e, &neg);
  // For -150 the digits are 150000000000, e = 2 and neg is set, so the word is 0x80 | 0x1A | 1 =
  // 0x009B and the first digit byte is 0x15. A negative exponent is kept in its low ten bits: -1
  // becomes 0x3FF.
  unsigned word = (unsigned(e) & 0x3FF) << 6 | 0x1A | unsigned(neg ? 1 : 0);
  out[0] = uint8_t(word >> 8);
  out[1] = uint8_t(word);
  pack_bcd(digits, 12, out + 2);
  return 0;
}

int short_to_stored(const DECNUM *d, uint8_t out[4]) {
  std::memset(out, 0, 4);
  // Four zero bytes are a valid SHORT zero, since a second byte of 0 classifies as ITEM_SHORT.
  if (dec_is_zero(d) || dec_is_null(d)) return 0;
  char digits[6];
  int e, neg;
  digits_of(d, 6, digits, &e, &neg);
  if (e < -64 || e > 63) return 21;
  // -150 is stored as 05 15 00 00: exponent 2 shifted left by one, with the sign in bit 0.
  out[0] = uint8_t((unsigned(e) & 0x7F) << 1 | unsigned(neg ? 1 : 0));
  pack_bcd(digits, 6, out + 1);
  return 0;
}

int stored_to_real(const uint8_t in[8], DECNUM *d) {
  unsigned word = unsigned(in[0]) << 8 | in[1];
  int e = int(word >> 6);
  // Extends the sign of the 10-bit exponent: 0x3FF - 0x400 = -1.
  if (e & 0x200) e -= 0x400;
  return from_bcd(in + 2, 6, e, word & 1, d);
}

int stored_to_short(const uint8_t in[4], DECNUM *d) {
  int e = in[0] >> 1;
  // The same for 7 bits: 0x7F - 0x80 = -1.
  if (e & 0x40) e -= 0x80;
  return from_bcd(in + 1, 3, e, in[0] & 1, d);
}

// ---- the buffer -------------------------------------------------------------------

int buffer_flush(int fd, SlotBuffer *b) {
  // After a failure the buffer holds exactly what the file lacks (a retry
  // writes only that) and b->at is the first byte not written; after a
  // success its bytes stay as a copy of the file's.
  int32_t done = 0;
  while (b->dirty && done < b->len) {
    ssize_t w = fs::write_at(fd, b->bytes + done, size_t(b->len - done), b->at + done);
    if (w <= 0) {
      // A write that takes no bytes sets no errno, so it is reported as lack of space, which gives
      // 64.
      int e = w == 0 ? ENOSPC : errno;
      std::memmove(b->bytes, b->bytes + done, size_t(b->len - done));
      b->at += done;
      b->len -= done;
      return write_error(e);
    }
    done += int32_t(w);
  }
  b->dirty = 0;
  return 0;
}

void buffer_forget(SlotBuffer *b) {
  if (!b->dirty) b->len = 0;
}

int64_t buffer_read(int fd, SlotBuffer *b, void *dst, int64_t n, int64_t at, int *error) {
  // A request is served from memory only when it lies wholly inside the buffer; dirty bytes count
  // as well, so unwritten data is visible to readers.
  auto inside = [&] { return b->len > 0 && at >= b->at && at + n <= b->at + b->len; };
  if (inside()) {
    std::memcpy(dst, b->bytes + (at - b->at), size_t(n));
    return n;
  }
  // The refill below reuses the buffer and the request may overlap unwritten bytes, so these must
  // reach the file first.
  if (b->dirty) {
    if (int e = buffer_flush(fd, b)) {
      *error = e;
      return -1;
    }
  }
  b->len = 0;
  if (n >= SLOT_BUFFER_SIZE) {
    ssize_t got = fs::read_full_at(fd, dst, size_t(n), at);
    if (got < 0) *error = 90;
    return got;
  }
  // Reads a full buffer ahead even for a small request. With 100 bytes in the file, a 2-byte read
  // at 32 brings in 68, and the read at 34 then needs no file access.
  ssize_t got = fs::read_full_at(fd, b->bytes, SLOT_BUFFER_SIZE, at);
  if (got < 0) {
    *error = 90;
    return -1;
  }
  b->at = at;
  b->len = int32_t(got);
  int64_t take = got < n ? got : n;
  std::memcpy(dst, b->bytes, size_t(take));
  return take;
}

int buffer_write(int fd, SlotBuffer *b, const void *src, int64_t n, int64_t at) {
  // Merges a write that overlaps or directly follows the dirty bytes, never one that would leave a
  // gap. With 10 bytes held from offset 100, 4 bytes at 110 raise len to 14, while 4 bytes at 104
  // leave it at 10.
  if (b->dirty && at >= b->at && at <= b->at + b->len && at + n <= b->at + SLOT_BUFFER_SIZE) {
    std::memcpy(b->bytes + (at - b->at), src, size_t(n));
    if (at + n - b->at > b->len) b->len = int32_t(at + n - b->at);
    return 0;
  }
  if (int e = buffer_flush(fd, b)) return e;
  // Cleared even though the flush succeeded: the direct write of a large block bypasses the
  // buffer, and a kept copy could then differ from the file.
  b->len = 0;
  if (n >= SLOT_BUFFER_SIZE) return fs::write_all_at(fd, src, size_t(n), at) != 0 ? write_error(errno) : 0;
  b->at = at;
  b->len = int32_t(n);
  b->dirty = 1;
  std::memcpy(b->bytes, src, size_t(n));
  return 0;
}

// ---- positions --------------------------------------------------------------------

void io_setup(IoFile *f, int kind, int32_t recl, int64_t work_base) {
  // Sets only the geometry and the mode; rec, wrd, maxrec and the buffer must be filled in by the
  // caller.
  f->kind = kind;
  f->mode = IO_SEQUENTIAL;
  switch (kind) {
    case IO_DATA:
      f->recl = recl;
      f->L = recl;
      f->base = 32;
      break;
    case IO_SERIAL:
      f->recl = 0;
      f->L = 256;
      f->base = 0;
      break;
    default:
      f->recl = recl;
      f->L = recl;
      f->base = work_base;
      break;
  }
}

int io_position(IoFile *f, int64_t record, bool has_word, int64_t word, bool reading) {
  // Record and word numbers count from 1 here, while rec and wrd count from 0.
  int64_t r = record - 1;
  if (r < 0) return 67;
  // Records that were created but not yet used can be positioned on as well; only reading a work
  // file is limited to the records in use.
  int64_t bound = f->created > f->maxrec ? f->created : f->maxrec;
  if (f->kind == IO_WORK && reading) {
    if (r >= f->maxrec) return 60;
  } else if (r >= bound) {
    return 59;
  }
  f->rec = int32_t(r);
  f->wrd = 0;
  f->mode = IO_RECORD;
  if (has_word) {
    // The record and mode are already set at this point, so errors 67 and 19 leave the position at
    // the start of the new record.
    if (word - 1 < 0) return 67;
    int64_t w = 2 * (word - 1);
    // A word is two bytes, so word 3 is offset 4. An offset equal to the record length is accepted
    // and means the end of the record.
    if (w > f->L) return 19;
    if (f->kind != IO_WORK) f->wrd = int32_t(w);
    f->mode = IO_WORD;
  }
  return 0;
}

int io_get(IoFile *f, void *dst, int n) {
  if (f->L <= 0) return 61;
  int error = 90;
  int64_t got = buffer_read(f->fd, f->buf, dst, n, io_offset(f), &error);
  if (got < 0) return error;
  // A short read does not move the position, though dst may already hold the bytes that were
  // there.
  if (got < n) return 59;
  return advance(f, n, true);
}

int io_put(IoFile *f, const void *src, int n) {
  if (f->L <= 0) return 61;
  if (f->kind == IO_DATA) {
    // The record that will hold the last byte, checked before anything is written. With L = 256,
    // wrd = 250 and n = 10 this is (250 + 10 - 1) / 256 = 1 record further on.
    int64_t last = (int64_t(f->wrd) + n - 1) / f->L + f->rec;
    if (last >= RECORD_LIMIT) return 63;
  }
  int e = buffer_write(f->fd, f->buf, src, n, io_offset(f));
  if (e) return e;
  return advance(f, n, false);
}

// ---- readers ----------------------------------------------------------------------

int io_read_number(IoFile *f, int want, IoNumber *out) {
  uint8_t b[8];
  int e;
  if (f->kind == IO_WORK) {
    if ((e = io_get(f, b, 4))) return e;
    out->type = ITEM_DINTEGER;
    out->i = int32_t(uint32_t(get_le(b, 4)));
    if (f->trace > 3) std::fprintf(stderr, "READ: workfile = %ld\n", long(out->i));
    return 0;
  }
  if (f->kind == IO_SERIAL) {
    if (want == ITEM_INTEGER) {
      if ((e = io_get(f, b, 2))) return e;
      out->type = ITEM_INTEGER;
      out->i = int16_t(uint16_t(get_le(b, 2)));
    } else if (want == ITEM_DINTEGER) {
      if ((e = io_get(f, b, 4))) return e;
      out->type = ITEM_DINTEGER;
      out->i = int32_t(uint32_t(get_le(b, 4)));
    } else {
      if ((e = io_get(f, b, 8))) return e;
      uint64_t bits = get_le(b, 8);
      double x;
      std::memcpy(&x, &bits, sizeof x);
      out->type = ITEM_REAL;
      // Infinity and NaN have no decimal form. The eight bytes have been consumed by then.
      if (!std::isfinite(x)) return 23;
      math_from_double(x, &out->d);
    }
    return 0;
  }
  int32_t r0 = f->rec, w0 = f->wrd;
  int kind;
  unsigned word = 0;
  if ((e = item_header(f, &kind, &word))) return e;
  char text[MATH_STR_SIZE];
  switch (kind) {
    case ITEM_INTEGER:
      if ((e = io_get(f, b, 2))) return e;
      out->type = ITEM_INTEGER;
      out->i = int16_t(uint16_t(b[0] << 8 | b[1]));
      if (f->trace > 2) std::fprintf(stderr, "READ: integer = %ld\n", long(out->i));
      return 0;
    case ITEM_DINTEGER:
      if ((e = io_get(f, b, 4))) return e;
      out->type = ITEM_DINTEGER;
      out->i = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
      if (f->trace > 2) std::fprintf(stderr, "READ: dinteger = %ld\n", long(out->i));
      return 0;
    case ITEM_REAL: {
      // The item word is itself the first two bytes of the stored form, so only the six digit
      // bytes are still to be read.
      uint8_t s[8] = {uint8_t(word >> 8), uint8_t(word)};
      if ((e = io_get(f, s + 2, 6))) return e;
      out->type = ITEM_REAL;
      if ((e = stored_to_real(s, &out->d))) return e;
      if (f->trace > 2) {
        math_to_str(&out->d, 14, text);
        std::fprintf(stderr, "READ: real = %s\n", text);
      }
      return 0;
    }
    case ITEM_SHORT: {
      // Here the word holds the exponent byte and the first two digits, which leaves two bytes to
      // read.
      uint8_t s[4] = {uint8_t(word >> 8), uint8_t(word)};
      if ((e = io_get(f, s + 2, 2))) return e;
      out->type = ITEM_SHORT;
      if ((e = stored_to_short(s, &out->d))) return e;
      if (f->trace > 2) {
        math_to_str(&out->d, 14, text);
        std::fprintf(stderr, "READ: short = %s\n", text);
      }
      return 0;
    }
    // A string or unknown item is not consumed, so the caller can still read it as a string.
    default:
      f->rec = r0;
      f->wrd = w0;
      return 65;
  }
}

int io_read_string(IoFile *f, IoString *s) {
  if (f->kind == IO_WORK) return 242;
  if (f->kind == IO_SERIAL) return read_serial_string(f, s);
  return read_data_string_item(f, s);
}

// ---- writers ----------------------------------------------------------------------

int io_write_number(IoFile *f, const IoNumber *n) {
  uint8_t b[8];
  if (f->kind == IO_WORK) {
    // Work files hold record numbers, which start at 1, so zero and negative values are refused.
    if (n->i < 1) return 242;
    put_le(b, uint32_t(n->i), 4);
    return io_put(f, b, 4);
  }
  if (f->kind == IO_SERIAL) {
    switch (n->type) {
      case ITEM_INTEGER:
        put_le(b, uint16_t(n->i), 2);
        return io_put(f, b, 2);
      case ITEM_DINTEGER:
        put_le(b, uint32_t(n->i), 4);
        return io_put(f, b, 4);
      default: {
        double x = 0;
        math_to_double(&n->d, &x);
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        put_le(b, bits, 8);
        return io_put(f, b, 8);
      }
    }
  }
  int size = item_size(n->type);
  int e = 0;
  switch (n->type) {
    case ITEM_INTEGER:
      if (n->i < -32768 || n->i > 32767) return 20;
      b[0] = 0;
      b[1] = ITEM_INTEGER;
      b[2] = uint8_t(uint16_t(n->i) >> 8);
      b[3] = uint8_t(n->i);
      break;
    case ITEM_DINTEGER:
      b[0] = 0;
      b[1] = ITEM_DINTEGER;
      for (int i = 0; i < 4; ++i) b[2 + i] = uint8_t(uint32_t(n->i) >> (24 - 8 * i));
      break;
    case ITEM_REAL:
      real_to_stored(&n->d, b);
      break;
    default:
      if ((e = short_to_stored(&n->d, b))) return e;
      break;
  }
  // Comes after the conversion because it may fill up the record and move on; a value that fails
  // to convert thus leaves the file unchanged.
  if ((e = make_room(f, size))) return e;
  return io_put(f, b, size);
}

int io_write_string(IoFile *f, const char *s, int32_t n) {
  if (f->kind == IO_WORK) return 242;
  int e;
  if (f->kind == IO_SERIAL) {
    if ((e = io_put(f, s, n))) return e;
    return io_put(f, "\n", 1);
  }
  static const char pad = 0;
  // Six bytes are the word, the length and at least two characters, so a first piece is never
  // empty.
  if ((e = make_room(f, 6))) return e;
  int32_t left = f->L - f->wrd;
  // The pad byte must fit as well: a string of 5 needs 5 + 4 + 1 = 10 bytes.
  if (n + 4 + (n & 1) <= left) {
    if ((e = put_word(f, ITEM_WHOLE)) || (e = put_word(f, n)) || (e = io_put(f, s, n))) return e;
    return (n & 1) ? io_put(f, &pad, 1) : 0;
  }
  if (f->mode != IO_SEQUENTIAL) return 60;
  int32_t piece = left - 4;
  if ((e = put_word(f, ITEM_FIRST)) || (e = put_word(f, n)) || (e = io_put(f, s, piece))) return e;
  int32_t done = piece;
  // The piece has filled the record exactly, so no marks are written and this only steps to the
  // next record.
  if ((e = next_record(f))) return e;
  // With 256-byte records, 1000 bytes written from offset 0 become a first piece of 252 (total
  // 1000), middle pieces of 252 marked 748 and 496, and a last piece of 244.
  while (n - done > f->L - 4) {
    piece = f->L - 4;
    if ((e = put_word(f, ITEM_MIDDLE)) || (e = put_word(f, n - done)) || (e = io_put(f, s + done, piece))) return e;
    done += piece;
    if ((e = next_record(f))) return e;
  }
  int32_t last = n - done;
  if ((e = put_word(f, ITEM_LAST)) || (e = put_word(f, last)) || (e = io_put(f, s + done, last))) return e;
  return (last & 1) ? io_put(f, &pad, 1) : 0;
}

// ---- after the items --------------------------------------------------------------

void io_save(IoFile *f) {
  if (f->kind == IO_WORK) {
    if (f->wrd >= f->L && f->rec < INT32_MAX) ++f->rec;
    f->wrd = 0;
    if (f->rec > f->maxrec) f->maxrec = f->rec;
    return;
  }
  if (f->mode == IO_SEQUENTIAL && f->wrd >= f->L && f->rec < INT32_MAX) {
    ++f->rec;
    f->wrd = 0;
  }
  if (f->rec > f->maxrec) f->maxrec = f->rec;
  // A record that has been entered counts as in use: rec 4 with wrd 10 raises maxrec from 4 to 5,
  // while rec 4 with wrd 0 leaves it at 4, for records 0 to 3.
  if (f->rec == f->maxrec && f->wrd != 0 && f->maxrec < INT32_MAX) f->maxrec = f->rec + 1;
}

int io_print_marks(IoFile *f, bool end, bool had_items) {
  if (f->kind == IO_WORK) {
    // This assignment can also lower the count, so END cuts a work file off at the current
    // position.
    if (end) f->maxrec = f->rec + (f->wrd >= f->L ? 1 : 0);
    return 0;
  }
  if (f->kind != IO_DATA) return 0;
  int word;
  if (end) {
    word = ITEM_EOF;
  } else if (f->mode != IO_WORD && (f->wrd != 0 || !had_items) && f->wrd < f->recl && f->L - f->wrd >= 2) {
    word = ITEM_EOR;
  } else {
    return 0;
  }
  uint8_t b[2] = {0, uint8_t(word)};
  // Goes to the buffer directly instead of through io_put, so the position stays on the mark and
  // the next sequential item overwrites it.
  return buffer_write(f->fd, f->buf, b, 2, io_offset(f));
}

int io_typ(IoFile *f, bool skip_marks, int *result) {
  if (f->kind == IO_SERIAL) {
    *result = 11;
    return 0;
  }
  for (;;) {
    if (f->wrd >= f->L) {
      f->wrd -= f->L;
      ++f->rec;
    }
    if (f->rec >= f->maxrec) {
      *result = 3;
      return 0;
    }
    int32_t r0 = f->rec, w0 = f->wrd;
    int w;
    int e = get_word(f, &w);
    // The word is only looked at: the position goes back before the result is known, errors
    // included.
    f->rec = r0;
    f->wrd = w0;
    if (e == 59) {
      *result = 3;
      return 0;
    }
    if (e) return e;
    int k = classify_item(unsigned(w));
    if (f->trace > 3) std::fprintf(stderr, "TYP = %04x -> %d\n", unsigned(w), k);
    if (k == ITEM_EOR && skip_marks) {
      ++f->rec;
      f->wrd = 0;
      continue;
    }
    switch (k) {
      case ITEM_REAL: *result = 1; break;
      case ITEM_WHOLE: *result = 2; break;
      case ITEM_EOF: *result = 3; break;
      case ITEM_EOR: *result = 4; break;
      case ITEM_INTEGER: *result = 5; break;
      case ITEM_SHORT: *result = 6; break;
      case ITEM_DINTEGER: *result = 7; break;
      case ITEM_FIRST: *result = 8; break;
      case ITEM_MIDDLE: *result = 9; break;
      case ITEM_LAST: *result = 10; break;
      default: *result = 0; break;
    }
    return 0;
  }
}

int io_slen(IoFile *f, int *result) {
  *result = -1;
  if (f->kind != IO_DATA) return 0;
  // Works on a copy, so the caller's position stays as it was; the copy shares the file's buffer,
  // and the bytes read remain there for the next read.
  IoFile g = *f;
  if (g.wrd >= g.L) {
    g.wrd -= g.L;
    ++g.rec;
  }
  if (g.rec >= g.maxrec) return 0;
  int w;
  int e = get_word(&g, &w);
  if (e == 59 || e == 60) return 0;
  if (e) return e;
  int k = classify_item(unsigned(w));
  if (k != ITEM_WHOLE && k != ITEM_FIRST && k != ITEM_MIDDLE && k != ITEM_LAST) return 0;
  int n;
  // This is the total for a whole string or a first piece, but for a middle or last piece the
  // bytes still to come.
  e = get_word(&g, &n);
  if (e == 59 || e == 60) return 0;
  if (e) return e;
  *result = n;
  return 0;
}

// ---- headers ----------------------------------------------------------------------

namespace {
bool valid_field(int32_t v) { return v >= 0 && v <= DATA_FIELD_MAX; }
}  // namespace

bool format_data_header(char out[DATA_HEADER_SIZE], int32_t recl, int32_t maxrec, int32_t created) {
  std::memset(out, 0, DATA_HEADER_SIZE);
  if (!valid_field(recl) || !valid_field(maxrec) || !valid_field(created)) return false;
  char text[DATA_HEADER_SIZE + 8];
  int n = std::snprintf(text, sizeof text, "$$VR300$$\n%6ld\n%6ld\n%6ld\n", long(recl), long(maxrec), long(created));
  // The tag line takes 10 bytes and each field 7, together 31, and the last byte keeps the zero
  // from the memset. A field wider than six digits changes the count and is refused.
  if (n != DATA_HEADER_SIZE - 1) return false;
  std::memcpy(out, text, size_t(n));
  return true;
}

int parse_data_header(const char *bytes, int length, int32_t *recl, int32_t *maxrec, int32_t *created) {
  if (length < DATA_HEADER_SIZE) return 0;
  char text[DATA_HEADER_SIZE + 1];
  std::memcpy(text, bytes, DATA_HEADER_SIZE);
  text[DATA_HEADER_SIZE] = 0;
  long a = 0, b = 0, c = 0;
  int n = std::sscanf(text, "$$VR300$$\n%ld\n%ld\n%ld\n", &a, &b, &c);
  // With fewer than two numbers the outputs are left untouched, so the caller must check the
  // result before using them.
  if (n < 2) return n < 0 ? 0 : n;
  // A header with only two numbers takes the records in use as the created count. Values outside
  // the field range come back as -1 and do not lower the returned count.
  if (n == 2) c = b;
  *recl = int32_t(a < 0 || a > DATA_FIELD_MAX ? -1 : a);
  *maxrec = int32_t(b < 0 || b > DATA_FIELD_MAX ? -1 : b);
  *created = int32_t(c < 0 || c > DATA_FIELD_MAX ? -1 : c);
  return n;
}


// Serial reader of string items of data files (files.h): kept free of the
// interpreter state, so that the fuzz target can run it alone.
#include <sys/types.h>

#include <cstring>

#include "base/errnum.h"
#include "kernel/src/files.h"
#include "platform/fs.h"

namespace {

// Item words, by the bits 1-5 of their second byte.
enum : int {
  ITEM_WHOLE = 60,   // a whole string: length, bytes, a pad byte when odd
  ITEM_FIRST = 28,   // first piece: total length, the rest of the record
  ITEM_MIDDLE = 12,  // middle piece: length still to come, the rest of the record
  ITEM_LAST = 44,    // last piece: its length, bytes, a pad byte when odd
  ITEM_EOR = 30,     // end of record: the rest of the record is unused
  ITEM_EOF = 62,     // end of file
};

// The bytes of a numeric item after its item word (0: not a number).
int number_item_rest(int kind) {
  switch (kind) {
    case 10: return 2;  // INTEGER
    case 42: return 4;  // DINTEGER
    case 26: return 6;  // REAL
    default: return (kind & 0x0E) <= 8 ? 2 : 0;  // SHORT: its first two bytes were the word
  }
}

// Serial reading of a data file's records; every failure is an error
// number, or SHORT_READ when the file ends inside an item.
constexpr int SHORT_READ = -1;
constexpr int READ_FAILED = E_MASS_STORAGE;

struct ItemReader {
  int fd;
  int32_t maxrec, recl, rec, wrd;
  int64_t at = 0;  // file offset of the next byte
  // Bytes read ahead: the file's bytes [ahead_at, ahead_at + ahead_len).
  char ahead[512];
  int64_t ahead_at = 0;
  int ahead_len = 0;

  int seek() {
    at = int64_t(DATA_HEADER_SIZE) + int64_t(rec) * recl + wrd;
    return 0;
  }

  // n bytes into `dst` (n may be 0); bytes from `keep` on are dropped.
  int bytes(char *dst, int n, int keep) {
    while (n > 0) {
      if (at < ahead_at || at >= ahead_at + ahead_len) {
        ssize_t got = fs::read_at(fd, ahead, sizeof ahead, at);
        if (got < 0) return READ_FAILED;
        if (got == 0) return SHORT_READ;
        ahead_at = at;
        ahead_len = int(got);
      }
      int avail = int(ahead_at + ahead_len - at);
      int chunk = n < avail ? n : avail;
      if (keep > 0) {
        int copy = chunk < keep ? chunk : keep;
        std::memcpy(dst, ahead + (at - ahead_at), size_t(copy));
        dst += copy;
        keep -= copy;
      }
      at += chunk;
      n -= chunk;
      wrd += chunk;
    }
    while (wrd > recl) {
      wrd -= recl;
      ++rec;
    }
    return 0;
  }

  int word(int *w) {
    unsigned char b[2];
    int e = bytes(reinterpret_cast<char *>(b), 2, 2);
    if (e) return e;
    *w = b[0] << 8 | b[1];
    return 0;
  }

  // The next item word that is not an end-of-record word.  At the end-of-
  // file word, or where no record in use is left, the position stays.
  int header(int *kind) {
    for (;;) {
      if (wrd >= recl) {
        wrd -= recl;
        ++rec;
      }
      if (rec >= maxrec) return E_END_OF_FILE;
      int32_t r0 = rec, w0 = wrd;
      int w;
      if (int e = word(&w)) return e == READ_FAILED ? e : SHORT_READ;
      int x = w & 0x3E;
      if (x == ITEM_EOR) {
        rec = r0 + 1;
        wrd = 0;
        if (seek()) return E_END_OF_FILE;
        continue;
      }
      if (x == ITEM_EOF) {
        rec = r0;
        wrd = w0;
        seek();
        return E_END_OF_FILE;
      }
      *kind = x;
      return 0;
    }
  }

  // A string item, its pieces joined; the whole item is always passed,
  // bytes beyond `keep` dropped.  Its length in *length.
  int string(char *buf, int keep, int *length) {
    int kind;
    int e = header(&kind);
    if (e) return e;
    if (kind == ITEM_MIDDLE || kind == ITEM_LAST) return E_STRING_NOT_INTACT;
    if (kind != ITEM_WHOLE && kind != ITEM_FIRST) {
      // A number is passed whole, so that the next item can be read.
      int rest = number_item_rest(kind);
      if (rest) bytes(nullptr, rest, 0);
      return E_DATA_TYPE;
    }
    int n;
    if ((e = word(&n))) return e;
    *length = n;
    if (kind == ITEM_WHOLE) {
      if ((e = bytes(buf, n, keep))) return e;
      return n & 1 ? bytes(nullptr, 1, 0) : 0;
    }
    int total = n, got = 0;
    int piece = recl - wrd;
    if (piece <= 0 || piece >= total) return E_STRING_NOT_INTACT;
    for (;;) {
      if ((e = bytes(buf + (got < keep ? got : keep), piece, keep - got))) return e;
      got += piece;
      if ((e = header(&kind))) return e == SHORT_READ || e == READ_FAILED ? e : E_STRING_NOT_INTACT;
      int left;
      if (kind != ITEM_MIDDLE && kind != ITEM_LAST) return E_STRING_NOT_INTACT;
      if ((e = word(&left))) return e;
      if (left != total - got) return E_STRING_NOT_INTACT;
      if (kind == ITEM_LAST) {
        if ((e = bytes(buf + (got < keep ? got : keep), left, keep - got))) return e;
        return left & 1 ? bytes(nullptr, 1, 0) : 0;
      }
      piece = recl - wrd;
      if (piece <= 0 || piece >= left) return E_STRING_NOT_INTACT;
    }
  }
};

}  // namespace

int read_data_string(int fd, int32_t maxrec, int32_t recl, int32_t *rec, int32_t *wrd, char *buf, int size) {
  if (recl < 4) return -E_RECORD_TOO_SMALL;
  if (size < 1) return -E_SUBSTRING;
  ItemReader r;
  r.fd = fd;
  r.maxrec = maxrec;
  r.recl = recl;
  r.rec = *rec;
  r.wrd = *wrd;
  int e = r.seek();
  int length = 0;
  if (!e) e = r.string(buf, size - 1, &length);
  if (e == SHORT_READ || e == READ_FAILED) {
    // A cut-off item is the end of the file, an unreadable one an error:
    // either way the position stays before it.
    if (e == SHORT_READ) e = E_END_OF_FILE;
  } else {
    *rec = r.rec;
    *wrd = r.wrd;
  }
  if (!e && length > size - 1) e = E_SUBSTRING;
  if (e) {
    buf[0] = 0;
    return -e;
  }
  buf[length] = 0;
  return length;
}

/*
 * Builds an outgoing message and decodes an incoming one, converting numbers to the other side's
 * byte order and text to its character set. A message starts with Buffer_Reset, grows at its end
 * through Buffer_Reserve, and gets its leading length word from Buffer_SetLength once the body is
 * complete. A reply needs Buffer_RecvReset, then Buffer_RecvPrepare for a block to fill, and is
 * then consumed in order from recv_pos. Each side latches a failure, so a caller can make a row of
 * calls and test once at the end. Strings and objects read point into the receive block and last
 * only as long as it does.
 */
#include "common/buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/check.h"
#include "base/trace.h"
#include "base/charset.h"

namespace {

constexpr int kTrace = 'P';
// The send side grows by this many words beyond what is needed, so that a
// long message reallocates seldom.
constexpr uint32_t kSlackWords = 256;

// Only equality counts: two different order values mean a swap, and with equal ones numbers pass
// through unchanged.
bool swapping(const Buffer *buf) { return buf->local_order != buf->remote_order; }

// The shifts work on a promoted int, so the cast has to cut the excess: 0x1234 gives 0x12 |
// 0x123400, which is cut to 0x3412.
uint16_t bswap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

void report_context(const Buffer *buf) {
  if (buf->context) debug_log(kTrace, 0, "Occurred during %s", buf->context);
}

// Latches a read failure: the kind that was expected and where.
void decode_failed(Buffer *buf, const char *kind) {
  debug_log(kTrace, 0, "Unable to decode message. Expected %s at offset %u", kind, buf->recv_pos);
  report_context(buf);
  buf->recv_decode_failed = -1;
}

// Equal character sets or an empty text count as success without a call to the mapper; otherwise
// the text is rewritten in place.
int map_text(int from, int to, char *text, uint32_t n) {
  if (from == to || n == 0) return 0;
  return zd__charset_map(from, to, text, n);
}

// An area given by the caller stays the caller's and is never freed here. send_len is left as it
// was, so callers that start a new message must clear it themselves.
void free_send(Buffer *buf) {
  if (buf->send_buf && buf->send_buf != buf->send_area) std::free(buf->send_buf);
  buf->send_buf = nullptr;
  buf->send_words = 0;
}

void free_recv(Buffer *buf) {
  if (buf->recv_buf && buf->recv_buf != buf->recv_area) std::free(buf->recv_buf);
  buf->recv_buf = nullptr;
}

// Takes n bytes at the read position for a value of `kind`; latches and
// gives none past the end.
const unsigned char *take(Buffer *buf, uint32_t n, const char *kind) {
  if (buf->recv_decode_failed) return nullptr;
  ZD_CHECK(buf->recv_buf != nullptr);
  // recv_pos never exceeds recv_len, so this subtraction cannot wrap; testing recv_pos + n instead
  // could overflow for a large n sent by the peer.
  if (n > buf->recv_len - buf->recv_pos) {
    decode_failed(buf, kind);
    return nullptr;
  }
  const unsigned char *p = buf->recv_buf + buf->recv_pos;
  buf->recv_pos += n;
  return p;
}

// The type of the argument fixes how many bytes go out, so callers must pass exactly the width of
// the wire format. The copy is bytewise because the write position may have any alignment.
template <typename T>
int put_raw(Buffer *buf, T bits) {
  unsigned char *p = Buffer_Reserve(buf, sizeof bits);
  if (!p) return -1;
  std::memcpy(p, &bits, sizeof bits);
  return 0;
}

}  // namespace

Buffer *Buffer_New() { return new (std::nothrow) Buffer(); }

// Frees heap blocks and the object, but not the areas set by the caller. Null is accepted.
void Buffer_Release(Buffer *buf) {
  if (!buf) return;
  free_send(buf);
  free_recv(buf);
  delete buf;
}

// Drops any message being built. free_send must run before send_area changes: it recognizes the
// old area by comparing pointers, and with the new value in place it would pass the old area to
// free. With fixed set, the heap is never used, and a message that outgrows the area fails. An
// earlier latched failure remains.
void Buffer_SetSendArea(Buffer *buf, void *area, uint32_t size, bool fixed) {
  free_send(buf);
  buf->send_len = 0;
  buf->send_area = static_cast<unsigned char *>(area);
  buf->send_area_size = area ? size : 0;
  buf->send_fixed = fixed;
}

// Drops the current message, with the same order as on the send side: the old block is released
// while recv_area still identifies it.
void Buffer_SetRecvArea(Buffer *buf, void *area, uint32_t size, bool fixed) {
  free_recv(buf);
  buf->recv_len = buf->recv_pos = 0;
  buf->recv_area = static_cast<unsigned char *>(area);
  buf->recv_area_size = area ? size : 0;
  buf->recv_fixed = fixed;
}

void Buffer_SetLocalCharset(Buffer *buf, int32_t id) { buf->local_charset = id; }
void Buffer_SetRemoteCharset(Buffer *buf, int32_t id) { buf->remote_charset = id; }
// Orders and character sets apply at the moment of each call; what is already in the buffer is not
// converted again, so they must be set before the first value.
void Buffer_SetLocalOrder(Buffer *buf, int32_t order) { buf->local_order = order; }
void Buffer_SetRemoteOrder(Buffer *buf, int32_t order) { buf->remote_order = order; }
// Only the pointer is kept, so the text must outlive its use in failure messages.
void Buffer_SetContext(Buffer *buf, const char *context) { buf->context = context; }
int32_t Buffer_SendFailed(const Buffer *buf) { return buf->send_alloc_failed; }
int32_t Buffer_RecvFailed(const Buffer *buf) { return buf->recv_decode_failed; }

// ---- send side ----

void Buffer_Reset(Buffer *buf) {
  free_send(buf);
  buf->send_len = 0;
  // The latch is cleared here and nowhere else on the send side, so after a failure every append
  // is refused until the next reset.
  buf->send_alloc_failed = 0;
}

// Makes room for n more bytes and returns the write position without advancing send_len. Sizes are
// in 4-byte words, with one extra for the length word: 5 bytes present and 4 more need (5 + 4 + 3)
// / 4 + 1 = 4 words. The pointer holds only until the next growth, which may move the block.
unsigned char *Buffer_Grow(Buffer *buf, uint32_t n) {
  if (buf->send_alloc_failed) return nullptr;
  // Words needed for the body so far plus n bytes, and the length word.
  uint64_t needed = (uint64_t(buf->send_len) + n + 3) / 4 + 1;
  if (buf->send_buf && buf->send_words >= needed) return buf->send_buf + 4 + buf->send_len;
  // Keeps the block's size in bytes within 32 bits, so the later cast of the word count loses
  // nothing.
  if (needed + kSlackWords <= UINT32_MAX / 4) {
    // The caller's area is taken only while no heap block is in use; a message that has moved to
    // the heap stays there until it is released.
    if (buf->send_area && uint64_t(buf->send_area_size) >= needed * 4 &&
        (!buf->send_buf || buf->send_buf == buf->send_area)) {
      buf->send_buf = buf->send_area;
      buf->send_words = buf->send_area_size / 4;
      return buf->send_buf + 4 + buf->send_len;
    }
    if (!buf->send_fixed) {
      uint64_t words = needed + kSlackWords;
      unsigned char *block;
      if (!buf->send_buf || buf->send_buf == buf->send_area) {
        block = static_cast<unsigned char *>(std::malloc(words * 4));
        // Leaving the area copies the length word's place as well as the body, since the body
        // starts at offset 4.
        if (block && buf->send_buf) std::memcpy(block, buf->send_buf, 4 + buf->send_len);
      } else {
        block = static_cast<unsigned char *>(std::realloc(buf->send_buf, words * 4));
        if (!block) {
          // A failed realloc leaves the old block allocated, so it is freed here and the pointer
          // cleared to avoid a second free at the next reset.
          std::free(buf->send_buf);
          buf->send_buf = nullptr;
          buf->send_words = 0;
        }
      }
      if (block) {
        buf->send_buf = block;
        buf->send_words = uint32_t(words);
        return buf->send_buf + 4 + buf->send_len;
      }
    }
  }
  debug_log(kTrace, 0, "Buffer allocation failed at size %u", buf->send_len);
  report_context(buf);
  buf->send_alloc_failed = -1;
  return nullptr;
}

unsigned char *Buffer_Reserve(Buffer *buf, uint32_t n) {
  unsigned char *p = Buffer_Grow(buf, n);
  if (p) buf->send_len += n;
  return p;
}

// An aligned position still gets a full n bytes of zeros: with n = 4, length 6 grows by 2 to 8,
// and length 8 grows by 4 to 12. Buffer_RecvAlign counts the same way, and the two must change
// together or the reader loses its place.
int Buffer_Align(Buffer *buf, uint32_t n) {
  ZD_CHECK(n > 0);
  uint32_t pad = n - buf->send_len % n;
  unsigned char *p = Buffer_Reserve(buf, pad);
  if (!p) return -1;
  std::memset(p, 0, pad);
  return 0;
}

// Stores the body length, without the word itself, high byte first whatever the two orders are:
// 300 becomes 00 00 01 2C. It must follow the last append, because later ones do not update the
// word.
void Buffer_SetLength(Buffer *buf) {
  ZD_CHECK(buf->send_alloc_failed == 0);
  // An empty body still needs the length word.
  if (!buf->send_buf && !Buffer_Grow(buf, 0)) return;
  uint32_t v = buf->send_len;
  buf->send_buf[0] = uint8_t(v >> 24);
  buf->send_buf[1] = uint8_t(v >> 16);
  buf->send_buf[2] = uint8_t(v >> 8);
  buf->send_buf[3] = uint8_t(v);
}

uint32_t Buffer_SendSize(const Buffer *buf) { return buf->send_len + 4; }

const unsigned char *Buffer_SendData(const Buffer *buf) {
  ZD_CHECK(buf->send_alloc_failed == 0);
  return buf->send_buf;
}

int Buffer_Put_int8(Buffer *buf, const int8_t *val) {
  ZD_CHECK(val != nullptr);
  return put_raw(buf, *val);
}

int Buffer_Put_int16(Buffer *buf, const int16_t *val) {
  ZD_CHECK(val != nullptr);
  uint16_t v;
  std::memcpy(&v, val, 2);
  return put_raw(buf, swapping(buf) ? bswap16(v) : v);
}

int Buffer_Put_int32(Buffer *buf, const int32_t *val) {
  ZD_CHECK(val != nullptr);
  uint32_t v;
  std::memcpy(&v, val, 4);
  return put_raw(buf, swapping(buf) ? bswap32(v) : v);
}

// The swap is done on the integer bits, so a swapped pattern is never held as a double, where a
// load could alter it.
int Buffer_Put_double(Buffer *buf, const double *val) {
  ZD_CHECK(val != nullptr);
  uint64_t v;
  std::memcpy(&v, val, 8);
  return put_raw(buf, swapping(buf) ? bswap64(v) : v);
}

int Buffer_Put_char(Buffer *buf, int8_t val) { return Buffer_Put_int8(buf, &val); }
int Buffer_Put_short(Buffer *buf, int16_t val) { return Buffer_Put_int16(buf, &val); }
int Buffer_Put_long(Buffer *buf, int32_t val) { return Buffer_Put_int32(buf, &val); }

namespace {

// A counted text is a 16-bit count including the NUL, the text and the NUL: "AB" takes 5 bytes
// with count 3. An uncounted one is just its n bytes. A failed conversion sets the same latch as a
// failed allocation, so the message is not sent with unconverted text.
int put_text(Buffer *buf, const char *val, uint32_t n, bool counted, const char *name) {
  ZD_CHECK(val != nullptr);
  if (buf->send_alloc_failed) return -1;
  uint32_t total = n + (counted ? 3 : 0);
  unsigned char *p = Buffer_Reserve(buf, total);
  if (!p) return -1;
  char *text = reinterpret_cast<char *>(p + (counted ? 2 : 0));
  if (counted) {
    uint16_t len = uint16_t(n + 1);
    if (swapping(buf)) len = bswap16(len);
    std::memcpy(p, &len, 2);
    std::memcpy(text, val, n);
    text[n] = '\0';
  } else {
    std::memcpy(text, val, n);
  }
  if (map_text(buf->local_charset, buf->remote_charset, text, n + (counted ? 1 : 0)) != 0) {
    debug_log(kTrace, 1, "%s - %s failed", name, "zd__charset_map()");
    report_context(buf);
    buf->send_alloc_failed = -1;
    return -1;
  }
  return 0;
}

}  // namespace

int Buffer_Put_str(Buffer *buf, const char *val) {
  ZD_CHECK(val != nullptr);
  if (buf->send_alloc_failed) return -1;
  size_t n = std::strlen(val);
  if (n > 65534) {
    // Its length with the NUL would not fit the 16-bit count.
    debug_log(kTrace, 0, "Buffer_Put_str(): string of %zu bytes exceeds 65534", n);
    report_context(buf);
    buf->send_alloc_failed = -1;
    return -1;
  }
  return put_text(buf, val, uint32_t(n), true, "Buffer_Put_str()");
}

int Buffer_Put_nzstr(Buffer *buf, const char *val, uint32_t n) {
  return put_text(buf, val, n, false, "Buffer_Put_nzstr()");
}

// Writes the 32-bit size and returns n unfilled bytes for the caller. Their contents are not
// converted, so numbers and text inside need the in-place conversions below, before anything else
// is appended.
unsigned char *Buffer_Put_obj(Buffer *buf, uint32_t n) {
  if (Buffer_Put_long(buf, int32_t(n)) != 0) return nullptr;
  return Buffer_Reserve(buf, n);
}

// ---- receive side ----

void Buffer_RecvReset(Buffer *buf) {
  // Releases the block but keeps a latched decode failure; only a successful Buffer_RecvPrepare
  // clears it.
  free_recv(buf);
  buf->recv_len = buf->recv_pos = 0;
}

// Needs the previous block released first. The block is rounded up to whole words, but recv_len
// stays n: for 5 bytes, 8 are provided and only 5 can be read. A null result leaves the state
// untouched.
unsigned char *Buffer_RecvPrepare(Buffer *buf, uint32_t n) {
  ZD_CHECK(buf->recv_buf == nullptr);
  uint64_t rounded = (uint64_t(n) + 3) & ~uint64_t(3);
  if (rounded == 0) rounded = 4;  // a valid block even for an empty body
  unsigned char *block = nullptr;
  if (buf->recv_area && buf->recv_area_size >= rounded)
    block = buf->recv_area;
  else if (!buf->recv_fixed && rounded <= SIZE_MAX)
    block = static_cast<unsigned char *>(std::malloc(size_t(rounded)));
  if (!block) return nullptr;
  buf->recv_buf = block;
  buf->recv_len = n;
  buf->recv_pos = 0;
  buf->recv_decode_failed = 0;
  return block;
}

// Skips what Buffer_Align wrote, including the full n bytes at a position already aligned.
int Buffer_RecvAlign(Buffer *buf, uint32_t n) {
  ZD_CHECK(buf->recv_buf != nullptr);
  ZD_CHECK(n > 0);
  if (buf->recv_decode_failed) return -1;
  uint32_t pad = n - buf->recv_pos % n;
  if (pad > buf->recv_len - buf->recv_pos) {
    decode_failed(buf, "Alignment");
    return -1;
  }
  buf->recv_pos += pad;
  return 0;
}

// Gives raw bytes without conversion. Unlike the other readers it checks that no failure is
// latched before, and its own overrun is latched without a message.
int Buffer_Take(Buffer *buf, const unsigned char **ptr, uint32_t n) {
  ZD_CHECK(ptr != nullptr);
  ZD_CHECK(n != 0);
  ZD_CHECK(buf->recv_buf != nullptr);
  ZD_CHECK(!buf->recv_decode_failed);
  if (n > buf->recv_len - buf->recv_pos) {
    buf->recv_decode_failed = -1;
    return -1;
  }
  *ptr = buf->recv_buf + buf->recv_pos;
  buf->recv_pos += n;
  return 0;
}

uint32_t Buffer_RecvLeft(const Buffer *buf) { return buf->recv_len - buf->recv_pos; }

namespace {

// Overloads let get_value choose the swap by the width of its type; a single byte has nothing to
// swap.
uint8_t bswap(uint8_t v) { return v; }
uint16_t bswap(uint16_t v) { return bswap16(v); }
uint32_t bswap(uint32_t v) { return bswap32(v); }
uint64_t bswap(uint64_t v) { return bswap64(v); }

// Reads one value of sizeof(Bits) bytes into *val (0 on an overrun); a side
// that has already failed leaves *val alone.
template <typename Bits>
int get_value(Buffer *buf, void *val, const char *kind) {
  ZD_CHECK(val != nullptr);
  if (buf->recv_decode_failed) return -1;
  const unsigned char *p = take(buf, sizeof(Bits), kind);
  Bits v = 0;
  if (p) {
    std::memcpy(&v, p, sizeof v);
    if (swapping(buf)) v = bswap(v);
  }
  std::memcpy(val, &v, sizeof v);
  return p ? 0 : -1;
}

}  // namespace

int Buffer_Get_int8(Buffer *buf, int8_t *val) { return get_value<uint8_t>(buf, val, "8bit Integer"); }
int Buffer_Get_int16(Buffer *buf, int16_t *val) { return get_value<uint16_t>(buf, val, "16bit Integer"); }
int Buffer_Get_int32(Buffer *buf, int32_t *val) { return get_value<uint32_t>(buf, val, "32bit Integer"); }
int Buffer_Get_float(Buffer *buf, float *val) { return get_value<uint32_t>(buf, val, "Float"); }
int Buffer_Get_double(Buffer *buf, double *val) { return get_value<uint64_t>(buf, val, "Double"); }

// Returns 0 on failure, which looks like a real 0; Buffer_RecvFailed tells them apart. The two
// functions below behave alike.
int8_t Buffer_Get_char(Buffer *buf) {
  int8_t v = 0;
  Buffer_Get_int8(buf, &v);
  return v;
}

int16_t Buffer_Get_short(Buffer *buf) {
  int16_t v = 0;
  Buffer_Get_int16(buf, &v);
  return v;
}

int32_t Buffer_Get_long(Buffer *buf) {
  int32_t v = 0;
  Buffer_Get_int32(buf, &v);
  return v;
}

int Buffer_Get_strlen(Buffer *buf, uint16_t *len) {
  return get_value<uint16_t>(buf, len, "String length");
}

namespace {

// Converts n received bytes in place to the local character set and gives
// them as *val; a failed conversion fails the receive side.
int received_text(Buffer *buf, const unsigned char *p, uint32_t n, const char **val) {
  // Recomputes the position from recv_buf to get a writable pointer. The conversion overwrites the
  // received bytes, so the same text must not be converted twice.
  char *text = reinterpret_cast<char *>(buf->recv_buf) + (p - buf->recv_buf);
  if (map_text(buf->remote_charset, buf->local_charset, text, n) != 0) {
    debug_log(kTrace, 0, "%s - %s failed", "Buffer_Get_str()", "zd__charset_map()");
    report_context(buf);
    buf->recv_decode_failed = -1;
    return -1;
  }
  *val = text;
  return 0;
}

}  // namespace

int Buffer_Get_string(Buffer *buf, const char **val) {
  ZD_CHECK(val != nullptr);
  if (buf->recv_decode_failed) return -1;
  *val = "";
  uint16_t len = 0;
  if (Buffer_Get_strlen(buf, &len) != 0) return -1;
  // The count includes the NUL, which must be the last byte: a peer's
  // string never leads a reader past the text it counted.
  if (len == 0) {
    decode_failed(buf, "String value");
    return -1;
  }
  const unsigned char *p = take(buf, len, "String value");
  if (!p) return -1;
  if (p[len - 1] != '\0') {
    // Steps back so that the reported offset is the start of the text, just after its count, and
    // not its end.
    buf->recv_pos -= len;
    decode_failed(buf, "String value");
    return -1;
  }
  // The NUL is left out of the conversion, so the text stays terminated whatever the mapping does.
  return received_text(buf, p, len - 1u, val);
}

// Reads exactly n bytes and adds no NUL, so the caller must keep n to know where the text ends.
int Buffer_Get_str(Buffer *buf, const char **val, uint32_t n) {
  ZD_CHECK(val != nullptr);
  if (buf->recv_decode_failed) return -1;
  *val = "";
  if (n == 0) return 0;
  const unsigned char *p = take(buf, n, "String value");
  if (!p) return -1;
  return received_text(buf, p, n, val);
}

int Buffer_Get_nzstr(Buffer *buf, const char **val, uint32_t n) { return Buffer_Get_str(buf, val, n); }

int Buffer_Get_obj(Buffer *buf, const unsigned char **val, uint32_t *n) {
  ZD_CHECK(val != nullptr && n != nullptr);
  *val = nullptr;
  *n = 0;
  if (buf->recv_decode_failed) return -1;
  int32_t size = 0;
  if (get_value<uint32_t>(buf, &size, "Object size") != 0) return -1;
  // An empty object is a success with a null pointer and size 0, so callers must test the return
  // value, not the pointer.
  if (size == 0) return 0;
  // A negative size becomes at least 2147483648 in the cast, and take refuses it as more than is
  // left in a message of ordinary size.
  const unsigned char *p = take(buf, uint32_t(size), "Object value");
  if (!p) return -1;
  *val = p;
  *n = uint32_t(size);
  return 0;
}

// ---- in-place conversions ----

void Buffer_Swap_int16(const Buffer *buf, int16_t *val) { *val = Buffer_Swap_short(buf, *val); }
// One swap serves both directions, and a second one restores the value; code that still needs a
// number must read it before converting it in place.
void Buffer_Swap_int32(const Buffer *buf, int32_t *val) { *val = Buffer_Swap_long(buf, *val); }

void Buffer_Swap_double(const Buffer *buf, double *val) {
  if (!swapping(buf)) return;
  uint64_t v;
  std::memcpy(&v, val, 8);
  v = bswap64(v);
  std::memcpy(val, &v, 8);
}

int16_t Buffer_Swap_short(const Buffer *buf, int16_t val) {
  return swapping(buf) ? int16_t(bswap16(uint16_t(val))) : val;
}

int32_t Buffer_Swap_long(const Buffer *buf, int32_t val) {
  return swapping(buf) ? int32_t(bswap32(uint32_t(val))) : val;
}

// A failure is logged and returned but not latched, unlike in put_text, so Buffer_SendFailed does
// not show it.
int Buffer_MapLocalCharset(Buffer *buf, char *text, uint32_t n) {
  if (map_text(buf->local_charset, buf->remote_charset, text, n) == 0) return 0;
  debug_log(kTrace, 1, "%s - %s failed", "Buffer_MapLocalCharset()", "zd__charset_map()");
  report_context(buf);
  return -1;
}

int Buffer_MapRemoteCharset(Buffer *buf, char *text, uint32_t n) {
  if (map_text(buf->remote_charset, buf->local_charset, text, n) == 0) return 0;
  debug_log(kTrace, 1, "%s - %s failed", "Buffer_MapRemoteCharset()", "zd__charset_map()");
  report_context(buf);
  return -1;
}

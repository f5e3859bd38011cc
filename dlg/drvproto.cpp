/*
 * Turns requests into wire messages and message bodies back into results. A message is a length, a
 * fixed block of big-endian 32-bit words and an area of NUL-terminated strings that the words
 * point into. drv_encode refuses bad codes and value types before it writes to the buffer.
 * drv_decode checks lengths, types and string positions, and the text it returns is a view into
 * the caller's buffer. The two hello functions handle the separate greeting of a direct
 * connection.
 */
#include "dlg/drvproto.h"

#include <cstring>

#include "base/trace.h"

namespace {

constexpr int kTrace = 'G';

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool is_request(int code) { return code >= DMDRV_STOP && code <= DMDRV_HELP && code != 11 && code != 12; }

// The words of a request that hold a value type.
bool types_ok(const DrvRequest &r) {
  auto ok = [&](int w) { return r.word[w] <= WT_STRING; };
  switch (r.code) {
    case DMDRV_SET:
      return ok(4);
    case DMDRV_RULE:
      // Checks the type word of all DRV_PAIRS pairs, not just those an argument count covers, so
      // unused ones must hold a valid type too.
      for (int w = 6; w < 6 + 2 * DRV_PAIRS; w += 2)
        if (!ok(w)) return false;
      return true;
    case DMDRV_FUNC:
      for (int w = 5; w < 5 + 2 * DRV_PAIRS; w += 2)
        if (!ok(w)) return false;
      return true;
    default:
      return true;
  }
}

// A string field of a result: `field` is its offset plus 1 (0: none); the
// string and its NUL must lie in the area of `size` bytes.
bool string_at(const uint8_t *area, size_t size, uint32_t field, std::string_view *out) {
  if (field == 0) {
    *out = std::string_view();
    return true;
  }
  // Field 1 is offset 0. In an area of 4 bytes, field 4 is the last that can be valid and field 5
  // is refused. The search for the NUL stops at the end of the area.
  size_t at = size_t(field) - 1;
  if (at >= size) return false;
  const void *nul = std::memchr(area + at, 0, size - at);
  if (!nul) return false;
  *out = std::string_view(reinterpret_cast<const char *>(area + at), size_t(static_cast<const uint8_t *>(nul) - (area + at)));
  return true;
}

}  // namespace

void DrvRequest::value(int w, const DialogValue &v) {
  switch (v.type) {
    case DV_STRING:
      word[w] = WT_STRING;
      // A null string travels as an empty one, so the receiver cannot tell them apart.
      str(w + 1, v.null ? std::string_view() : std::string_view(v.s));
      break;
    case DV_INT:
      word[w] = WT_INT;
      num(w + 1, v.i);
      break;
    default:
      word[w] = WT_VOID;
      break;
  }
}

int drv_encode(const DrvRequest &req, uint8_t *buf, size_t cap, size_t *size) {
  if (!is_request(req.code)) {
    debug_log(kTrace, 0, "drv_hton: bad req = %ld", long(req.code));
    return DRV_INTERNAL;
  }
  if (!types_ok(req)) {
    debug_log(kTrace, 0, "drv_hton: bad value type in req = %ld", long(req.code));
    return DRV_INTERNAL;
  }
  if (cap < DRV_HEADER + DRV_FIXED) return DRV_OVERFLOW;
  uint8_t *area = buf + DRV_HEADER + DRV_FIXED;
  size_t room = cap - DRV_HEADER - DRV_FIXED, used = 0;
  uint32_t words[DRV_WORDS] = {};
  for (int w = 3; w < DRV_WORDS; ++w) {
    if (!req.is_text[w]) {
      words[w] = req.word[w];
      continue;
    }
    std::string_view s = req.text[w];
    // used never exceeds room, so the subtraction cannot wrap. The 1 is for the NUL.
    if (s.size() + 1 > room - used) return DRV_OVERFLOW;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty()) std::memcpy(area + used, s.data(), s.size());
    area[used + s.size()] = 0;
    // Offset plus 1, as string_at expects. "ab" followed by an empty string gives the words 1 and
    // 4, with 4 bytes used.
    words[w] = uint32_t(used + 1);
    used += s.size() + 1;
  }
  size_t padded = (used + 3) & ~size_t(3);
  // Rounding up to a multiple of 4 can overflow even when the strings fit: 5 bytes used in a room
  // of 5 need 8.
  if (padded > room) return DRV_OVERFLOW;
  std::memset(area + used, 0, padded - used);
  words[0] = uint32_t(DRV_FIXED + padded);
  words[1] = 0;
  words[2] = uint32_t(req.code);
  put32(buf, uint32_t(DRV_HEADER + DRV_FIXED + padded));
  for (int w = 0; w < DRV_WORDS; ++w) put32(buf + DRV_HEADER + 4 * size_t(w), words[w]);
  *size = DRV_HEADER + DRV_FIXED + padded;
  return 0;
}

DialogValue DrvResult::value() const {
  switch (uint32_t(word4)) {
    case WT_INT:
      return DialogValue::integer(word5);
    case WT_STRING:
      return DialogValue::string(std::string(text));
    default:
      return DialogValue::none();
  }
}

int drv_decode(const uint8_t *body, size_t n, DrvResult *out) {
  *out = DrvResult();
  // Word 0 repeats the body length and must agree with n. This is the one failure that returns
  // DRV_BROKEN, on which read_result drops the socket.
  if (n < DRV_FIXED || get32(body) != n) {
    debug_log(kTrace, 0, "drv_ntoh: bad length %lu", static_cast<unsigned long>(n));
    return DRV_BROKEN;
  }
  if (uint32_t e = get32(body + 4)) {
    debug_log(kTrace, 0, "drv_ntoh: the server reports an error in the request (%lu)", static_cast<unsigned long>(e));
    return DRV_INTERNAL;
  }
  uint32_t code = get32(body + 8);
  out->code = int(code);
  out->word3 = int32_t(get32(body + 12));
  out->word4 = int32_t(get32(body + 16));
  out->word5 = int32_t(get32(body + 20));
  const uint8_t *area = body + DRV_FIXED;
  size_t size = n - DRV_FIXED;
  switch (code) {
    case DMDRV_LOAD:
    case DMDRV_STATUS:
    case DMDRV_POPUP:
    case DMDRV_ASYNC:
      return 0;
    case DMDRV_DO:
      if (!string_at(area, size, uint32_t(out->word5), &out->text)) break;
      return 0;
    case DMDRV_GET:
    case DMDRV_RULE:
    case DMDRV_FUNC:
      // The unsigned comparison refuses negative types as well, since -1 becomes 4294967295.
      if (uint32_t(out->word4) > WT_STRING) {
        unsigned t = unsigned(out->word4);
        if (code == DMDRV_GET) debug_log(kTrace, 0, "DMDRV_GET: Bad VALUE type (0x%02x)", t);
        else if (code == DMDRV_RULE) debug_log(kTrace, 0, "DMDRV_RULE: Bad rVALUE type (0x%02x)", t);
        else debug_log(kTrace, 0, "DMDRV_FUNC: Bad rVALUE type (0x%02x)", t);
        return DRV_INTERNAL;
      }
      if (uint32_t(out->word4) == WT_STRING && !string_at(area, size, uint32_t(out->word5), &out->text)) break;
      return 0;
    default:
      debug_log(kTrace, 0, "drv_ntoh: bad res = %ld", long(code));
      return DRV_INTERNAL;
  }
  debug_log(kTrace, 0, "drv_ntoh: string outside the message in res = %ld", long(code));
  return DRV_INTERNAL;
}

void drv_hello(uint8_t out[12]) {
  // This length leaves out its own 4 bytes, unlike that of a message: 6 for the name and 2 for the
  // version make 8.
  put32(out, 8);
  std::memcpy(out + 4, "ZD.DLG", 6);
  out[10] = 1;
  out[11] = 0;
}

int drv_hello_check(const uint8_t in[12]) {
  uint32_t n = get32(in);
  if (n < 8 || n > 256 || std::memcmp(in + 4, "ZD.DLG", 6) != 0) {
    debug_log(kTrace, 0, "zanddlg: Incompatible response");
    return -1;
  }
  debug_log(kTrace, 1, "zanddlg: server version %d.%d", in[10], in[11]);
  // Bytes of the reply still unread: a length of 8 gives 0, and the limit of 256 gives 248.
  return int(n - 8);
}

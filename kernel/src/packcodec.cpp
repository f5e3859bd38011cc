// The byte forms of PACK USING fields and of XPACK text (packcodec.h).
#include "kernel/src/packcodec.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/errnum.h"
#include "math/src/mathlayer.h"

namespace {

// Converts single values to and from two outside forms: little-endian binary fields of fixed
// width, and tagged text items that carry their own length. Errors come back as return codes and
// no state is kept between calls; the caller owns the buffers and the running length or position.
// pack_number and unpack_number go by the kind the caller set in n->type and must use as many
// bytes as pack_width says. xunpack_next splits off one item, whose value text xunpack_number can
// turn into a decimal number.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A decimal number of at most nine digits at text[*pos], then "~".
bool read_count(const char *text, int32_t len, int32_t *pos, int32_t *out) {
  int32_t p = *pos, v = 0, digits = 0;
  while (p < len && is_digit(text[p])) {
    // Nine digits keep v at 999999999 or less, within int32_t. Leading zeros count too. *pos and
    // *out change only on success.
    if (++digits > 9) return false;
    v = v * 10 + (text[p++] - '0');
  }
  if (digits == 0 || p >= len || text[p] != '~') return false;
  *out = v;
  *pos = p + 1;
  return true;
}

}  // namespace

int pack_width(int kind) {
  switch (kind) {
    case ITEM_INTEGER: return 2;
    case ITEM_DINTEGER: return 4;
    case ITEM_SHORT: return 4;
    default: return 8;
  }
}

int pack_number(const IoNumber *n, uint8_t *out) {
  switch (n->type) {
    case ITEM_INTEGER:
      // The range is tested before narrowing, because 40000 cut to 16 bits would read back as
      // -25536.
      if (n->i < -32768 || n->i > 32767) return E_INTEGER_OVERFLOW;
      put_le(out, uint16_t(n->i), 2);
      return 0;
    case ITEM_DINTEGER:
      put_le(out, uint32_t(n->i), 4);
      return 0;
    case ITEM_SHORT: {
      double x = 0;
      math_to_double(&n->d, &x);
      double m = std::fabs(x);
      // Zero is exempt since it lies below the lower limit; 1E-40 and 1E39 are both refused.
      if (x != 0 && (m < 1.1754943508222875E-38 || m > 3.4028234663852886E38)) return E_SHORT_OVERFLOW;
      float f = float(x);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      put_le(out, bits, 4);
      return 0;
    }
    default: {
      double x = 0;
      math_to_double(&n->d, &x);
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      put_le(out, bits, 8);
      return 0;
    }
  }
}

int unpack_number(const uint8_t *in, IoNumber *n) {
  switch (n->type) {
    case ITEM_INTEGER:
      // The cast through int16_t restores the sign: bytes FE FF give 65534, which becomes -2.
      n->i = int16_t(uint16_t(get_le(in, 2)));
      return 0;
    case ITEM_DINTEGER:
      n->i = int32_t(uint32_t(get_le(in, 4)));
      return 0;
    case ITEM_SHORT: {
      uint32_t bits = uint32_t(get_le(in, 4));
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // Infinity and NaN have no decimal form; the number is set to zero so that the caller still
      // gets a defined value with the error.
      if (!std::isfinite(f)) {
        math_zero(&n->d);
        return E_INTERMEDIATE_OVERFLOW;
      }
      // Through the float's own 9 significant digits, so that 0.1f reads
      // back as 0.1 once rounded to 6.
      char text[32];
      int k = std::snprintf(text, sizeof text, "%.9g", double(f));
      // Only E_BAD_NUMBER is reported, as an overflow; other results of the conversion count as
      // success.
      return math_from_str(text, k, &n->d) == E_BAD_NUMBER ? E_INTERMEDIATE_OVERFLOW : 0;
    }
    default: {
      uint64_t bits = get_le(in, 8);
      double x;
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) {
        math_zero(&n->d);
        return E_INTERMEDIATE_OVERFLOW;
      }
      int e = math_from_double(x, &n->d);
      // An overflow code for a nonzero value of magnitude below 1 counts as success; from 1
      // upwards it is passed on.
      return e == E_INTERMEDIATE_OVERFLOW && x != 0 && std::fabs(x) < 1 ? 0 : e;
    }
  }
}

// Type N, name Price, element 0 and value 12.5 append "NPrice~0~4~12.5", a head of 11 characters
// and 4 of value.
int xpack_append(char *text, int32_t cap, int32_t *len, char type, const char *name, int32_t namelen,
                 int32_t element, const char *value, int32_t vlen) {
  char head[64];
  int h = std::snprintf(head, sizeof head, "%c%.*s~%ld~%ld~", type, int(namelen), name, long(element), long(vlen));
  int64_t size = int64_t(h) + vlen;
  // Refusing equality keeps one byte free behind the item, room for the end mark: with cap 20 and
  // *len 4 an item of 15 fits and one of 16 does not.
  if (cap - *len <= size) return E_PACK_LENGTH;
  std::memcpy(text + *len, head, size_t(h));
  std::memcpy(text + *len + h, value, size_t(vlen));
  *len += int32_t(size);
  return 0;
}

int xunpack_next(const char *text, int32_t len, int32_t *pos, XItem *item) {
  // Parsing moves a copy, so after an error *pos still stands at the start of the item, though
  // *item may be partly filled.
  int32_t p = *pos;
  if (p >= len) return E_CONVERSION;
  if (text[p] == '$') {
    *pos = p + 1;
    return 1;
  }
  char t = text[p];
  if (t == 'n') t = 'N';
  if (t == 'x') t = 'X';
  if (t != 'N' && t != 'X') return E_CONVERSION;
  item->type = t;
  ++p;
  int32_t n = 0;
  if (p >= len || !is_letter(text[p])) return E_CONVERSION;
  while (p < len && text[p] != '~') {
    char c = text[p];
    // The limit of 15 characters leaves room in name[16] for the closing zero.
    if (!(is_letter(c) || is_digit(c) || c == '_') || n >= 15) return E_CONVERSION;
    // Bit 0x20 separates the cases of a letter, so "pRICE" is stored as "Price"; digits and
    // underscores stay as they are.
    if (is_letter(c)) c = char(n == 0 ? (c & ~0x20) : (c | 0x20));
    item->name[n++] = c;
    ++p;
  }
  if (p >= len) return E_CONVERSION;
  ++p;  // "~"
  item->name[n] = 0;
  item->namelen = n;
  if (!read_count(text, len, &p, &item->element)) return E_CONVERSION;
  int32_t vlen;
  if (!read_count(text, len, &p, &vlen)) return E_CONVERSION;
  // At least one character must follow the value (the next item or "$").
  if (int64_t(vlen) >= int64_t(len) - p) return E_CONVERSION;
  // The value is not copied or zero-terminated: it lives as long as the text does and must be read
  // with vlen.
  item->value = text + p;
  item->vlen = vlen;
  *pos = p + vlen;
  return 0;
}

// Squeezes the characters into a local buffer without blanks before converting, so "- 1 2.5 e 3"
// becomes "-12.5E3".
int xunpack_number(const char *v, int32_t n, DECNUM *out) {
  char text[80];
  int k = 0;
  int32_t i = 0;
  auto skip = [&] {
    while (i < n && v[i] == ' ') ++i;
  };
  auto put = [&](char c) {
    // Once k reaches 80 each later put leaves it there, so the overflow is still visible at the
    // end.
    if (k < int(sizeof text) - 1) text[k++] = c;
    else k = int(sizeof text);  // too long: refused below
  };
  skip();
  if (i < n && (v[i] == '+' || v[i] == '-')) put(v[i++]);
  int digits = 0;
  skip();
  while (i < n && (is_digit(v[i]) || v[i] == ' ')) {
    if (v[i] != ' ') put(v[i]), ++digits;
    ++i;
  }
  if (i < n && v[i] == '.') {
    put(v[i++]);
    while (i < n && (is_digit(v[i]) || v[i] == ' ')) {
      if (v[i] != ' ') put(v[i]), ++digits;
      ++i;
    }
  }
  if (digits == 0) return E_BAD_NUMBER;
  skip();
  if (i < n && (v[i] == 'e' || v[i] == 'E')) {
    // Going back to the mark removes a sign as well: "12E+" is read as 12.
    int mark = k;
    put('E');
    ++i;
    skip();
    if (i < n && (v[i] == '+' || v[i] == '-')) put(v[i++]);
    int ed = 0;
    skip();
    while (i < n && (is_digit(v[i]) || v[i] == ' ')) {
      if (v[i] != ' ') put(v[i]), ++ed;
      ++i;
    }
    if (ed == 0) k = mark;  // an exponent letter without digits is dropped
  }
  skip();
  // Stray characters are reported ahead of excess length, so "12X" gives E_BAD_NUMBER.
  if (i < n) return E_BAD_NUMBER;
  if (k >= int(sizeof text)) return E_CONVERSION;
  if (math_from_str(text, k, out) != 0) return E_CONVERSION;
  if (math_precision(out, 14) != 0) return E_CONVERSION;
  return 0;
}

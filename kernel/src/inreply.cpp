// The reply of an input statement (inreply.h).
#include "kernel/src/inreply.h"

#include "base/errnum.h"
#include "math/src/mathlayer.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int reply_value(const char *text, int32_t length, int32_t *pos, int32_t *start, int32_t *len, bool *quoted) {
  int32_t p = *pos;
  while (p < length && text[p] == ' ') ++p;
  *quoted = p < length && text[p] == '"';
  if (*quoted) {
    int32_t q = p + 1;
    while (q < length && text[q] != '"') ++q;
    if (q >= length) {  // no closing quote
      *pos = length;
      return E_ENTER_SYNTAX;
    }
    *start = p + 1;
    *len = q - p - 1;
    p = q + 1;
    while (p < length && text[p] == ' ') ++p;
    if (p < length && text[p] != ',') {
      *pos = length;
      return E_ENTER_SYNTAX;
    }
  } else {
    int32_t q = p;
    while (q < length && text[q] != ',') ++q;
    int32_t end = q;
    while (end > p && text[end - 1] == ' ') --end;
    *start = p;
    *len = end - p;
    p = q;
  }
  if (p < length) ++p;  // the comma
  *pos = p;
  return 0;
}

int reply_number(const char *text, int32_t length, DECNUM *out) {
  // The constant is copied without blanks: sign, mantissa, exponent.
  char buf[64];
  int n = 0;
  int32_t p = 0;
  auto blanks = [&] {
    while (p < length && text[p] == ' ') ++p;
  };
  blanks();
  if (p < length && (text[p] == '+' || text[p] == '-')) {
    if (text[p] == '-') buf[n++] = '-';
    ++p;
    blanks();
  }
  int digits = 0;
  bool nonzero = false;
  // A mantissa of more digits than the buffer holds is refused rather than
  // cut (the value would change).
  auto take_digits = [&] {
    while (p < length && is_digit(text[p])) {
      if (n >= int(sizeof buf) - 12) return false;
      nonzero = nonzero || text[p] != '0';
      buf[n++] = text[p++];
      ++digits;
    }
    return true;
  };
  if (!take_digits()) return E_ENTER_SYNTAX;
  if (p < length && text[p] == '.') {
    buf[n++] = '.';
    ++p;
    if (!take_digits()) return E_ENTER_SYNTAX;
  }
  if (digits == 0) return E_ENTER_SYNTAX;
  bool huge_exponent = false, negative_exponent = false;
  if (p < length && (text[p] == 'E' || text[p] == 'e')) {
    buf[n++] = 'E';
    ++p;
    if (p < length && (text[p] == '+' || text[p] == '-')) {
      negative_exponent = text[p] == '-';
      buf[n++] = text[p++];
    }
    int e = 0, shown = 0;
    for (; p < length && is_digit(text[p]); ++p, ++e) {
      if (shown == 0 && text[p] == '0') continue;  // leading zeros
      if (shown < 4) buf[n++] = text[p];
      ++shown;
    }
    if (e == 0) return E_ENTER_SYNTAX;
    if (shown == 0) buf[n++] = '0';
    huge_exponent = shown > 3;
  }
  blanks();
  if (p != length) return E_ENTER_SYNTAX;
  if (huge_exponent) {
    // Beyond the decimal range either way (unless the value is zero); the
    // arithmetic layer's reader takes no exponent of 1000 or more.
    math_zero(out);
    if (!nonzero) return 0;
    if (!negative_exponent) {
      math_max(out);
      if (buf[0] == '-') math_neg(out, out);
    }
    return E_INTERMEDIATE_OVERFLOW;
  }
  int rc = math_from_str(buf, n, out);
  return rc == E_BAD_NUMBER ? E_ENTER_SYNTAX : rc;
}

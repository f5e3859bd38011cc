// The library's routines as they were before their faster forms replaced
// them, kept unchanged as the reference: the differential test requires the
// new forms to give the same bytes and codes on every operand.
#pragma once

#include <charconv>
#include <cmath>
#include <cstring>

#include "math/src/decnum.h"
#include "math/src/mathlayer.h"

namespace prev {

// A value to a double through its 14-digit text, read back correctly
// rounded.
inline double to_double(const DECNUM* d) {
  char text[MATH_STR_SIZE];
  math_to_str(d, REAL_DIGITS, text);
  double out = 0;
  std::from_chars(text, text + std::strlen(text), out);
  return out;
}

// m * 10^-k as the nearest double, by way of the text when the operands are
// not exact.
inline double scaled_double(uint64_t m, int k) {
  static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (m < (uint64_t(1) << 53)) {
    if (k >= 0 && k <= 22) return double(m) / kPow10[k];
    if (k < 0 && k >= -22) return double(m) * kPow10[-k];
  }
  char text[48];
  char* end = std::to_chars(text, text + 24, m).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, -k).ptr;
  double v = 0;
  std::from_chars(text, end, v);
  return v;
}

// A double to 15 significant digits through std::to_chars.
inline int dec_from_double(double x, DECNUM* result) {
  if (std::isnan(x)) {
    *result = dec_null;
    return DEC_OK;
  }
  if (std::isinf(x)) {
    *result = dec_largest;
    result->sign = x < 0 ? DEC_NEGATIVE : DEC_POSITIVE;
    return DEC_OVERFLOW;
  }
  if (x == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, x < 0 ? -x : x, std::chars_format::scientific, 14);
  *r.ptr = '\0';
  const char* e = std::strchr(buf, 'e');
  int e10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, e10);
  const int point = e10 + 1;
  uint8_t dig[15];
  dig[0] = static_cast<uint8_t>(buf[0] - '0');
  for (int j = 1; j < 15; ++j) dig[j] = static_cast<uint8_t>(buf[j + 1] - '0');
  DECWORK w;
  std::memset(w.digits, 0, sizeof w.digits);
  const int shift = point & 1;
  for (int j = 0; j < 15; ++j) {
    const int pos = j + shift;
    w.digits[pos >> 1] = static_cast<uint8_t>(w.digits[pos >> 1] + ((pos & 1) ? dig[j] : dig[j] * 10));
  }
  w.exponent = point + 1 >= 0 ? (point + 1) / 2 : -((1 - (point + 1)) / 2);
  w.sign = x < 0 ? DEC_NEGATIVE : DEC_POSITIVE;
  int n = 8;
  while (n > 0 && w.digits[n - 1] == 0) --n;
  w.ndigits = static_cast<uint8_t>(n);
  int rc = DEC_OK;
  if (w.exponent > DEC_MAX_EXPONENT) {
    w.exponent = DEC_MAX_EXPONENT;
    rc = DEC_OVERFLOW;
  } else if (w.exponent < DEC_MIN_EXPONENT) {
    w.exponent = DEC_MIN_EXPONENT;
    rc = DEC_UNDERFLOW;
  }
  dec_from_work(&w, result);
  return rc;
}

}  // namespace prev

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


// The stored form as the library wrote and read it before its one-word
// forms, with the packed helpers it used.
namespace stored {

constexpr uint64_t kTop = 0x8080808080808080ULL;

inline uint64_t digit_key(const DECNUM* d) {
  uint64_t w0;
  uint32_t w1;
  std::memcpy(&w0, d, 8);
  std::memcpy(&w1, reinterpret_cast<const unsigned char*>(d) + 8, 4);
  return __builtin_bswap64(w0 >> 32 | static_cast<uint64_t>(w1) << 32);
}

inline uint64_t load_be(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return __builtin_bswap64(x);
}

inline void store_be(uint8_t* p, uint64_t x) {
  x = __builtin_bswap64(x);
  std::memcpy(p, &x, 8);
}

inline void put(DECNUM* out, int exponent, uint8_t sign, int count, uint64_t digits) {
  const uint32_t head = static_cast<uint16_t>(exponent) | uint32_t{sign} << 16 | static_cast<uint32_t>(count) << 24;
  const uint64_t le = __builtin_bswap64(digits);
  const uint64_t w0 = head | le << 32;
  const uint32_t w1 = static_cast<uint32_t>(le >> 32);
  std::memcpy(out, &w0, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(out) + 8, &w1, 4);
}

inline uint64_t add100(uint64_t a, uint64_t b, unsigned* carry) {
  const unsigned __int128 t = static_cast<unsigned __int128>(a) + b + 0x9C9C9C9C9C9C9C9CULL;
  *carry = static_cast<unsigned>(t >> 64);
  uint64_t r = static_cast<uint64_t>(t);
  return r - ((r & kTop) >> 7) * 0x9C;
}

inline uint64_t complement100(uint64_t x) {
  const int tz = __builtin_ctzll(x | 1ULL << 63) & ~7;
  const uint64_t m = (0x6363636363636363ULL & (~0ULL << tz)) + (1ULL << tz);
  return x ? m - x : 0;
}

inline bool bad_digit_byte(uint64_t x) { return (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x1C1C1C1C1C1C1C1CULL) | x) & kTop; }

inline int dec_to_stored(const DECNUM* d, unsigned char* bytes, int n) {
  if (n <= 0) return DEC_OK;
  if (d->sign == DEC_NULL) {
    std::memset(bytes, 0, n);
    return DEC_OK;
  }
  const int ndig = n - 1;                 // digit bytes in the stored form
  const int nkeep = ndig < 8 ? ndig : 8;  // of which hold digits
  uint64_t x = digit_key(d);
  int e = d->exponent;
  int rc = DEC_OK;
  if (nkeep < 8) {
    const uint64_t keep_mask = nkeep ? ~0ULL << (64 - 8 * nkeep) : 0;
    if (d->ndigits > ndig && d->digits[ndig] >= 50) {
      // Round the kept digits up; a carry out of d1 moves to the next exponent.
      unsigned c = 1;
      uint64_t up = 0;
      if (nkeep) up = add100(x & keep_mask, 1ULL << (64 - 8 * nkeep), &c);
      if (!c) {
        x = up;
      } else if (e >= DEC_MAX_EXPONENT) {
        x &= keep_mask;  // no larger exponent: keep the truncated digits
        rc = DEC_OVERFLOW;
      } else {
        x = nkeep ? 1ULL << 56 : 0;
        ++e;
      }
    } else {
      x &= keep_mask;
    }
  }
  const bool neg = d->sign == DEC_NEGATIVE && d->ndigits != 0;
  const int b0 = (e + 192) & 0xFF;
  const uint64_t cx = complement100(x);
  x = neg ? cx : x;
  if (n == 8) {
    // Exponent byte then the first seven digit bytes, in one store.
    const uint64_t word = static_cast<uint64_t>(neg ? 255 - b0 : b0) | __builtin_bswap64(x) << 8;
    std::memcpy(bytes, &word, 8);
    return rc;
  }
  bytes[0] = static_cast<unsigned char>(neg ? 255 - b0 : b0);
  unsigned char g[8];
  store_be(g, x);
  std::memcpy(bytes + 1, g, nkeep);
  if (ndig > 8) std::memset(bytes + 9, 0, ndig - 8);
  return rc;
}
inline int dec_from_stored(const unsigned char* bytes, int n, DECNUM* result) {
  if (n <= 0) {
    *result = dec_null;
    return DEC_OK;
  }
  uint64_t x;  // digit bytes, packed
  int b0;
  if (n == 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    if (word == 0) {
      *result = dec_null;
      return DEC_OK;
    }
    b0 = static_cast<int>(word & 0xFF);
    x = __builtin_bswap64(word >> 8);
  } else {
    bool all_zero = true;
    for (int j = 0; j < n; ++j) {
      if (bytes[j] != 0) {
        all_zero = false;
        break;
      }
    }
    if (all_zero) {
      *result = dec_null;
      return DEC_OK;
    }
    b0 = bytes[0];
    unsigned char g[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(g, bytes + 1, n - 1 < 8 ? n - 1 : 8);
    x = load_be(g);
  }
  if (bad_digit_byte(x)) {
    *result = dec_null;
    return DEC_BADTEXT;
  }
  const bool neg = b0 < 128;
  const uint64_t cx = complement100(x);
  x = neg ? cx : x;
  if (x == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  if ((x >> 56) == 0) {
    *result = dec_null;
    return DEC_BADTEXT;
  }
  put(result, neg ? 63 - b0 : b0 - 192, neg ? DEC_NEGATIVE : DEC_POSITIVE, 8 - (__builtin_ctzll(x) >> 3), x);
  return DEC_OK;
}

}  // namespace stored


// Text to decimal as the library read it before its one-pass form.
namespace text {

using stored::add100;
using stored::put;

inline int floor_half(int x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }

inline int put_in_range(DECNUM* out, int exponent, uint8_t sign, uint64_t r) {
  const int count = 8 - (__builtin_ctzll(r) >> 3);
  if (exponent > DEC_MAX_EXPONENT) {
    put(out, DEC_MAX_EXPONENT, sign, count, r);
    return DEC_OVERFLOW;
  }
  if (exponent < DEC_MIN_EXPONENT) {
    put(out, DEC_MIN_EXPONENT, sign, count, r);
    return DEC_UNDERFLOW;
  }
  put(out, exponent, sign, count, r);
  return DEC_OK;
}
inline int finish(uint64_t r, unsigned guard, unsigned carry, int exponent, uint8_t sign, DECNUM* out) {
  if (carry) {
    guard = static_cast<unsigned>(r & 0xFF);
    r = (r >> 8) | static_cast<uint64_t>(carry) << 56;
    ++exponent;
  } else if (r == 0) {
    if (guard == 0) {
      *out = dec_zero;
      return DEC_OK;
    }
    r = static_cast<uint64_t>(guard) << 56;
    guard = 0;
    exponent -= 8;
  } else {
    const int z = __builtin_clzll(r) >> 3;
    if (z) {
      r = (r << (8 * z)) | (static_cast<uint64_t>(guard) << (8 * z - 8));
      guard = 0;
      exponent -= z;
    }
  }
  if (guard >= 50) {
    unsigned c;
    r = add100(r, 1, &c);
    if (c) {
      r = 1ULL << 56;
      ++exponent;
    }
  }
  return put_in_range(out, exponent, sign, r);
}
inline uint64_t pack_pairs(const char* c) {
  uint64_t x, y;
  std::memcpy(&x, c, 8);
  std::memcpy(&y, c + 8, 8);
  x -= 0x3030303030303030ULL;
  y -= 0x3030303030303030ULL;
  constexpr uint64_t kLow = 0x00FF00FF00FF00FFULL;
  // 16-bit lanes: tens digit * 10 + units digit, first pair in lane 0.
  x = (x & kLow) * 10 + ((x >> 8) & kLow);
  y = (y & kLow) * 10 + ((y >> 8) & kLow);
  // Lanes to bytes.
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  x = (x | (x >> 16)) & 0xFFFFFFFFULL;
  y = (y | (y >> 8)) & 0x0000FFFF0000FFFFULL;
  y = (y | (y >> 16)) & 0xFFFFFFFFULL;
  return __builtin_bswap64(x | y << 32);
}

inline int deccvasc(const char* text, int length, DECNUM* result) {
  *result = dec_null;
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i >= length) return DEC_OK;
  bool neg = false;
  if (text[i] == '+' || text[i] == '-') {
    neg = text[i] == '-';
    ++i;
  }
  // Significant decimal digits (up to 18 kept), as characters after one
  // '0' of padding; p is the decimal point position: value = 0.D1 D2 ... * 10^p.
  char dig[24];
  std::memset(dig, '0', sizeof dig);
  int nd = 0;
  int p = 0;
  bool any_digit = false;
  auto is_digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
  auto take = [&](int from, int to) {
    const int n = to - from < 18 - nd ? to - from : 18 - nd;
    std::memcpy(dig + 1 + nd, text + from, n);
    nd += n;
  };
  // Integer part: leading zeros, then a run of digits.
  int j = i;
  while (j < length && text[j] == '0') ++j;
  any_digit = j > i;
  i = j;
  while (j < length && is_digit(text[j])) ++j;
  if (j > i) {
    any_digit = true;
    take(i, j);
    p = j - i;
    i = j;
  }
  if (i < length && text[i] == '.') {
    ++i;
    j = i;
    if (nd == 0) {
      // Zeros after the point before the first significant digit.
      while (j < length && text[j] == '0') ++j;
      if (j > i) any_digit = true;
      p -= j - i;
      i = j;
    }
    while (j < length && is_digit(text[j])) ++j;
    if (j > i) {
      any_digit = true;
      take(i, j);
      i = j;
    }
    if (i < length && text[i] == '.') return DEC_BADTEXT;
  }
  if (!any_digit) return DEC_BADTEXT;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      eneg = text[i] == '-';
      ++i;
    }
    int ev = 0;
    bool edigit = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
      edigit = true;
      ev = ev * 10 + (text[i] - '0');
      if (ev >= 1000) return DEC_BIGEXP;
    }
    if (!edigit) return DEC_BADTEXT;
    p += eneg ? -ev : ev;
  }
  if (i < length && text[i] != ' ') return DEC_BADTEXT;
  if (nd == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  // Base-100 exponent floor((p + 1) / 2); an odd point position puts the
  // first digit alone in the low half of the first byte (the padding '0'
  // becomes its high half).  The 18 characters make 8 digit bytes and the
  // guard byte.
  const char* q = dig + ((p & 1) ? 0 : 1);
  const uint64_t r = pack_pairs(q);
  const unsigned guard = static_cast<unsigned>((q[16] - '0') * 10 + (q[17] - '0'));
  const int rc = finish(r, guard, 0, floor_half(p + 1), neg ? DEC_NEGATIVE : DEC_POSITIVE, result);
  if (result->ndigits == 0) *result = dec_zero;
  return rc;
}

}  // namespace text

}  // namespace prev

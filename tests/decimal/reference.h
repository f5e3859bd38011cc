// The decimal algorithms written the plain way, digit byte by digit byte, as
// a reference for the library's packed implementation: the differential test
// runs both on many operands and requires identical results.
#pragma once

#include <cstring>

#include "math/src/decnum.h"

namespace ref {

// Returns how many leading bytes remain once trailing zeros are dropped, so it yields 0 when all n
// bytes are zero.
inline int last_nonzero(const uint8_t* g, int n) {
  while (n > 0 && g[n - 1] == 0) --n;
  return n;
}

// Comparing exponents first is valid only for nonzero operands whose first digit byte is nonzero.
// The memcmp also needs zero bytes after the last digit. Signs are ignored.
inline int cmp_magnitude(const DECNUM* a, const DECNUM* b) {
  if (a->exponent != b->exponent) return a->exponent > b->exponent ? 1 : -1;
  return std::memcmp(a->digits, b->digits, 8) > 0 ? 1 : (std::memcmp(a->digits, b->digits, 8) < 0 ? -1 : 0);
}

// Copies eight digit bytes only, so dec_normalize must already have folded the ninth into them.
inline void dec_from_work(const DECWORK* w, DECNUM* d) {
  d->exponent = static_cast<int16_t>(w->exponent);
  d->sign = w->sign;
  d->ndigits = w->ndigits;
  std::memcpy(d->digits, w->digits, 8);
}

// Zero and null keep their sign, so no negative zero arises here.
inline void neg(DECNUM* d) {
  if (d->sign != DEC_NULL && d->ndigits != 0) d->sign = d->sign == DEC_POSITIVE ? DEC_NEGATIVE : DEC_POSITIVE;
}

// Turns nine raw bytes plus a carry into a rounded eight-byte number whose first byte is nonzero,
// or into zero. On overflow or underflow the digits stay, the exponent is clamped and only the
// return code tells.
inline int dec_normalize(DECWORK* w, int carry) {
  uint8_t* g = w->digits;
  if (carry > 0) {
    // Moving eight bytes drops the old ninth byte; the old eighth becomes the new guard byte.
    std::memmove(g + 1, g, 8);
    g[0] = static_cast<uint8_t>(carry);
    w->exponent += 1;
  } else {
    int k = 0;
    while (k < 9 && g[k] == 0) ++k;
    if (k == 9) {
      w->exponent = 0;
      w->sign = DEC_POSITIVE;
      w->ndigits = 0;
      return DEC_OK;
    }
    if (k > 0) {
      // Leading zero bytes are squeezed out: 0 0 5 moves up two places and the exponent falls by
      // 2.
      std::memmove(g, g + k, 9 - k);
      std::memset(g + 9 - k, 0, k);
      w->exponent -= k;
    }
  }
  // Guard rounding: half up in magnitude on the ninth byte.
  if (g[8] >= 50) {
    // The carry passes through bytes of 99, turning them to 0. If all eight were 99, the mantissa
    // becomes a single 1 one exponent higher.
    int i = 7;
    while (i >= 0 && g[i] == 99) g[i--] = 0;
    if (i >= 0) {
      ++g[i];
    } else {
      g[0] = 1;
      w->exponent += 1;
    }
  }
  g[8] = 0;
  w->ndigits = static_cast<uint8_t>(last_nonzero(g, 8));
  // The range test has to follow the rounding, which can itself raise the exponent.
  if (w->exponent > DEC_MAX_EXPONENT) {
    w->exponent = DEC_MAX_EXPONENT;
    return DEC_OVERFLOW;
  }
  if (w->exponent < DEC_MIN_EXPONENT) {
    w->exponent = DEC_MIN_EXPONENT;
    return DEC_UNDERFLOW;
  }
  return DEC_OK;
}


inline int decadd(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  // Zeros must be gone before cmp_magnitude: with its exponent of 0, a zero would rank above
  // 0.0005, whose exponent is -1.
  if (a->ndigits == 0) {
    *result = *b;
    return DEC_OK;
  }
  if (b->ndigits == 0) {
    *result = *a;
    return DEC_OK;
  }
  const DECNUM* L = a;
  const DECNUM* S = b;
  // With the larger magnitude in L, the subtraction cannot end in a borrow and the result takes
  // L's sign. Equal magnitudes of opposite sign give all zeros, which dec_normalize makes a
  // positive zero.
  if (cmp_magnitude(a, b) < 0) {
    L = b;
    S = a;
  }
  int k = L->exponent - S->exponent;
  // At an offset of 8, S's first byte still reaches the guard position; from 9 on it cannot affect
  // the nine bytes kept.
  if (k >= 9) {
    *result = *L;
    return DEC_OK;
  }
  DECWORK w;
  w.exponent = L->exponent;
  w.sign = L->sign;
  std::memcpy(w.digits, L->digits, 8);
  w.digits[8] = 0;
  // S's digits at an offset of k bytes; those beyond the ninth byte are unused.
  int last = S->ndigits + k;
  if (last > 9) last = 9;
  int carry = 0;
  if (L->sign == S->sign) {
    for (int i = last - 1; i >= k; --i) {
      int v = w.digits[i] + S->digits[i - k] + carry;
      carry = v >= 100;
      w.digits[i] = static_cast<uint8_t>(carry ? v - 100 : v);
    }
    for (int i = k - 1; carry && i >= 0; --i) {
      int v = w.digits[i] + 1;
      carry = v >= 100;
      w.digits[i] = static_cast<uint8_t>(carry ? 0 : v);
    }
  } else {
    int borrow = 0;
    for (int i = last - 1; i >= k; --i) {
      // S's bytes past the ninth are simply cut off and cause no borrow here.
      int v = w.digits[i] - S->digits[i - k] - borrow;
      borrow = v < 0;
      w.digits[i] = static_cast<uint8_t>(borrow ? v + 100 : v);
    }
    for (int i = k - 1; borrow && i >= 0; --i) {
      int v = w.digits[i] - 1;
      borrow = v < 0;
      w.digits[i] = static_cast<uint8_t>(borrow ? 99 : v);
    }
  }
  int rc = ref::dec_normalize(&w, carry);
  ref::dec_from_work(&w, result);
  return rc;
}

inline int decsub(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  // The negation works on a copy because b belongs to the caller.
  DECNUM nb = *b;
  neg(&nb);
  return ref::decadd(a, &nb, result);
}


inline int decmul(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (a->ndigits == 0 || b->ndigits == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  // Column sums of the schoolbook product; partial products at position 9
  // or beyond (counted from 0) are left out.
  uint32_t col[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int na = a->ndigits, nb = b->ndigits;
  // A column gets at most eight products of at most 99 * 99 = 9801, so a sum stays far below the
  // uint32_t limit.
  for (int i = 0; i < na; ++i) {
    const uint32_t ai = a->digits[i];
    const int jmax = nb < 9 - i ? nb : 9 - i;
    for (int j = 0; j < jmax; ++j) col[i + j] += ai * b->digits[j];
  }
  DECWORK w;
  uint32_t carry = 0;
  // Carries are released from right to left. For first bytes 50 and 4, column 0 holds 200, leaving
  // byte 0 and carry 2, which dec_normalize puts in front while raising the exponent.
  for (int p = 8; p >= 0; --p) {
    uint32_t v = col[p] + carry;
    carry = v / 100;
    w.digits[p] = static_cast<uint8_t>(v - carry * 100);
  }
  // The product of two mantissas 0.a * 0.b has its first byte in the top
  // carry; without one the result's exponent is one lower.
  w.exponent = a->exponent + b->exponent - 1;
  w.sign = a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE;
  int rc = ref::dec_normalize(&w, static_cast<int>(carry));
  ref::dec_from_work(&w, result);
  return rc;
}


// Schoolbook long division in base 100: each step estimates a quotient byte, subtracts that
// multiple of the divisor and corrects the estimate downwards. Null is tested before a zero
// divisor, so null divided by zero is null with DEC_OK.
inline int decdiv(const DECNUM* a, const DECNUM* b, DECNUM* result) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) {
    *result = dec_null;
    return DEC_OK;
  }
  if (b->ndigits == 0) {
    *result = dec_zero;
    return DEC_DIVZERO;
  }
  if (a->ndigits == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  const uint8_t sign = a->sign == b->sign ? DEC_POSITIVE : DEC_NEGATIVE;
  // The extra 1 is for q[0], the whole part of the mantissa ratio; it is taken back below when
  // q[0] is 0.
  int exponent = a->exponent - b->exponent + 1;
  const int nb = b->ndigits;
  int bd[9];
  for (int j = 0; j < 8; ++j) bd[j] = b->digits[j];
  bd[8] = 0;
  const int top = bd[0] * 100 + (nb > 1 ? bd[1] : 0);

  // Remainder positions 0..9: a's digits, then zeros.  `hi` carries what a
  // borrow takes out of position 0, so the remainder is negative when hi < 0.
  int rem[10];
  for (int j = 0; j < 8; ++j) rem[j] = a->digits[j];
  rem[8] = rem[9] = 0;
  int q[9];
  for (int k = 0; k < 9; ++k) {
    // A remainder left over in the byte before k belongs to this step too, so the estimate then
    // starts one byte earlier and is scaled by 100.
    const int L = (k > 0 && rem[k - 1] != 0) ? k - 1 : k;
    // The added 1 covers the remainder bytes not looked at, so the estimate leans high, which
    // suits a correction loop that can only lower it. For 1 / 3, step 1 gives 10100 / 300 = 33.
    int num = rem[L] * 100 + (L < 8 ? rem[L + 1] : 0) + 1;
    if (L == k - 1) num *= 100;
    int est = num / top;
    if (est > 99) est = 99;
    if (est == 0) {
      q[k] = 0;
      continue;
    }
    // Divisor digits used: the first 9 - L (and no more than it has); the
    // first cut-off digit contributes an initial borrow.
    int nuse = 9 - L;
    int borrow = 0;
    if (nuse < nb) {
      borrow = bd[nuse] * est / 100;
    } else {
      nuse = nb;
    }
    for (int j = nuse - 1; j >= 0; --j) {
      int v = rem[k + j] - est * bd[j] - borrow;
      if (v < 0) {
        // Rounds up to the number of hundreds needed to make v nonnegative: -201 gives t = 3,
        // leaving 99 and a borrow of 3.
        int t = (99 - v) / 100;
        v += t * 100;
        borrow = t;
      } else {
        borrow = 0;
      }
      rem[k + j] = v;
    }
    int hi = 0;
    for (int p = k - 1; borrow && p >= 0; --p) {
      int v = rem[p] - borrow;
      if (v < 0) {
        int t = (99 - v) / 100;
        v += t * 100;
        borrow = t;
      } else {
        borrow = 0;
      }
      rem[p] = v;
    }
    hi -= borrow;
    // Each pass adds the divisor back once until the remainder is no longer negative. For 2 / 3
    // the estimate 20100 / 300 = 67 takes away 201 from 200; one pass restores remainder 2 and
    // leaves 66.
    while (hi < 0) {
      --est;
      int carry = 0;
      for (int j = nuse - 1; j >= 0; --j) {
        int v = rem[k + j] + bd[j] + carry;
        carry = v >= 100;
        rem[k + j] = carry ? v - 100 : v;
      }
      for (int p = k - 1; carry && p >= 0; --p) {
        int v = rem[p] + 1;
        carry = v >= 100;
        rem[p] = carry ? 0 : v;
      }
      hi += carry;
    }
    q[k] = est;
  }
  DECWORK w;
  w.sign = sign;
  // Skipping a zero first byte keeps eight significant bytes. The guard byte is then estimated
  // from the last remainder byte and the divisor's first byte; in the other branch q[8] serves as
  // guard.
  if (q[0] == 0) {
    exponent -= 1;
    for (int j = 0; j < 8; ++j) w.digits[j] = static_cast<uint8_t>(q[j + 1]);
    int guard = rem[8] * 100 / bd[0];
    w.digits[8] = static_cast<uint8_t>(guard > 99 ? 99 : guard);
  } else {
    for (int j = 0; j < 9; ++j) w.digits[j] = static_cast<uint8_t>(q[j]);
  }
  w.exponent = exponent;
  int rc = ref::dec_normalize(&w, 0);
  ref::dec_from_work(&w, result);
  return rc;
}


// Writes an exponent byte and then n - 1 digit bytes, with null as all zeros. Negative numbers are
// complemented: -5 in three bytes is 62 95 0, where 62 is 255 - 193.
inline int dec_to_stored(const DECNUM* d, unsigned char* bytes, int n) {
  if (n <= 0) return DEC_OK;
  if (d->sign == DEC_NULL) {
    std::memset(bytes, 0, n);
    return DEC_OK;
  }
  const int ndig = n - 1;                 // digit bytes in the stored form
  const int nkeep = ndig < 8 ? ndig : 8;  // of which hold digits
  uint8_t g[8];
  std::memcpy(g, d->digits, 8);
  int e = d->exponent;
  int rc = DEC_OK;
  // The ndigits test also keeps g[ndig] inside the array, since it can only pass when ndig is
  // below 8. Kept in two bytes, 12 99 60 becomes 13 0.
  if (d->ndigits > ndig && g[ndig] >= 50) {
    int i = ndig - 1;
    while (i >= 0 && g[i] == 99) --i;
    if (i >= 0) {
      ++g[i];
      for (int j = i + 1; j < nkeep; ++j) g[j] = 0;
    } else if (e >= DEC_MAX_EXPONENT) {
      // No larger exponent to carry into: keep the truncated digits.
      rc = DEC_OVERFLOW;
    } else {
      std::memset(g, 0, sizeof g);
      g[0] = 1;
      ++e;
    }
  }
  for (int j = nkeep; j < 8; ++j) g[j] = 0;
  const bool neg = d->sign == DEC_NEGATIVE && d->ndigits != 0;
  const int b0 = (e + 192) & 0xFF;
  bytes[0] = static_cast<unsigned char>(neg ? 255 - b0 : b0);
  if (neg) {
    int last = last_nonzero(g, nkeep);
    // Taking the last nonzero byte from 100 keeps it within 1 to 99, so the trailing zeros stay
    // recognisable and dec_from_stored finds the same last position.
    for (int j = 0; j < last; ++j) g[j] = static_cast<uint8_t>(j == last - 1 ? 100 - g[j] : 99 - g[j]);
  }
  for (int j = 0; j < ndig; ++j) bytes[1 + j] = j < nkeep ? g[j] : 0;
  return rc;
}


// Reverses dec_to_stored. The result is set to null first, so it stays null when DEC_BADTEXT is
// returned. Digit bytes after the eighth are not decoded.
inline int dec_from_stored(const unsigned char* bytes, int n, DECNUM* result) {
  *result = dec_null;
  if (n <= 0) return DEC_OK;
  bool all_zero = true;
  for (int j = 0; j < n; ++j) {
    if (bytes[j] != 0) {
      all_zero = false;
      break;
    }
  }
  // This must come before the sign is read, because a first byte of 0 would otherwise count as
  // negative.
  if (all_zero) return DEC_OK;
  const int b0 = bytes[0];
  const bool neg = b0 < 128;
  const int e = neg ? 63 - b0 : b0 - 192;
  const int nd = n - 1 < 8 ? n - 1 : 8;
  uint8_t g[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int j = 0; j < nd; ++j) {
    if (bytes[1 + j] > 99) return DEC_BADTEXT;
    g[j] = bytes[1 + j];
  }
  int last = last_nonzero(g, nd);
  if (neg) {
    for (int j = 0; j < last && j < 8; ++j) g[j] = static_cast<uint8_t>(j == last - 1 ? 100 - g[j] : 99 - g[j]);
  }
  if (last == 0) {
    *result = dec_zero;
    return DEC_OK;
  }
  // Tested after the complement has been undone, so that cmp_magnitude can rely on a nonzero first
  // byte.
  if (g[0] == 0) return DEC_BADTEXT;
  result->exponent = static_cast<int16_t>(e);
  result->sign = neg ? DEC_NEGATIVE : DEC_POSITIVE;
  result->ndigits = static_cast<uint8_t>(last);
  std::memcpy(result->digits, g, 8);
  return DEC_OK;
}

// Rounds half up in magnitude to n decimal places. A byte holds two places, so p indexes the byte
// where the cut falls: 12.345 is 12 34 50 with exponent 1, and n = 2 gives p = 2.
inline int dec_round_places(DECNUM* d, int n) {
  if (n < 0) return DEC_NEGARG;
  if (d->sign == DEC_NULL) return DEC_OK;
  const int cnt = d->ndigits;
  const int p = d->exponent + n / 2;
  if (p >= cnt) return DEC_OK;
  if (p < 0) {
    *d = dec_zero;
    return DEC_OK;
  }
  uint8_t* g = d->digits;
  int carry;
  int keep;
  if (n & 1) {
    // For odd n the cut runs through the byte: its tens digit stays and its units digit is
    // rounded, so 34 becomes 39 and then 30, while 97 becomes 0 with a carry.
    int v = g[p] + 5;
    carry = v >= 100;
    if (carry) v -= 100;
    g[p] = static_cast<uint8_t>(v / 10 * 10);
    keep = p + 1;
  } else {
    carry = g[p] >= 50;
    keep = p;
  }
  for (int i = keep; i < 8; ++i) g[i] = 0;
  for (int i = p - 1; carry && i >= 0; --i) {
    if (g[i] == 99) {
      g[i] = 0;
    } else {
      ++g[i];
      carry = 0;
    }
  }
  int rc = DEC_OK;
  if (carry) {
    // Every kept byte was 99 and is now 0.
    g[0] = 1;
    // At p = 0 with even n no byte was kept, so keep must be raised to count the new 1: 0.60
    // rounded to 0 places becomes 1.
    keep = 1;
    if (d->exponent >= DEC_MAX_EXPONENT) {
      d->exponent = DEC_MAX_EXPONENT;
      rc = DEC_OVERFLOW;
    } else {
      d->exponent += 1;
    }
  }
  keep = last_nonzero(g, keep);
  if (keep == 0) {
    *d = dec_zero;
    return DEC_OK;
  }
  d->ndigits = static_cast<uint8_t>(keep);
  return rc;
}

// Finds the cut as dec_round_places does but drops the rest without a carry, so both signs move
// towards zero and the exponent cannot grow.
inline int dec_trunc_places(DECNUM* d, int n) {
  if (n < 0) return DEC_NEGARG;
  if (d->sign == DEC_NULL) return DEC_OK;
  const int cnt = d->ndigits;
  const int p = d->exponent + n / 2;
  if (p >= cnt) return DEC_OK;
  if (p < 0) {
    *d = dec_zero;
    return DEC_OK;
  }
  uint8_t* g = d->digits;
  int keep = p;
  if (n & 1) {
    // Clears only the units digit: 12.39 cut to one place turns byte 39 into 30.
    g[p] = static_cast<uint8_t>(g[p] / 10 * 10);
    keep = p + 1;
  }
  for (int i = keep; i < 8; ++i) g[i] = 0;
  keep = last_nonzero(g, keep);
  // A small value can lose its only digit, as 0.05 does at one place; the result is then dec_zero,
  // whatever the sign was.
  if (keep == 0) {
    *d = dec_zero;
    return DEC_OK;
  }
  d->ndigits = static_cast<uint8_t>(keep);
  return DEC_OK;
}

}  // namespace ref

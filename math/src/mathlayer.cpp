// Arithmetic layer: see mathlayer.h.
#include "math/src/mathlayer.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// SSE2 where the compiler offers it; the plain loop elsewhere or with
// ZAND_NO_SIMD (see decnum.cpp).
#if defined(__SSE2__) && !defined(ZAND_NO_SIMD)
#define ZAND_MATHLAYER_SSE2 1
#include <emmintrin.h>
#endif

// Wraps the return-code decimal library for the rest of the program: a result out of range is
// replaced by a usable value and reported as an error number, while a null operand or an
// impossible return code stops the process. Results flow from the dec routines through a mapping
// step to the caller, who may pass the error to chk_math; the store functions raise theirs
// themselves. Two process-wide settings steer this: the default flag decides whether errors are
// raised, the format word how nformat prints. The rest turns values into digits and lays them out
// as text.
int math_default_flag = 0;
int math_format_word = 0;

namespace {

// Null means no hook, and raise then just hands the error back to its caller.
void (*raise_hook)(int) = nullptr;

// Raises e through the hook; returns e when there is no hook or it returned.
int raise(int e) {
  if (raise_hook) raise_hook(e);
  return e;
}

// Expands where it is used, so __LINE__ names the failing call; helpers such as check_null take
// the line as a parameter for the same reason.
#define MATH_FATAL(code) math_fatal((code), __LINE__)

// Maps the library code of an operation to the layer's error and substitute.
inline int arith_result(int rc, bool negative, DECNUM* out, int line) {
  // Overflow and underflow share one error number and differ only in the substitute: the largest
  // value with the expected sign, or zero. The callers work out negative before the operation
  // because out may be one of the operands.
  if (rc == DEC_OK) {
    // A null result counts as a null operand and is fatal, so no caller goes on with a value that
    // has no number.
    if (out->sign == DEC_NULL) math_fatal(DEC_NULLARG, line);
    return 0;
  }
  if (rc == DEC_OVERFLOW) {
    *out = dec_largest;
    if (negative) out->sign = DEC_NEGATIVE;
    return MATH_ERR_OVERFLOW;
  }
  if (rc == DEC_UNDERFLOW) {
    *out = dec_zero;
    return MATH_ERR_OVERFLOW;
  }
  math_fatal(rc, line);
}

inline bool is_neg(const DECNUM* d) { return d->sign == DEC_NEGATIVE; }

inline void check_null(const DECNUM* d, int line) {
  if (d->sign == DEC_NULL) math_fatal(DEC_NULLARG, line);
}

}  // namespace

void math_set_raise_hook(void (*hook)(int error)) { raise_hook = hook; }

void math_fatal(int code, int line) {
  std::fprintf(stderr, "fatal math error cc #%d\n", code);
  std::fprintf(stderr, "file = %s, line = %d\n", "math/src/math", line);
  // Flushed by hand because abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

// ---- state and statements ---------------------------------------------------

void math_set_format(int word) { math_format_word = word; }

int math_stmt_standard() {
  math_format_word = NFMT_STANDARD;
  return 0;
}

int math_stmt_fixed(int32_t n) {
  // A rejected n leaves the current format as it was. The limit matches the check in nformat_word,
  // which aborts on a larger count.
  if (n < 0 || n > 14) return MATH_ERR_VALUE;
  math_format_word = NFMT_FIXED + n;
  return 0;
}

int math_stmt_float(int32_t n) {
  // The limit is 13, not 14, because FLOAT n prints n + 1 significant digits.
  if (n < 0 || n > 13) return MATH_ERR_VALUE;
  math_format_word = NFMT_FLOAT + n;
  return 0;
}

int math_stmt_default_on() {
  math_default_flag = 1;
  return 0;
}

int math_stmt_default_off() {
  math_default_flag = 0;
  return 0;
}

void math_reset_state() {
  math_format_word = 0;
  math_default_flag = 0;
}

int chk_math(int e) {
  // With the default flag set the error is not raised and the substitute already in the result
  // stands; e is returned either way.
  if (e != 0 && !math_default_flag) raise(e);
  return e;
}

// ---- arithmetic ---------------------------------------------------------------

int math_add(const DECNUM* a, const DECNUM* b, DECNUM* out) {
  // Only operands of the same sign can overflow a sum, so the substitute is negative just when
  // both are.
  const bool negative = is_neg(a) && is_neg(b);
  return arith_result(decadd(a, b, out), negative, out, __LINE__);
}

int math_sub(const DECNUM* a, const DECNUM* b, DECNUM* out) {
  // A difference can overflow downward only as negative minus positive; every other overflow is
  // positive.
  const bool negative = is_neg(a) && b->sign == DEC_POSITIVE;
  return arith_result(decsub(a, b, out), negative, out, __LINE__);
}

int math_mul(const DECNUM* a, const DECNUM* b, DECNUM* out) {
  const bool negative = is_neg(a) != is_neg(b);
  return arith_result(decmul(a, b, out), negative, out, __LINE__);
}

int math_div(const DECNUM* a, const DECNUM* b, DECNUM* out) {
  const bool negative = is_neg(a) != is_neg(b);
  const int rc = decdiv(a, b, out);
  // Division by zero bypasses arith_result and its null check, so the dividend is checked here.
  // The quotient becomes zero, not the largest value.
  if (rc == DEC_DIVZERO) {
    check_null(a, __LINE__);
    *out = dec_zero;
    return MATH_ERR_DIVZERO;
  }
  return arith_result(rc, negative, out, __LINE__);
}

int math_round(const DECNUM* d, int n, DECNUM* out) {
  check_null(d, __LINE__);
  // Saved first, since out may be d and the substitute below is positive.
  const uint8_t sign = d->sign;
  *out = *d;
  const int rc = dec_round_places(out, n);
  // Rounding past the largest exponent saturates without an error: the function still returns 0. A
  // negative n is fatal.
  if (rc == DEC_OVERFLOW) {
    *out = dec_largest;
    out->sign = sign;
  } else if (rc != DEC_OK) {
    MATH_FATAL(rc);
  }
  return 0;
}

int math_trunc(const DECNUM* d, int n, DECNUM* out) {
  check_null(d, __LINE__);
  *out = *d;
  const int rc = dec_trunc_places(out, n);
  if (rc != DEC_OK) MATH_FATAL(rc);
  return 0;
}

int math_precision(DECNUM* d, int n) {
  check_null(d, __LINE__);
  // Keep the exponent and the sign, round the mantissa 0.d1 d2 ... to n
  // digits, put the exponent back (a REAL's 14 in line: every REAL store
  // rounds so).
  if ((n == 14 ? dec_round_14(d) : dec_round_significant(d, n)) == DEC_OK) return 0;
  // The exponent passes 63: the largest value cut to the same number of
  // digits, with the value's sign.
  const uint8_t sign = d->sign;
  *d = dec_largest;
  // dec_trunc_places counts places from the decimal point, so with exponent 0 the point sits right
  // before the mantissa and n places are n digits. For n = 6 the 14 nines become 0.999999, and
  // exponent 63 then makes that 999999E+120.
  d->exponent = 0;
  dec_trunc_places(d, n);
  d->exponent = DEC_MAX_EXPONENT;
  d->sign = sign;
  return MATH_ERR_OVERFLOW;
}

int math_cmp(const DECNUM* a, const DECNUM* b) {
  const int rc = deccmp(a, b);
  // The null code is -2, which a caller testing for a negative result would take as "less".
  if (rc == DEC_NULLARG) MATH_FATAL(rc);
  return rc;
}

int math_sign(const DECNUM* d) {
  check_null(d, __LINE__);
  // Tested before the sign, because a zero may carry either sign byte.
  if (d->ndigits == 0) return 0;
  return d->sign == DEC_NEGATIVE ? -1 : 1;
}

void math_neg(const DECNUM* d, DECNUM* out) {
  check_null(d, __LINE__);
  *out = *d;
  dec_negate(out);
}

void math_zero(DECNUM* out) { *out = dec_zero; }
void math_one(DECNUM* out) { *out = dec_one; }
void math_max(DECNUM* out) { *out = dec_largest; }

// ---- conversions ------------------------------------------------------------------

int math_to_long(const DECNUM* d, int32_t* out) {
  check_null(d, __LINE__);
  const int rc = dec_to_long(d, out);
  if (rc == DEC_OK) return 0;
  // Only an out-of-range value is expected to fail here; it saturates to the nearest 32-bit limit.
  if (rc != DEC_OVERFLOW) MATH_FATAL(rc);
  *out = d->sign == DEC_NEGATIVE ? INT32_MIN : INT32_MAX;
  return MATH_ERR_INTEGER;
}

void math_from_long(int32_t i, DECNUM* out) {
  // dec_from_long turns INT32_MIN into null, so the true value comes from a constant.
  if (i == INT32_MIN) {
    *out = dec_int_min;
    return;
  }
  dec_from_long(i, out);
}

int math_to_double(const DECNUM* d, double* out) {
  check_null(d, __LINE__);
  *out = dec_to_double(d, REAL_DIGITS);
  return 0;
}

// Gives the value as m * 10^e with no trailing zeros in m. 1234.5 is held as 12 34 50 with
// exponent 2: v = 123450 and ex = 2 * (2 - 3) = -2, then one zero is stripped, giving 12345 and
// -1. Eight digit bytes stay below 10^16, so v cannot overflow. Zero gives 0, 0 and not negative.
void math_to_decimal(const DECNUM* d, uint64_t* m, int* e, int* neg) {
  check_null(d, __LINE__);
  uint64_t v = 0;
  for (int i = 0; i < d->ndigits; ++i) v = v * 100 + d->digits[i];
  // Value = 0.d1 d2 ... dn (base 100) * 100^exponent.
  int ex = 2 * (d->exponent - d->ndigits);
  // Without the test for zero this loop would never end, as 0 % 10 is 0.
  while (v != 0 && v % 10 == 0) {
    v /= 10;
    ++ex;
  }
  *m = v;
  *e = v ? ex : 0;
  *neg = v != 0 && d->sign == DEC_NEGATIVE;
}

int math_from_double(double x, DECNUM* out) {
  // dec_from_double reports success with a null value for a NaN, so it has to be caught before the
  // call.
  if (std::isnan(x)) {
    *out = dec_zero;
    return MATH_ERR_OVERFLOW;
  }
  const int rc = dec_from_double(x, out);
  if (rc == DEC_OK) return 0;
  if (rc == DEC_OVERFLOW) {
    *out = dec_largest;
    if (x < 0) out->sign = DEC_NEGATIVE;
    return MATH_ERR_OVERFLOW;
  }
  if (rc == DEC_UNDERFLOW) {
    *out = dec_zero;
    return MATH_ERR_OVERFLOW;
  }
  MATH_FATAL(rc);
}

int math_from_double_precision(double x, int n, DECNUM* out) {
  // The one-step conversion declines zero, NaN, infinities and values at the edge of the exponent
  // range; those take the two steps below, which supply the substitutes.
  if (dec_from_double_round(x, n, out)) return 0;
  const int rc = math_from_double(x, out);
  math_precision(out, n);
  return rc;
}

int math_from_str(const char* text, int len, DECNUM* out) {
  if (len < 0) len = 0;
  const int rc = deccvasc(text, len, out);
  switch (rc) {
    case DEC_OK:
      // The parser accepts an empty or blank text as null with code 0, which this layer treats as
      // a bad number.
      if (out->sign != DEC_NULL) return 0;
      // An empty or blank text is no number.
      *out = dec_zero;
      return MATH_ERR_BADNUM;
    case DEC_BADTEXT:
    case DEC_BIGEXP:
      *out = dec_zero;
      return MATH_ERR_BADNUM;
    case DEC_UNDERFLOW:
      *out = dec_zero;
      return MATH_ERR_OVERFLOW;
    case DEC_OVERFLOW: {
      // The parser leaves the parsed sign in out even on overflow; it is kept across the copy of
      // the positive largest value.
      const uint8_t sign = out->sign;
      *out = dec_largest;
      out->sign = sign;
      return MATH_ERR_OVERFLOW;
    }
    default:
      MATH_FATAL(rc);
  }
}

namespace {
// Only math_digits uses this buffer, so its text lasts until the next math_digits call on the same
// thread; math_to_str and nformat_word format into stack buffers.
thread_local char digit_buffer[DEC_CVT_MAX + 1];
const char* digits_of(const DECNUM* d, int n, int* decpt, int* neg, char* buf);
}  // namespace

const char* math_digits(const DECNUM* d, int n, int* decpt, int* neg) {
  check_null(d, __LINE__);
  return digits_of(d, n, decpt, neg, digit_buffer);
}

namespace {

// n significant digits of d into buf (DEC_CVT_MAX + 1 bytes), as
// math_digits gives them.
const char* digits_of(const DECNUM* d, int n, int* decpt, int* neg, char* buf) {
  const char* text = dec_cvt(d, n, false, decpt, neg, buf);
  // Null is excluded by the callers, so an empty text for a positive n means the rounding
  // overflowed.
  if (text[0] == '\0' && n > 0) {
    // Rounding to n digits would pass the largest exponent: the first n
    // digits, truncated, are the nearest text.
    DECNUM t = *d;
    // Number of decimal digits: two a byte, less one when the first byte is below 10. Nothing
    // needs cutting when there are n or fewer.
    const int dd = t.ndigits ? 2 * t.ndigits - (t.digits[0] < 10) : 0;
    if (dd > n) {
      const int e = t.exponent;
      t.exponent = 0;
      // With the exponent set to 0 the mantissa is cut by places. A first byte below 10 fills two
      // places with one digit, hence n + 1. For 99 99 99 at exponent 63 and n = 3, this leaves
      // 0.999 and the text "999".
      dec_trunc_places(&t, t.digits[0] < 10 ? n + 1 : n);
      t.exponent = static_cast<int16_t>(e);
    }
    text = dec_cvt(&t, n, false, decpt, neg, buf);
  }
  return text;
}

// Writes "E", the exponent's sign and at least two digits; returns the end.
char* put_exponent(char* o, int ex, bool plus_sign) {
  *o++ = 'E';
  if (ex < 0) {
    *o++ = '-';
    ex = -ex;
  } else if (plus_sign) {
    *o++ = '+';
  }
  // Exponents stay within three digits, since 100^63 is 10^126; the hundreds digit appears only
  // when needed.
  if (ex >= 100) *o++ = static_cast<char>('0' + ex / 100);
  *o++ = static_cast<char>('0' + ex / 10 % 10);
  *o++ = static_cast<char>('0' + ex % 10);
  *o = '\0';
  return o;
}

// math_to_str's text from n digits dg with point position p.
void plain_text(const char* dg, int n, int p, int neg, char* buffer) {
  // Zero prints as a bare "0", without a sign or a point.
  if (dg[0] == '0' || dg[0] == '\0') {
    std::strcpy(buffer, "0");
    return;
  }
  int len = n;  // dec_cvt gives exactly n digits
#if ZAND_MATHLAYER_SSE2
  if (n <= 16) {
    // The last digit that is not "0" (dg holds DEC_CVT_MAX + 1 bytes).
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dg));
    // One bit for each of the first n characters that is not "0"; the mask drops what lies beyond
    // them. "1250" with n = 4 gives binary 0111, so the length below is 32 - 29 = 3.
    const unsigned nonzero =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('0')))) & ((1u << n) - 1);
    len = nonzero ? 32 - __builtin_clz(nonzero) : 1;
  } else {
    while (len > 1 && dg[len - 1] == '0') --len;
  }
#else
  while (len > 1 && dg[len - 1] == '0') --len;
#endif
  char* o = buffer;
  if (neg) *o++ = '-';
  // Each copy moves 16 bytes whatever the length, and the point, the second copy and the
  // terminator overwrite the surplus. Up to 33 bytes of the buffer can be written, so it must be
  // larger than the final text.
  if (p > 0 && p <= len && len <= 16 && p <= n) {
    // The common case, digits with a point inside or after them: whole
    // 16-byte copies (both buffers have the room).
    std::memcpy(o, dg, 16);
    o += p;
    if (len > p) {
      *o++ = '.';
      std::memcpy(o, dg + p, 16);
      o += len - p;
    }
    *o = '\0';
    return;
  }
  // Exponent form is used when the whole part has more than n digits, or a small value needs more
  // than n places. With n = 6 and digits 123, p = -3 prints 0.000123, while p = -4 needs 7 places
  // and prints 1.23E-05.
  if (p > n || (p < 0 && len - p > n)) {
    *o++ = dg[0];
    if (len > 1) {
      *o++ = '.';
      std::memcpy(o, dg + 1, len - 1);
      o += len - 1;
    }
    put_exponent(o, p - 1, true);  // "E%+03d"
    return;
  }
  if (p < 1) {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -p; ++i) *o++ = '0';
    std::memcpy(o, dg, len);
    o += len;
  } else {
    // Zeros fill the gap when the point lies beyond the kept digits: "12" with p = 4 gives 1200.
    if (p <= len) {
      std::memcpy(o, dg, p);
    } else {
      std::memcpy(o, dg, len);
      std::memset(o + len, '0', p - len);
    }
    o += p;
    if (len > p) {
      *o++ = '.';
      std::memcpy(o, dg + p, len - p);
      o += len - p;
    }
  }
  *o = '\0';
}

}  // namespace

void math_to_str(const DECNUM* d, int n, char* buffer) {
  buffer[0] = '\0';
  // An n below 1 gives an empty text, and returns before the null check.
  if (n < 1) return;
  if (n > DEC_CVT_MAX) n = DEC_CVT_MAX;
  check_null(d, __LINE__);
  int p = 0, neg = 0;
  char digits[DEC_CVT_MAX + 1];
  const char* dg = digits_of(d, n, &p, &neg, digits);
  plain_text(dg, n, p, neg, buffer);
}

void math_to_asc(const DECNUM* d, char* buffer, int width, int places) {
  check_null(d, __LINE__);
  if (width < 0) width = 0;
  // dectoasc writes exactly width characters and no terminator, so the buffer must hold width + 1.
  dectoasc(d, buffer, width, places);
  int len = width;
  while (len > 0 && buffer[len - 1] == ' ') --len;
  buffer[len] = '\0';
}

int math_to_stored(const DECNUM* d, unsigned char* bytes, int n) {
  // A carry at the largest exponent leaves the truncated digits: the nearest
  // value the form can hold, so it is no error here.
  dec_to_stored(d, bytes, n);
  return 0;
}

int math_from_stored(const unsigned char* bytes, int n, DECNUM* out) {
  const int rc = dec_from_stored(bytes, n, out);
  // Bytes that are all zero decode to null with code 0; this layer rejects them like a malformed
  // form and gives zero.
  if (rc != DEC_OK || out->sign == DEC_NULL) {
    *out = dec_zero;
    return MATH_ERR_CONVERT;
  }
  return 0;
}

// ---- number formats -----------------------------------------------------------------

namespace {

[[noreturn]] void illegal_format() {
  std::fprintf(stderr, "nformat(): Illegal numeric format\n");
  std::fflush(stderr);
  std::abort();
}

// STANDARD's exponent form of 14 digits with point position p:
// "%c%c.%.*sE%c%02d", or "%c%cE%c%02d" when only one digit is left.
void standard_exponent(char* out, char sc, const char* dg, int p) {
  int len = static_cast<int>(std::strlen(dg));
  while (len > 1 && dg[len - 1] == '0') --len;
  char* o = out;
  *o++ = sc;
  *o++ = dg[0];
  if (len > 1) {
    *o++ = '.';
    std::memcpy(o, dg + 1, len - 1);
    o += len - 1;
  }
  // The digits read d.ddd while p counts from before the first one, so the exponent is p - 1:
  // 1E+20 has p = 21.
  put_exponent(o, p - 1, true);
}

// "%c%s": the sign character, then the text (bounded by the buffer).
void signed_text(char* out, char sc, const char* s) {
  out[0] = sc;
  int i = 0;
  // The bound leaves room for the sign character and the terminator, cutting a longer text.
  for (; s[i] && i < NFORMAT_SIZE - 2; ++i) out[1 + i] = s[i];
  out[1 + i] = '\0';
}

}  // namespace

// The word picks the layout by range: below NFMT_FIXED is STANDARD, and the offset above
// NFMT_FIXED or NFMT_FLOAT is the digit count. The sign column is always written, blank for zero
// and positive values.
const char* nformat_word(const DECNUM* value, int word, char* buffer) {
  check_null(value, __LINE__);
  const bool nonzero = value->ndigits != 0;
  const char sc = value->sign == DEC_NEGATIVE && nonzero ? '-' : ' ';
  int p = 0, neg = 0;
  char tmp[MATH_STR_SIZE];
  char digits[DEC_CVT_MAX + 1];
  if (word < NFMT_FIXED) {
    const char* dg = digits_of(value, REAL_DIGITS, &p, &neg, digits);
    if (p >= -14 && p < 15) {
      plain_text(dg, REAL_DIGITS, p, neg, tmp);
      const char* s = tmp;
      // plain_text's own minus is skipped because signed_text writes the sign, and the zero before
      // the point is dropped: -0.5 prints as "-.5".
      if (*s == '-') ++s;
      if (s[0] == '0' && s[1] == '.') ++s;
      signed_text(buffer, sc, s);
    } else {
      standard_exponent(buffer, sc, dg, p);
    }
    return buffer;
  }
  if (word < NFMT_FLOAT) {
    const int n = word - NFMT_FIXED;
    if (n > 14) illegal_format();
    const char* dg = digits_of(value, REAL_DIGITS, &p, &neg, digits);
    // Sign, p digits, point and n places must fit the 29 columns. Within these limits only p = 14
    // with n = 14 does not (30), and it takes the exponent form.
    if (p >= -14 && p < 15 && !(n >= 1 && p >= 0 && p + n + 2 > 29)) {
      math_to_asc(value, tmp, 29, n);
      const char* s = tmp;
      if (*s == '-') ++s;
      // Unlike other values, zero keeps the digit before its point.
      if (nonzero && s[0] == '0' && s[1] == '.') ++s;
      signed_text(buffer, sc, s);
    } else {
      standard_exponent(buffer, sc, dg, p);
    }
    return buffer;
  }
  if (word < NFMT_FLOAT + 0x100) {
    const int n = word - NFMT_FLOAT;
    if (n > 13) illegal_format();
    // One digit before the point and n after it, trailing zeros kept: 1234.5 under FLOAT 2 has
    // digits 123 and p = 4, printing " 1.23E+03".
    const char* dg = digits_of(value, n + 1, &p, &neg, digits);
    // "%c%c.%.*sE%c%02d", or "%c%cE%c%02d" for FLOAT 0.
    char* o = buffer;
    *o++ = sc;
    *o++ = dg[0];
    if (n > 0) {
      *o++ = '.';
      std::memcpy(o, dg + 1, n);
      o += n;
    }
    // Zero has no meaningful point position, so its exponent is set to 0.
    put_exponent(o, nonzero ? p - 1 : 0, true);
    return buffer;
  }
  illegal_format();
}

const char* nformat(const DECNUM* value, char* buffer) { return nformat_word(value, math_format_word, buffer); }

// ---- REAL and SHORT stores --------------------------------------------------------

namespace {

inline int store_rounded(const DECNUM* d, DECNUM* cell, int digits, int error) {
  // Rounds a copy, so a store that fails leaves the cell untouched. With the default flag set the
  // substitute from math_precision is stored and 0 is returned.
  DECNUM t = *d;
  if (math_precision(&t, digits) != 0 && !math_default_flag) return raise(error);
  *cell = t;
  return 0;
}

}  // namespace

int store_real(const DECNUM* d, DECNUM* cell) { return store_rounded(d, cell, REAL_DIGITS, MATH_ERR_REAL); }
int store_short(const DECNUM* d, DECNUM* cell) { return store_rounded(d, cell, SHORT_DIGITS, MATH_ERR_SHORT); }

// For cells held as 32-bit words: the value is rounded into a DECNUM first and its 12 bytes are
// copied only on success, so the cell must span three words.
int store_real(const DECNUM* d, uint32_t* cell) {
  DECNUM t;
  const int rc = store_real(d, &t);
  if (rc == 0) std::memcpy(cell, &t, sizeof t);
  return rc;
}

int store_short(const DECNUM* d, uint32_t* cell) {
  DECNUM t;
  const int rc = store_short(d, &t);
  if (rc == 0) std::memcpy(cell, &t, sizeof t);
  return rc;
}

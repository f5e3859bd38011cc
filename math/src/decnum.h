// Decimal numbers and the decimal library.
//
// A DECNUM is the 12-byte decimal floating-point number that holds every REAL
// and SHORT value, every numeric constant and every intermediate numeric
// result.  This library owns the representation: comparison, negation,
// rounding and truncation, the four operations, digit strings and
// fixed-width text, parsing, conversion to and from 32-bit integers and
// doubles, and the sortable stored form.
//
// The library reports by return code only: it never raises interpreter
// errors, never prints and never stops the process.  It uses no heap; all
// work happens in fixed working numbers on the stack.  Everything outside the
// math directory goes through the arithmetic layer (mathlayer.h) instead of
// calling these functions directly.
#pragma once

#include <cstdint>
#include <cstring>

// Layout (little-endian head word):
//   head word bits 0-15   signed base-100 exponent, -64 .. 63
//   head word bits 16-23  sign: 1 positive, 0 negative, 0xFF null (no value)
//   head word bits 24-31  number of significant base-100 digits, 0 .. 8
//   8 digit bytes         base-100 digits 0 .. 99, most significant first
//
// Value = sign * 0.d1 d2 ... dn (base 100) * 100^exponent.  A value is
// normalised: d1 != 0 and dn != 0, digit bytes beyond the count are 0.  Zero
// has digit count 0; its canonical head is sign 1, exponent 0 (head word
// 0x00010000).  Eight base-100 digits give 15 or 16 significant decimal
// digits (the first byte may hold a single decimal digit).
struct DECNUM {
  int16_t exponent;   // power of 100
  uint8_t sign;       // DEC_POSITIVE, DEC_NEGATIVE or DEC_NULL
  uint8_t ndigits;    // significant base-100 digit bytes
  uint8_t digits[8];  // base-100 digits, most significant first
};
static_assert(sizeof(DECNUM) == 12, "DECNUM is 12 bytes");

inline constexpr uint8_t DEC_POSITIVE = 1;
inline constexpr uint8_t DEC_NEGATIVE = 0;
inline constexpr uint8_t DEC_NULL = 0xFF;
inline constexpr int DEC_MAX_EXPONENT = 63;
inline constexpr int DEC_MIN_EXPONENT = -64;
inline constexpr int DEC_MAX_DIGITS = 8;

// Return codes of the library.
inline constexpr int DEC_OK = 0;
inline constexpr int DEC_OVERFLOW = -1200;
inline constexpr int DEC_UNDERFLOW = -1201;
inline constexpr int DEC_DIVZERO = -1202;
inline constexpr int DEC_BADTEXT = -1213;    // bad number text (also a bad stored form)
inline constexpr int DEC_BIGEXP = -1216;     // exponent of a number text of 1000 or more
inline constexpr int DEC_NEGARG = -1;        // negative digit argument of round/trunc
inline constexpr int DEC_NULLARG = -2;       // null operand of deccmp

// The head word as one 32-bit number (exponent | sign << 16 | count << 24),
// of a value or of its parts.
constexpr uint32_t dec_head(int exponent, uint8_t sign, unsigned count) {
  return static_cast<uint16_t>(exponent) | uint32_t{sign} << 16 | count << 24;
}
inline uint32_t dec_head(const DECNUM* d) {
  return static_cast<uint16_t>(d->exponent) | uint32_t(d->sign) << 16 | uint32_t(d->ndigits) << 24;
}
inline void dec_set_head(DECNUM* d, uint32_t head) {
  d->exponent = static_cast<int16_t>(head & 0xFFFF);
  d->sign = static_cast<uint8_t>(head >> 16);
  d->ndigits = static_cast<uint8_t>(head >> 24);
}
// The 12 bytes of a value (a DECNUM, or a variable's cell) as the two words
// a structure copy moves: the 8 bytes from offset 0 (the head word in the
// low half, digits[0..3] in the high one) and the 4 from offset 8
// (digits[4..7]).  A value written as these words is read back from the
// stores, as them or as a whole structure; one written a field at a time
// makes such a read wait for the stores.
inline void dec_load_words(const void* p, uint64_t* w0, uint32_t* w1) {
  __builtin_memcpy(w0, p, 8);
  __builtin_memcpy(w1, static_cast<const unsigned char*>(p) + 8, 4);
}
inline void dec_store_words(void* p, uint64_t w0, uint32_t w1) {
  __builtin_memcpy(p, &w0, 8);
  __builtin_memcpy(static_cast<unsigned char*>(p) + 8, &w1, 4);
}
inline bool dec_is_null(const DECNUM* d) { return d->sign == DEC_NULL; }
inline bool dec_is_zero(const DECNUM* d) { return d->ndigits == 0; }

// Constants kept in static data.
extern const DECNUM dec_zero;      // head 0x00010000
extern const DECNUM dec_one;       // exponent 1, one digit 1
extern const DECNUM dec_largest;   // 99999999999999E+112, the REAL maximum (14 nines)
extern const DECNUM dec_null;      // sign 0xFF
extern const DECNUM dec_int_min;   // -2147483648
extern const DECNUM dec_int_max;   //  2147483647

// Working number: the head and 9 digit bytes; the ninth byte is a guard digit
// that dec_normalize rounds away.  The exponent is wider than in a DECNUM so
// that out-of-range intermediate results are detected, not wrapped.
struct DECWORK {
  int32_t exponent;
  uint8_t sign;
  uint8_t ndigits;
  uint8_t digits[9];
};

// Compare by value: -1, 0, 1, or DEC_NULLARG (-2) if either is null.
int deccmp(const DECNUM* a, const DECNUM* b);
// deccmp in line (deccmp is this), for the comparisons of the decoded lines.
inline int dec_compare(const DECNUM* a, const DECNUM* b) {
  if (a->sign == DEC_NULL || b->sign == DEC_NULL) return DEC_NULLARG;
  if (a->ndigits == 0 && b->ndigits == 0) return 0;
  if (a->sign != b->sign) return a->sign == DEC_POSITIVE ? 1 : -1;
  int mag;
  if (a->exponent == b->exponent) {
    // The digit bytes as big-endian words: comparing them compares the digits.
    uint64_t wa, wb;
    uint32_t ha, hb;
    dec_load_words(a, &wa, &ha);
    dec_load_words(b, &wb, &hb);
    const uint64_t ka = __builtin_bswap64(wa >> 32 | uint64_t{ha} << 32);
    const uint64_t kb = __builtin_bswap64(wb >> 32 | uint64_t{hb} << 32);
    mag = (ka > kb) - (ka < kb);
  } else if (a->ndigits == 0) {
    mag = -1;
  } else if (b->ndigits == 0) {
    mag = 1;
  } else {
    mag = a->exponent > b->exponent ? 1 : -1;
  }
  return a->sign == DEC_POSITIVE ? mag : -mag;
}
// Flip the sign of a non-zero value in place; null stays null.  Returns 0.
int dec_negate(DECNUM* d);
// Round to n decimal places, half away from zero: 0, -1200, or -1 for n < 0.
int dec_round_places(DECNUM* d, int n);
// Round to n significant decimal digits, half away from zero, as the REAL
// and SHORT precisions need it (the rounding of the mantissa 0.d1 d2 ... to
// n places, or n + 1 when d1 < 10): 0, or -1200 when the rounding would pass
// the largest exponent (d is then unchanged).  Null and zero stay.
int dec_round_significant(DECNUM* d, int n);
// dec_round_significant(d, 14) for the values dec_round_14 leaves to it.
int dec_round_14_other(DECNUM* d);
// The 14-digit rounding of dec_round_14 on the 8 digit bytes x of a
// normalised value (d1 in the top byte): true with *x and *exponent
// rounded; false, both unchanged, when the rounding would pass the largest
// exponent.
inline bool dec_round_14_packed(uint64_t* px, int* exponent) {
  uint64_t x = *px;
  const unsigned first = static_cast<unsigned>(x >> 56);
  // 14 digits end with the seventh byte when d1 holds two decimal digits:
  // the eighth goes, rounding up from 50; when d1 holds one, the eighth
  // keeps its tens digit, rounded by its units (up to 100 from 95).
  const unsigned last = static_cast<unsigned>(x & 0xFF);
  const unsigned kept = first >= 10 ? 0 : (last + 5) / 10 * 10;
  const bool up = first >= 10 ? last >= 50 : kept == 100;
  x = (x & ~0xFFULL) | (kept == 100 ? 0 : kept);
  int e = *exponent;
  if (up) {
    // One more in the seventh byte with base-100 carries: adding 156 to
    // every byte makes a byte of 100 or more carry out of it; the bytes that
    // did not carry have the top bit set and get the 156 taken off again.
    constexpr uint64_t kBias = 0x9C9C9C9C9C9C9C9CULL;
    const bool carry = __builtin_add_overflow(x, (1ULL << 8) + kBias, &x);
    x -= ((x & 0x8080808080808080ULL) >> 7) * 0x9C;
    if (carry) {  // every kept byte was 99
      x = 1ULL << 56;
      if (++e > DEC_MAX_EXPONENT) return false;
    }
  }
  *px = x;
  *exponent = e;
  return true;
}
// dec_round_significant(d, 14) in line, for the REAL stores that round
// every product and sum of 15 or 16 digits: the same result and return code.
inline int dec_round_14(DECNUM* d) {
  // The value is read and written as the 8-byte word at offset 0 and the
  // 4-byte word at offset 8, the way a structure copy moves it.
  uint64_t w0;
  uint32_t w1;
  dec_load_words(d, &w0, &w1);
  uint64_t x = __builtin_bswap64(w0 >> 32 | uint64_t{w1} << 32);  // d1 in the top byte
  const unsigned first = static_cast<unsigned>(x >> 56);
  // Only a value of 8 digit bytes loses digits (the general routine leaves
  // every value of 7 or fewer as it is, null and zero too); null and not
  // normalised values of 8 and more take the general routine.
  const unsigned sign = static_cast<unsigned>(w0 >> 16) & 0xFF, count_in = static_cast<unsigned>(w0 >> 24) & 0xFF;
  if (__builtin_expect(count_in != 8 || sign == DEC_NULL || first == 0, 0)) return dec_round_14_other(d);
  int exponent = d->exponent;
  if (!dec_round_14_packed(&x, &exponent)) return DEC_OVERFLOW;
  const uint32_t count = 8 - (static_cast<unsigned>(__builtin_ctzll(x)) >> 3);
  const uint64_t le = __builtin_bswap64(x);
  w0 = (static_cast<uint16_t>(exponent) | (w0 & 0x00FF0000ULL) | uint64_t{count} << 24) | le << 32;
  w1 = static_cast<uint32_t>(le >> 32);
  dec_store_words(d, w0, w1);
  return DEC_OK;
}
// Truncate toward zero to n decimal places: 0, or -1 for n < 0.
int dec_trunc_places(DECNUM* d, int n);
// result = a + b, a - b, a * b: 0, -1200, -1201.  result may be a or b.
int decadd(const DECNUM* a, const DECNUM* b, DECNUM* result);
int decsub(const DECNUM* a, const DECNUM* b, DECNUM* result);
int decmul(const DECNUM* a, const DECNUM* b, DECNUM* result);
// decmul, then dec_round_14 on the product when decmul returns 0: the
// product a REAL store keeps, in one step.  The return code is decmul's
// when not 0, else dec_round_14's (-1200: the product is left unrounded).
// The same for decadd and decsub.
int decmul_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result);
int decadd_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result);
int decsub_round_14(const DECNUM* a, const DECNUM* b, DECNUM* result);
// result = a / b: 0, -1200, -1201, -1202 (b zero; result is zero).
int decdiv(const DECNUM* a, const DECNUM* b, DECNUM* result);

// Digit text with n significant digits (dececvt) or n digits after the
// decimal point (decfcvt), rounded half away from zero; *decpt receives the
// decimal point position, *neg 1 for a negative value.  The text lives in one
// per-thread static buffer that the next call overwrites.  A null value, a
// negative digit count or a rounding that overflows gives an empty text.  At
// most DEC_CVT_MAX digits are produced.
inline constexpr int DEC_CVT_MAX = 151;
const char* dececvt(const DECNUM* d, int n, int* decpt, int* neg);
const char* decfcvt(const DECNUM* d, int n, int* decpt, int* neg);
// The same into a caller buffer of at least DEC_CVT_MAX + 1 bytes.
const char* dec_cvt(const DECNUM* d, int n, bool fixed, int* decpt, int* neg, char* buf);

// Fixed-width text: exactly width characters (no terminator) with places
// digits after the point (0..14); falls back to the exponent form, then to
// all "*" (or "0" for tiny values).  A null value gives blanks.  Returns 0.
int dectoasc(const DECNUM* d, char* buffer, int width, int places);

// Parse text of the given length: 0 (an empty or all-blank text gives the
// null value), -1213 bad text, -1216 exponent of 1000 or more, -1200/-1201
// out of range (the result then has the limiting exponent and the parsed
// sign).
int deccvasc(const char* text, int length, DECNUM* result);

// 32-bit integers: INT_MIN converts to null in both directions.
int dec_from_long(int32_t i, DECNUM* result);             // returns 0
int dec_to_long(const DECNUM* d, int32_t* result);        // 0 or -1200; truncates toward zero

// The double nearest to m * 10^e (ties to even), as reading the text
// "<m>e<e>" gives it, computed without the text.
double dec_scaled_to_double(uint64_t m, int e);

// The double nearest to d rounded to n (1..16) significant digits, half
// away from zero; where that rounding would pass the largest exponent, to
// the first n digits.  Zero (of either sign) gives +0.  d is not null.
double dec_to_double(const DECNUM* d, int n);

// Double with 15 significant digits: 0, -1200, -1201.  An infinity gives
// -1200 (the limiting exponent and the value's sign); a NaN gives the null
// value and 0: the arithmetic layer tests for it first.
int dec_from_double(double x, DECNUM* result);
// dec_from_double's value rounded to n (1..15) significant digits as
// dec_round_significant rounds it, in one step: true with *result; false,
// *result unchanged, for zero, NaN and infinities and where either step
// would leave the exponent range (the two steps decide those).
bool dec_from_double_round(double x, int n, DECNUM* result);
// The same to 14 digits (a REAL's), without the count to look at.
bool dec_from_double_round14(double x, DECNUM* result);

// Sortable stored form of n bytes (n >= 1), ordered by unsigned byte
// comparison.  Null gives n zero bytes.  A rounding carry at the largest
// exponent keeps the truncated digits (saturates) and returns -1200; else 0.
int dec_to_stored(const DECNUM* d, unsigned char* bytes, int n);
// Stored form back.  All bytes zero gives null and 0.  A digit byte above 99
// or a first digit 0 before non-zero digits (no value this library writes)
// gives null and -1213.
int dec_from_stored(const unsigned char* bytes, int n, DECNUM* result);

// Round the guard digit, normalise and check the range of a working number
// in place; a carry > 0 is a new leading digit.  0, -1200 or -1201 (the
// exponent is then set to the limit, the digits stay as computed).
int dec_normalize(DECWORK* w, int carry);
// Copy a normalised working number into a DECNUM.
void dec_from_work(const DECWORK* w, DECNUM* d);

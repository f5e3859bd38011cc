// Arithmetic layer: every numeric operation of the interpreter (and of the
// DLL host) goes through here, never directly into the decimal library.
//
// The layer turns the library's overflow, underflow and division-by-zero
// codes into interpreter error numbers with a defined substitute value, stops
// the process on any impossible code or a null value (math_fatal), and offers
// the conversions the rest of the system needs.  Above it sit the REAL and
// SHORT stores, the DEFAULT ON switch and the number formats used for REAL
// output.
//
// Error numbers returned: 19 improper value, 20 integer-precision overflow,
// 21 short-precision overflow, 22 real-precision overflow, 23 intermediate-
// precision overflow (also underflow), 31 division by zero, 32 bad number
// text, 204 conversion error.  Every routine leaves a usable value in its
// result whatever it returns.
//
// Raising errors: the math library does not depend on the interpreter.
// store_real, store_short and chk_math raise through a hook that the program
// installs at start-up with math_set_raise_hook; the interpreter installs its
// raise_error, which does not return (it unwinds to the statement recovery
// point with the interpreter's internal exception; the frames of this layer
// own nothing that needs a destructor, so unwinding through them is safe).
// Without a hook, or if the hook returns, those routines return the error
// number to their caller instead.
#pragma once

#include <cstdint>

#include "math/src/decnum.h"

// Error numbers of the arithmetic layer.
inline constexpr int MATH_ERR_VALUE = 19;
inline constexpr int MATH_ERR_INTEGER = 20;
inline constexpr int MATH_ERR_SHORT = 21;
inline constexpr int MATH_ERR_REAL = 22;
inline constexpr int MATH_ERR_OVERFLOW = 23;
inline constexpr int MATH_ERR_DIVZERO = 31;
inline constexpr int MATH_ERR_BADNUM = 32;
inline constexpr int MATH_ERR_CONVERT = 204;

// Significant digits of the two stored precisions.
inline constexpr int REAL_DIGITS = 14;
inline constexpr int SHORT_DIGITS = 6;

// ---- error raising --------------------------------------------------------

// Installs the routine that raises an interpreter error (nullptr removes it).
void math_set_raise_hook(void (*raise)(int error));

// Internal fault (an impossible library code, or a null operand or result):
// prints "fatal math error cc #<code>" and "file = math/src/math, line =
// <line>" on standard error and aborts.
[[noreturn]] void math_fatal(int code, int line);

// ---- process-wide state ---------------------------------------------------

// DEFAULT ON flag: 0 at start-up (DEFAULT OFF); DEFAULT ON sets it to 1.
// Under DEFAULT ON the errors of the arithmetic layer are not raised; the
// substitute value is kept in either case.
extern int math_default_flag;
// Number format word: below 0x100 STANDARD, 0x100 + n FIXED n, 0x200 + n
// FLOAT n.  0 at start-up.
extern int math_format_word;

inline constexpr int NFMT_STANDARD = 0;
inline constexpr int NFMT_FIXED = 0x100;
inline constexpr int NFMT_FLOAT = 0x200;

inline int math_get_default() { return math_default_flag; }
inline void math_set_default(int on) { math_default_flag = on ? 1 : 0; }
inline int math_get_format() { return math_format_word; }
void math_set_format(int word);  // raw word, as saved and restored by callers

// The statements.  Each returns 0 or an error number.
int math_stmt_standard();           // STANDARD
int math_stmt_fixed(int32_t n);     // FIXED n: n < 0 or n > 14 -> 19
int math_stmt_float(int32_t n);     // FLOAT n: n < 0 or n > 13 -> 19
int math_stmt_default_on();         // DEFAULT ON
int math_stmt_default_off();        // DEFAULT OFF
// Program end: number format and DEFAULT ON back to 0.
void math_reset_state();

// Raise a non-zero error number e returned by a math routine unless DEFAULT
// ON is in force; returns e.
int chk_math(int e);

// ---- arithmetic -----------------------------------------------------------

// out = a op b; 0 or an error number.  On overflow the largest value (its
// sign from the operands: add negative when both are negative, sub when a is
// negative and b is zero or positive, mul/div when exactly one is negative)
// and 23; on underflow zero and 23; division by zero: zero and 31.  out may
// be a or b.
int math_add(const DECNUM* a, const DECNUM* b, DECNUM* out);
int math_sub(const DECNUM* a, const DECNUM* b, DECNUM* out);
int math_mul(const DECNUM* a, const DECNUM* b, DECNUM* out);
int math_div(const DECNUM* a, const DECNUM* b, DECNUM* out);

// True when d, normalised, has at most 14 significant digits, so that
// math_precision(d, REAL_DIGITS) leaves it as it is: at most 7 digit bytes,
// or 8 whose first holds one digit and whose last ends in a zero digit.
inline bool math_fits_real(const DECNUM* d) {
  return d->ndigits <= 7 ||
         (d->ndigits == 8 && d->digits[0] < 10 && d->digits[7] % 10 == 0 && d->digits[7] != 0);
}

// Round to n >= 0 decimal places (half away from zero); overflow gives the
// largest value with d's sign.  Always 0.
int math_round(const DECNUM* d, int n, DECNUM* out);
// Truncate toward zero to n decimal places (n = 0: the integer part).
int math_trunc(const DECNUM* d, int n, DECNUM* out);
// Round to n significant decimal digits in place: 0, or 23 when the rounding
// passes the largest exponent (the value is then the largest value cut to n
// digits, with d's sign).
int math_precision(DECNUM* d, int n);
// The 14-digit rounding of a REAL store in line: 0, or nonzero with d
// unchanged when it passes the largest exponent (math_precision then gives
// the substitute and the error).
inline int math_precision_real(DECNUM* d) { return dec_round_14(d); }

int math_cmp(const DECNUM* a, const DECNUM* b);  // -1, 0, 1
int math_sign(const DECNUM* d);                  // -1, 0, 1
void math_neg(const DECNUM* d, DECNUM* out);
void math_zero(DECNUM* out);
void math_one(DECNUM* out);
void math_max(DECNUM* out);

// ---- conversions ----------------------------------------------------------

// Truncate toward zero; out of range: INT_MAX or INT_MIN by sign and 20.
int math_to_long(const DECNUM* d, int32_t* out);
// Exact; INT_MIN gives -2147483648 (the stored constant).
void math_from_long(int32_t i, DECNUM* out);
// The double nearest to d rounded to 14 digits: the value math_to_str's
// 14-digit text reads back as, computed without the text.
int math_to_double(const DECNUM* d, double* out);
// The exact value as |d| = *m * 10^*e (*m < 10^16, without trailing zeros;
// 0 and e = 0 for zero) and *neg 1 for a negative value.
void math_to_decimal(const DECNUM* d, uint64_t* m, int* e, int* neg);
// NaN: zero and 23; infinity or overflow: the largest value with x's sign and
// 23; underflow: zero and 23; else 15 significant digits.
int math_from_double(double x, DECNUM* out);
// math_from_double's value and error, then rounded by math_precision to n
// (1..15) digits (its error ignored).
int math_from_double_precision(double x, int n, DECNUM* out);
// Parse text (not terminated; len bytes): empty or blank text, bad text or an
// exponent of 1000 or more: zero and 32; underflow: zero and 23; overflow:
// the largest value with the parsed sign and 23.  Not rounded to a precision.
int math_from_str(const char* text, int len, DECNUM* out);

// n significant digits (dececvt); *decpt, *neg as there.  A zero value gives
// point position 0 and flag 0.  The text is in a per-thread buffer that the
// next digit conversion overwrites.  A value whose rounding to n digits would
// pass the largest exponent gives its first n digits, truncated.
const char* math_digits(const DECNUM* d, int n, int* decpt, int* neg);

// Plain text with n significant digits ("0", "-12.5", "0.001", "1.5E+20").
// The buffer needs MATH_STR_SIZE bytes; the text is terminated.
inline constexpr int MATH_STR_SIZE = DEC_CVT_MAX + 16;
void math_to_str(const DECNUM* d, int n, char* buffer);
// dectoasc in a field of width characters with places decimals, trailing
// blanks cut, terminated: the buffer needs width + 1 bytes.
void math_to_asc(const DECNUM* d, char* buffer, int width, int places);

// Sortable stored form of n bytes.  A null value stores n zero bytes.
int math_to_stored(const DECNUM* d, unsigned char* bytes, int n);  // always 0
// Reading a null (all-zero) or damaged form gives zero and 204.
int math_from_stored(const unsigned char* bytes, int n, DECNUM* out);

// REAL output text in the current number format (STANDARD, FIXED n, FLOAT
// n): a sign character ("-" or a blank), then the number; at most 29
// characters.  The buffer needs NFORMAT_SIZE bytes; returns buffer.
inline constexpr int NFORMAT_SIZE = 40;
const char* nformat(const DECNUM* value, char* buffer);
// The same in an explicit format word.
const char* nformat_word(const DECNUM* value, int word, char* buffer);

// ---- REAL and SHORT stores ------------------------------------------------

// cell := d rounded to 14 (REAL) or 6 (SHORT) significant digits.  When the
// rounding passes the largest exponent the cell gets the limit value with
// d's sign and, unless DEFAULT ON is in force, error 22 (REAL) or 21 (SHORT)
// is raised.  Returns 0, or the error when it was not raised.  cell may be d.
int store_real(const DECNUM* d, DECNUM* cell);
int store_short(const DECNUM* d, DECNUM* cell);
// The same into three 32-bit heap words (copied, so any alignment works).
int store_real(const DECNUM* d, uint32_t* cell);
int store_short(const DECNUM* d, uint32_t* cell);

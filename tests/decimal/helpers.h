// Small helpers shared by the decimal tests.
#pragma once

#include <cstring>
#include <string>

#include "math/src/decnum.h"
#include "math/src/mathlayer.h"

// Parses text that must be a valid number.
inline DECNUM D(const char* text) {
  DECNUM d;
  const int rc = deccvasc(text, static_cast<int>(std::strlen(text)), &d);
  if (rc != 0 || d.sign == DEC_NULL) {
    d = dec_null;
    d.exponent = static_cast<int16_t>(rc);  // shows up in a failing comparison
  }
  return d;
}

// Raw form: sign, exponent and digit bytes, e.g. "+1:12.50"; "null", "0".
inline std::string raw(const DECNUM& d) {
  if (d.sign == DEC_NULL) return "null";
  if (d.ndigits == 0) return d.exponent == 0 && d.sign == DEC_POSITIVE ? "0" : "noncanonical-0";
  std::string s = d.sign == DEC_NEGATIVE ? "-" : (d.sign == DEC_POSITIVE ? "+" : "?");
  s += std::to_string(d.exponent) + ":";
  for (int i = 0; i < d.ndigits; ++i) {
    if (i) s += '.';
    s += std::to_string(d.digits[i]);
  }
  return s;
}

// Every digit of a value as plain text (16 significant digits).
inline std::string txt(const DECNUM& d) {
  if (d.sign == DEC_NULL) return "null";
  char buf[MATH_STR_SIZE];
  math_to_str(&d, 16, buf);
  return buf;
}

// Checks the invariants every result must keep.
inline bool normalised(const DECNUM& d) {
  if (d.sign == DEC_NULL) return true;
  if (d.ndigits > 8) return false;
  if (d.ndigits == 0) return d.exponent == 0 && d.sign == DEC_POSITIVE;
  if (d.sign != DEC_POSITIVE && d.sign != DEC_NEGATIVE) return false;
  if (d.exponent < DEC_MIN_EXPONENT || d.exponent > DEC_MAX_EXPONENT) return false;
  if (d.digits[0] == 0 || d.digits[d.ndigits - 1] == 0) return false;
  for (int i = 0; i < 8; ++i) {
    if (d.digits[i] > 99) return false;
    if (i >= d.ndigits && d.digits[i] != 0) return false;
  }
  return true;
}

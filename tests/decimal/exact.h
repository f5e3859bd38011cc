// Exact decimal values for the oracle tests: a coefficient digit string and a
// power of ten, parsed by the tests' own code (not the library's), so that a
// parsing fault of the library is not repeated on the checking side.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "math/src/decnum.h"

struct Exact {
  bool neg = false;
  std::string coeff;  // no leading or trailing zeros; empty for zero
  int64_t exp = 0;    // value = coeff * 10^exp

  bool operator==(const Exact& o) const { return neg == o.neg && coeff == o.coeff && exp == o.exp; }
  bool is_zero() const { return coeff.empty(); }
  // Position of the first digit: value = 0.coeff * 10^point.
  int64_t point() const { return exp + static_cast<int64_t>(coeff.size()); }

  std::string str() const {
    if (coeff.empty()) return "0";
    return (neg ? "-" : "") + coeff + "E" + std::to_string(exp);
  }
};

inline Exact make_exact(bool neg, std::string digits, int64_t exp) {
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return Exact{};
  digits.erase(0, lead);
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exp;
  }
  return Exact{neg, digits, exp};
}

// Finite decimal text: [sign] digits [. digits] [E [sign] digits].
inline std::optional<Exact> parse_exact(const std::string& t) {
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  std::string digits;
  int64_t exp = 0;
  bool point = false, any = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      any = true;
      if (point) --exp;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i >= t.size()) return std::nullopt;
    int64_t e = 0;
    for (; i < t.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
      if (e < 100000000) e = e * 10 + (t[i] - '0');
    }
    exp += eneg ? -e : e;
  }
  if (i != t.size()) return std::nullopt;
  return make_exact(neg, digits, exp);
}

// The exact value a DECNUM holds (its digit bytes read directly).
inline Exact exact_of(const DECNUM& d) {
  std::string digits;
  for (int i = 0; i < d.ndigits; ++i) {
    digits += static_cast<char>('0' + d.digits[i] / 10);
    digits += static_cast<char>('0' + d.digits[i] % 10);
  }
  return make_exact(d.sign == DEC_NEGATIVE, digits, 2 * (static_cast<int64_t>(d.exponent) - d.ndigits));
}

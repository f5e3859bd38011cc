// The value list of a CASE statement (layout CASE), read by the lister and
// by SELECT through this one reader.
//
// The words: an optional SK_NVAL, then word n and n items, each an optional
// "<" (SK_NLT) or ">" (SK_NGT) word, a value, and for a range SK_TO and a
// second value.  A value is a literal (a string) or a number.  A number is
// a bare word holding its signed 16-bit value, except in a list that begins
// with SK_NVAL, where every number is the symbol id of a numeric constant
// (the form expressions store constants in).  A bare word cannot carry
// -256..-1, whose words are literal heads, nor the words of "<", ">" and
// " TO ", which the reader takes for the list's own words; so a list that
// holds any of these values stores all of its numbers as constants, and
// every other list keeps its bare words.
#pragma once

#include <cstdint>

#include "base/keywords.h"
#include "math/src/mathlayer.h"
#include "parser/src/operands.h"
#include "parser/src/program.h"

struct CaseValue {
  bool str;
  int32_t num;
  const uint16_t *text;  // a string's packed literal text
  int len;
};

struct CaseItem {
  int rel;  // -1 "<", 1 ">", 0 none
  bool range;
  CaseValue a, b;
};

// True when the bare word of the number v would be read as another word.
inline bool case_word_collides(int32_t v) {
  uint16_t w = uint16_t(v);
  return is_literal_head(w) || w == SK_NLT || w == SK_NGT || w == SK_TO;
}

// The number of a CASE constant: false unless it is a whole number of the
// signed 16-bit range, as the line compiler stores it.
inline bool case_constant_number(const DECNUM &d, int32_t *out) {
  int32_t v;
  if (math_to_long(&d, &v) != 0 || v < -32768 || v > 32767) return false;
  DECNUM back;
  math_from_long(v, &back);
  if (math_cmp(&d, &back) != 0) return false;
  *out = v;
  return true;
}

// Reads the list at the cursor, calling visit(item) for each item in turn
// until it returns false.  `constant(id, &number)` gives the number of a
// numeric constant's symbol id (false: not such a constant).  A word out of
// place fails the cursor.
template <class Cursor, class Constant, class Visit>
void read_case_list(Cursor &in, Constant constant, Visit visit) {
  bool constants = in.take(SK_NVAL);
  auto value = [&](CaseValue *v) {
    *v = CaseValue{};
    if (in.at_literal()) {
      v->str = true;
      v->len = in.literal(&v->text);
    } else if (constants) {
      if (!constant(in.symbol(Slot::NUMBER), &v->num)) in.fail();
    } else {
      v->num = int16_t(in.word());
    }
  };
  int n = in.word();
  for (int i = 0; i < n; ++i) {
    CaseItem it{};
    if (in.take(SK_NLT)) it.rel = -1;
    else if (in.take(SK_NGT)) it.rel = 1;
    value(&it.a);
    if (in.take(SK_TO)) {
      it.range = true;
      value(&it.b);
    }
    if (!visit(it)) return;
  }
}

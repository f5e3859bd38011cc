// The operand cursor: one reader for the words stored after a statement's
// token (their forms are listed in layouts.h).  The lister reads them back
// into text and each statement's execute operation reads them at run time;
// both read through this cursor, so the checks that a word lies inside the
// line and is of its slot's kind are written once.
//
// A cursor moves a pointer it does not own (the lister's code pointer, or
// zd.line for a statement) and stops at the end of the line it is given.
// What a word that fails a check means is the policy's: the lister gives
// up the line with "ERROR 1004", a statement raises error 999 (a damaged
// program file).  Reads compile to a compare and a load: the policy's
// functions are inline and the end is a value.
//
// A Policy provides
//   [[noreturn]] void fail() const;            a word is not of its slot
//   void symbol(uint16_t id) const;            id names an entry (or fail)
//   void slot(uint16_t id, Slot s) const;      the entry is of kind s (or fail)
#pragma once

#include <cstdint>

#include "parser/src/program.h"

// The kinds of entry a symbol slot holds: a line reference (number or
// label), a label, a SUB name, an FN name, a user type, a numeric constant.
enum class Slot { LREF, LABEL, SUB, FN, UTYPE, NUMBER };

// True when a symbol entry with info word `info` may stand in slot `s`.
inline bool slot_admits(Slot s, uint16_t info) {
  if (s == Slot::UTYPE) return sym_ptype(info) == SYM_UTYPE;
  if (s == Slot::NUMBER) return info == INFO_NUMBER;
  uint16_t k = info & INFO_LREF_MASK;
  switch (s) {
    case Slot::LREF: return k == INFO_LLINE || k == INFO_LLABEL;
    case Slot::LABEL: return k == INFO_LLABEL;
    case Slot::SUB: return k == INFO_LSUB;
    default: return k == INFO_LNFUN || k == INFO_LSFUN;
  }
}

template <class Ptr, class Policy>
class OperandCursor {
 public:
  OperandCursor(Ptr &p, const uint16_t *end, Policy policy = Policy()) : p_(p), end_(end), policy_(policy) {}

  // True when no word is left in the line.
  bool ended() const { return p_ >= end_; }
  // True when an operand word follows: the line goes on and the next word
  // is not the head of the trailing comment.
  bool more() const { return !ended() && !is_literal_head(*p_); }
  // The next word without taking it (0 at the end of the line).
  uint16_t peek() const { return ended() ? 0 : *p_; }
  // The word `ahead` words after the next one (0 past the end of the line).
  uint16_t peek(int ahead) const {
    if (ended() || (reinterpret_cast<uintptr_t>(end_) - reinterpret_cast<uintptr_t>(p_)) / 2 <= uintptr_t(ahead)) return 0;
    return p_[ahead];
  }
  // True when the next word is `w`.
  bool at(uint16_t w) const { return !ended() && *p_ == w; }
  // Steps over the next word when it is `w`.
  bool take(uint16_t w) {
    if (!at(w)) return false;
    ++p_;
    return true;
  }
  // Steps over the next word, which must be `w`.
  void expect(uint16_t w) {
    if (!take(w)) fail();
  }
  // Steps over n words, which must all be in the line.
  void skip(int n) {
    // In addresses: the end may lie outside the words' own array.
    if (n < 0 || p_ > end_ || (reinterpret_cast<uintptr_t>(end_) - reinterpret_cast<uintptr_t>(p_)) / 2 < uintptr_t(n)) fail();
    p_ += n;
  }

  // A plain word (a count, a number, a form, a token).
  uint16_t word() {
    if (ended()) fail();
    return *p_++;
  }
  // A count word of at most `max`.
  int count(int max) {
    uint16_t n = word();
    if (n > max) fail();
    return n;
  }
  // A symbol id naming an entry of the segment's table.
  uint16_t symbol() {
    uint16_t id = word();
    if (!is_symtab_id(id) || is_literal_head(id)) fail();
    policy_.symbol(id);
    return id;
  }
  // A symbol id whose entry is of kind `s`.
  uint16_t symbol(Slot s) {
    uint16_t id = symbol();
    policy_.slot(id, s);
    return id;
  }
  // A line reference: a line-number or label symbol.
  uint16_t lref() { return symbol(Slot::LREF); }

  // A literal: returns its byte count and leaves `*text` at its packed
  // text (literal_words(n) - 1 words); the cursor steps past it.
  int literal(const uint16_t **text) { return literal_after(word(), text); }
  // The same for a literal whose head word `head` was read already.
  int literal_after(uint16_t head, const uint16_t **text) {
    if (!is_literal_head(head)) fail();
    int n = literal_length(head);
    *text = p_;
    skip(literal_words(n) - 1);
    return n;
  }
  // True when the next word is a literal's head (the trailing comment, or
  // a literal operand).
  bool at_literal() const { return !ended() && is_literal_head(*p_); }

  // The end of the operands: an EOL word, the trailing comment or the
  // line's end.
  void end(uint16_t eol) {
    if (!take(eol) && more()) fail();
  }

  [[noreturn]] void fail() const { policy_.fail(); }

  Ptr &pos() { return p_; }
  const uint16_t *limit() const { return end_; }

 private:
  Ptr &p_;
  const uint16_t *end_;
  Policy policy_;
};

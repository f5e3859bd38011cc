// The operand cursor of a statement's execute operation: the words stored
// after the statement's token (layouts.h), read from zd.line up to the end
// of the line being executed.  A word past the line or of the wrong kind is
// a damaged line: error 999 (ZD_BAD_CODE) with the text the statement
// names, raised in this one place.  The cursor moves zd.line itself, so an
// expression item is evaluated where the cursor stands and the statement
// may go on reading after it.
//
//   Operands in("FETCH");
//   int n = in.count(1);              // word n, at most 1
//   uint16_t id = n ? in.lref() : 0;  // a line reference
#pragma once

#include <cstdint>

#include "kernel/src/ctlnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "base/keywords.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "parser/src/operands.h"

struct StmtOperandPolicy {
  const char *what;
  [[noreturn]] void fail() const { ZD_BAD_CODE(what); }
  // An entry outside the current segment's table is error 999 there.
  void symbol(uint16_t id) const { sym_entry(id); }
  void slot(uint16_t id, Slot s) const {
    if (!slot_admits(s, sym_entry(id)[1])) fail();
  }
};

// The end of words outside the line being executed.
inline const uint16_t *no_line_end() { return reinterpret_cast<const uint16_t *>(~uintptr_t(1)); }

// The end of the line whose words zd.line reads: the line being executed.
// Words outside it (a statement run on words of its own, as the kernel's
// tests do) have no end but the address space's.
inline const uint16_t *operand_end() {
  if (const uint16_t *l = zd.thisline) {
    const uint16_t *e = l + line_words(l);
    if (zd.line >= l && zd.line <= e) return e;
  }
  return no_line_end();
}

class Operands : public OperandCursor<uint16_t *, StmtOperandPolicy> {
 public:
  explicit Operands(const char *statement)
      : OperandCursor(zd.line, operand_end(), StmtOperandPolicy{statement}) {}
  // The words of another line `l` that the statement evaluates (a format
  // line, a report section), zd.line at them.
  Operands(const char *statement, const uint16_t *l)
      : OperandCursor(zd.line, l + line_words(l), StmtOperandPolicy{statement}) {}

  // An expression item evaluated as a reference where one can be; returns
  // its closing delimiter.
  int item(RES *value) {
    if (!more()) fail();
    return xpxa_ref(value);
  }
  // The end of the operands: an EOL word, the trailing comment or the
  // line's end.
  void end() { OperandCursor::end(SK_EOL); }
  // The rest of the operands is not evaluated (a clause not taken, the
  // statement after a false IF's THEN): the cursor moves to the line's end.
  void skip_rest() {
    if (limit() != no_line_end()) pos() = const_cast<uint16_t *>(limit());
  }
};

// True when no operand word is left: the line ends or only its trailing
// comment follows.
inline bool operands_ended() { return !Operands("operands").more(); }

// Debug builds check that a statement that returns normally (0) stopped
// exactly at its operands' end: the end of the line or the trailing comment
// (a literal and its column word ending the line); a statement that does
// not evaluate some of its operands (a false IF, a clause not taken) says so
// with skip_rest.  A statement that leaves its line (an error raised, a
// jump back to a caller, a program run or loaded, a wait to be resumed)
// does not return here or comes back on another line, code or segment or
// with another restart, so it is not checked.  Release builds run the
// statement and nothing else.
#ifndef NDEBUG
class OperandsEndCheck {
 public:
  explicit OperandsEndCheck(int token);
  // The statement returned 0: aborts when its cursor is not at the end.
  void returned() const;

 private:
  int token_, restart_;
  const uint16_t *line_, *code_;
  const void *segment_;
};
#endif

// Runs a statement's execute operation: the one call of the dispatchers.
inline int run_statement(StmtExecOp exec, int token) {
#ifndef NDEBUG
  OperandsEndCheck check(token);
  int r = exec(token);
  if (r == 0) check.returned();
  return r;
#else
  return exec(token);
#endif
}

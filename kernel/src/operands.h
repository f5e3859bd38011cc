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
#include "kernel/src/keywords.h"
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

// The end of the line whose words zd.line reads: the line being executed.
// Words outside it (a statement run on words of its own, as the kernel's
// tests do) have no end but the address space's.
inline const uint16_t *operand_end() {
  if (const uint16_t *l = zd.thisline) {
    const uint16_t *e = l + line_words(l);
    if (zd.line >= l && zd.line <= e) return e;
  }
  return reinterpret_cast<const uint16_t *>(~uintptr_t(1));
}

class Operands : public OperandCursor<uint16_t *, StmtOperandPolicy> {
 public:
  explicit Operands(const char *statement)
      : OperandCursor(zd.line, operand_end(), StmtOperandPolicy{statement}) {}

  // An expression item evaluated as a reference where one can be; returns
  // its closing delimiter.
  int item(RES *value) {
    if (!more()) fail();
    return xpxa_ref(value);
  }
  // The end of the operands: an EOL word, the trailing comment or the
  // line's end.
  void end() { OperandCursor::end(SK_EOL); }
};

// In-process harness for kernel tests (kernel_harness.h).
#include "tests/support/kernel_harness.h"

#include <cstdlib>
#include <cstring>

#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/terminate.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "kernel/src/crtlink.h"

// The areas a test program installs: all (null), or the list up to and
// including the one named by the program's ZAND_TEST_AREAS definition.
#ifndef ZAND_TEST_AREAS
#define ZAND_TEST_AREAS nullptr
#endif

// Gives kernel tests a resettable interpreter and a small set of value operations. The operations
// take their operands from the word stream at zd.line, advance it past what they read, and leave
// the result in a RES; numbers and strings each have one operand reader that the other operations
// build on. State lives in the global zd, so kernel_reset must come before a program is built and
// run. run_program then enters the command level, whose idle callback starts the program once and
// afterwards lets the call return.
std::string last_screen;

namespace {

void raise_hook(int e) { raise_error(e); }

// The value of the next operand word: INTEGER or REAL.
void num_operand(RES *r) {
  uint16_t w = *zd.line++;
  if (!is_symtab_id(w)) {
    get_stmps_val(w, r);
    if (r->type & R_POINTER) {
      // The cell index is taken out first because the result is written back into the same RES.
      int32_t cell = r->v.i;
      uint32_t t = r->type & R_TYPE_MASK;
      if (t == R_INTEGER || t == R_DINTEGER) {
        r->type = R_INTEGER;
        r->v.i = static_cast<int32_t>(zd.memory[cell]);
      } else {
        r->type = R_REAL;
        std::memcpy(&r->v.d, &zd.memory[cell], sizeof(DECNUM));
      }
    }
    return;
  }
  int type, dims;
  int32_t bounds, data;
  get_var(w, 0, &type, &dims, &bounds, &data);
  r->id = w;
  switch (type) {
    // For a numeric constant, data is an offset into the symbol table, not a cell of zd.memory as
    // in the other cases.
    case SYM_NUMBER:
      r->type = R_REAL;
      sym_const_value(zd.symtab + data, &r->v.d);
      break;
    case SYM_INTEGER:
    case SYM_DINTEGER:
      r->type = R_INTEGER;
      r->v.i = static_cast<int32_t>(zd.memory[data]);
      break;
    default:
      r->type = R_REAL;
      std::memcpy(&r->v.d, &zd.memory[data], sizeof(DECNUM));
      break;
  }
}

void to_real(RES *r) {
  if (r->type == R_INTEGER || r->type == R_DINTEGER) {
    int32_t i = r->v.i;
    math_from_long(i, &r->v.d);
    r->type = R_REAL;
  }
}

void str_operand(RES *r) {
  uint16_t w = *zd.line++;
  if (!is_symtab_id(w)) {
    get_stmps_val(w, r);
    return;
  }
  int type, dims;
  int32_t bounds, data;
  get_var(w, 0, &type, &dims, &bounds, &data);
  r->type = R_STRING;
  r->id = w;
  // The bounds cell holds the maximum length and the data cell the current length; op_sassign
  // relies on this layout when it stores a new length.
  r->v.s.maxlen = static_cast<int32_t>(zd.memory[bounds]);
  r->v.s.index = data;
  r->v.s.len = static_cast<int32_t>(zd.memory[data]);
  r->v.s.bofs = 0;
}

int op_nval(int, RES *r) {
  num_operand(r);
  return 0;
}

// Yields the variable's cell index marked R_POINTER and does not read the cell, so op_nassign can
// use it as a store target.
int op_nref(int, RES *r) {
  uint16_t w = *zd.line++;
  int type, dims;
  int32_t bounds, data;
  get_var(w, 0, &type, &dims, &bounds, &data);
  r->type = static_cast<uint32_t>(type) | R_POINTER;
  r->id = w;
  r->v.i = data;
  return 0;
}

int op_sval(int, RES *r) {
  str_operand(r);
  return 0;
}

int op_strlit(int, RES *r) {
  uint16_t head = *zd.line++;
  int n = literal_length(head);
  int32_t v = alloc_lit_str(n, zd.line);
  // Characters are packed two to a 16-bit word and an odd count fills up its last word: 5
  // characters take (5 + 1) / 2 = 3 words. The step comes after the allocation, which needs
  // zd.line at the first character.
  zd.line += (n + 1) / 2;
  r->type = R_STRING;
  r->id = 0;
  r->v.s.maxlen = n;
  r->v.s.index = v;
  r->v.s.len = n;
  r->v.s.bofs = 0;
  return 0;
}

int op_nassign(int, RES *r) {
  // Only peeks at the word, because op_nref consumes it itself; the other branch has to step over
  // it. The target comes before the value in the word stream.
  uint16_t w = *zd.line;
  RES target;
  if (is_symtab_id(w)) {
    op_nref(0, &target);
  } else {
    ++zd.line;
    get_stmps_ref(w, &target);
  }
  RES v;
  num_operand(&v);
  int32_t cell = target.v.i;
  switch (target.type & R_TYPE_MASK) {
    case R_INTEGER:
    case R_DINTEGER:
      if (v.type == R_INTEGER) {
        zd.memory[cell] = static_cast<uint32_t>(v.v.i);
      } else {
        // A REAL value is rounded to no decimals before conversion, so 2.7 is stored as 3.
        DECNUM rd;
        math_round(&v.v.d, 0, &rd);
        int32_t i;
        int e = math_to_long(&rd, &i);
        zd.memory[cell] = static_cast<uint32_t>(i);
        chk_math(e);
      }
      break;
    case R_REAL:
      to_real(&v);
      store_real(&v.v.d, &zd.memory[cell]);
      break;
    case R_SHORT:
      to_real(&v);
      store_short(&v.v.d, &zd.memory[cell]);
      break;
  }
  *r = target;
  return 0;
}

int op_sassign(int, RES *r) {
  uint16_t w = *zd.line;
  RES target;
  if (is_symtab_id(w)) {
    str_operand(&target);
  } else {
    ++zd.line;
    get_stmps_ref(w, &target);
  }
  RES v;
  str_operand(&v);
  const char *src = heap_chars(v.v.s.index) + v.v.s.bofs;
  // Checked before anything is written, so a value that is too long leaves the target's characters
  // and length as they were.
  if (v.v.s.len > target.v.s.maxlen) raise_error(E_SUBSTRING);
  // Source and target may be the same string, so the copy must tolerate overlap.
  std::memmove(heap_chars(target.v.s.index), src, v.v.s.len);
  zd.memory[target.v.s.index] = static_cast<uint32_t>(v.v.s.len);
  target.v.s.len = v.v.s.len;
  *r = target;
  return 0;
}

int op_arith(int token, RES *r) {
  RES a, b;
  num_operand(&a);
  num_operand(&b);
  r->id = 0;
  if (a.type == R_INTEGER && b.type == R_INTEGER) {
    // The sum is formed in 64 bits so that overflow shows: 2147483647 + 1 gives 2147483648, fails
    // the range test and is computed again as REAL. Any token but SK_PLUS subtracts.
    int64_t x = token == SK_PLUS ? int64_t(a.v.i) + b.v.i : int64_t(a.v.i) - b.v.i;
    if (x >= INT32_MIN && x <= INT32_MAX) {
      r->type = R_INTEGER;
      r->v.i = static_cast<int32_t>(x);
      return 0;
    }
  }
  to_real(&a);
  to_real(&b);
  r->type = R_REAL;
  chk_math(token == SK_PLUS ? math_add(&a.v.d, &b.v.d, &r->v.d) : math_sub(&a.v.d, &b.v.d, &r->v.d));
  return 0;
}

int op_compare(int token, RES *r) {
  RES a, b;
  num_operand(&a);
  num_operand(&b);
  int c;
  if (a.type == R_INTEGER && b.type == R_INTEGER) {
    c = a.v.i < b.v.i ? -1 : a.v.i > b.v.i;
  } else {
    to_real(&a);
    to_real(&b);
    c = math_cmp(&a.v.d, &b.v.d);
  }
  r->type = R_INTEGER;
  r->id = 0;
  // The result is INTEGER 1 or 0. For 3 and 5, c is -1, so SK_NLT gives 1 and SK_NEQ, which tests
  // equality, gives 0.
  r->v.i = token == SK_NLT ? c < 0 : c == 0;
  return 0;
}

// Looks the row up first, so the keyword indexes must be built before this runs; kernel_reset
// calls keywords_init ahead of bind_test_ops for that reason.
void bind_if_free(uint32_t token, SecExecOp op) {
  const SecondaryKeywordRow *row = skeywd_lookup(token);
  if (!row || !row->exec) skeyword_bind_exec(token, op);
}

void screen_text(const char *text) {
  last_screen += text;
  last_screen += "\n";
}

}  // namespace

void bind_test_ops() {
  bind_if_free(SK_NVAL, op_nval);
  bind_if_free(SK_NVAR_REF, op_nref);
  bind_if_free(SK_SVAR, op_sval);
  // A string result already carries its heap index and maximum length, so one operation serves
  // both value and reference.
  bind_if_free(SK_SVAR_REF, op_sval);
  bind_if_free(SK_STRLIT, op_strlit);
  bind_if_free(SK_NASSIGN, op_nassign);
  bind_if_free(SK_SASSIGN, op_sassign);
  bind_if_free(SK_PLUS, op_arith);
  bind_if_free(SK_MINUS, op_arith);
  bind_if_free(SK_NLT, op_compare);
  bind_if_free(SK_NEQ, op_compare);
}

void install_test_areas() {
  if (install_areas(ZAND_TEST_AREAS) != 0) std::abort();  // the refused rows are on standard error
}

void kernel_reset() {
  install_test_areas();
  free_segments();
  zd_clear_state();
  init_message_defaults();
  init_heap();
  keywords_init();
  bind_test_ops();
  math_set_raise_hook(raise_hook);
  zd.interactive = 1;
  zd.run_state = 0;
  zd.pause_line = -1;
  zd.trace = 0;
  zd.status = 0;
  zd.break_flag = 0;
  zd.stop_request = 0;
  std::memset(&zd.intr, 0, sizeof zd.intr);
  clear_error();
  zd_hooks.screen_text = screen_text;
  // A run ends at the harness's command level (run_program), not in the
  // command loop of the program-development area.
  zd_hooks.idle = nullptr;
  link_terminal_env();
  // Cleared last, so text written during the reset does not show up in a test's result.
  last_screen.clear();
}

namespace {
int idle_rounds;
void test_idle() {
  // The first call jumps into the execution loop and does not come back. When the run ends and the
  // command level calls again, the count is past 0 and the function simply returns.
  if (idle_rounds++ == 0) {
    set_cur_segment(zd.root_segment);
    zd.run_state = 1;
    // Read after the segment switch, so that execution starts in the root segment's code.
    zd.nextline = zd.code;
    zd.dataptr = nullptr;
    zd.datachr = nullptr;
    long_jump(&zd.run_jmp, 0);
  }
}
}  // namespace

void run_program() {
  // Without this reset a second run_program in the same process would never start its program.
  idle_rounds = 0;
  command_level(test_idle);
}

// Scalar operands read straight from the symbol entry and the block header,
// the common case of get_var done without its general lookup.
#pragma once

#include <cstdint>

#include "kernel/src/heap.h"
#include "kernel/src/zd.h"
#include "parser/src/program.h"

// For symbol `id` of the current table: an allocated scalar INTEGER,
// DINTEGER, REAL, SHORT or STRING variable (its class, and as get_var finds
// them the heap index of the word after its header part, `bounds`, which
// holds a string's maximum length, and of its cell, `data`), or a number
// constant (class SYM_NUMBER, `data` the table word index of its stored
// number, `bounds` 0).  False for anything else (an array, a variable not
// yet allocated, an entry outside the table, tracing of variable access),
// which get_var handles.
inline bool scalar_operand(uint16_t id, int *cls, int32_t *bounds, int32_t *data) {
  const ProgramSegment *seg = zd.cur_segment;
  const int32_t o = symtab_offset(id);
  if (!seg || !is_symtab_id(id) || o + 2 > seg->symsz) return false;
  const uint16_t *e = seg->symtab + o;
  const uint16_t info = e[1];
  if (o + sym_entry_words(info) > seg->symsz) return false;
  const int c = info >> 12;
  if (c == SYM_NUMBER) {
    *cls = c;
    *bounds = 0;
    *data = o + 2;
    return true;
  }
  const bool string = c == SYM_STRING;
  if ((!string && c != SYM_REAL && c != SYM_INTEGER && c != SYM_SHORT && c != SYM_DINTEGER) || (info & 0x0E00) ||
      e[0] == 0 || e[0] >= HEAPSIZE || zd.trace >= 4)
    return false;
  const uint32_t h = zd.memory[e[0]];
  const int t = hb_type(h);
  if (hb_dims(h) || t == T_UTYPE || (t == T_STRING) != string) return false;
  int32_t p = e[0] + 1 + static_cast<int32_t>(h & HB_PAD);
  *bounds = p;
  if (string) ++p;
  if (h & HB_INDIRECT) p = static_cast<int32_t>(zd.memory[p]);
  *cls = c;
  *data = p;
  return true;
}

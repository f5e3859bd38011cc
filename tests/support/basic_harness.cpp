// In-process runs of BASIC program text (basic_harness.h).
#include "tests/support/basic_harness.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "kernel/src/heap.h"
#include "kernel/src/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "parser/src/compile.h"
#include "parser/src/lister.h"
#include "parser/src/parser.h"
#include "parser/src/syntax.h"
#include "tests/support/kernel_harness.h"

namespace {

// Allocates the variables of one declaration statement (L_DECL words) the
// way prerun does.
void declare_line(const uint16_t *l) {
  int at = stmt_index(l);
  uint16_t stmt = line_stmt_token(l);
  if (l[at] == STMT_EXT_PREFIX) ++at;
  const uint16_t *p = l + at + 1;
  const uint16_t *end = l + line_words(l);
  int kind_of_stmt = stmt == TK_INTEGER ? SYM_INTEGER : stmt == TK_SHORT ? SYM_SHORT
                   : stmt == TK_DINTEGER ? SYM_DINTEGER : stmt == TK_REAL ? SYM_REAL : -1;
  int type_word = -1;
  while (p < end && *p != SK_EOL) {
    uint16_t w = *p++;
    if (w == SK_DECL_SEP) continue;
    if (w == SK_T_REAL || w == SK_T_SHORT || w == SK_T_INTEGER || w == SK_T_DINTEGER) {
      type_word = w == SK_T_REAL ? SYM_REAL : w == SK_T_SHORT ? SYM_SHORT : w == SK_T_INTEGER ? SYM_INTEGER
                                                                                              : SYM_DINTEGER;
      continue;
    }
    if (!is_symtab_id(w)) continue;
    uint16_t *e = zd.symtab + symtab_offset(w);
    int kind = sym_ptype(e[1]);
    if (kind != SYM_STRING) {
      if (type_word >= 0) kind = type_word;
      else if (kind_of_stmt >= 0) kind = kind_of_stmt;
    }
    int32_t bounds[12];
    int dims = 0;
    int32_t maxlen = 18;
    auto bound = [&]() -> int32_t {
      uint16_t b = *p++;
      if (b == 0) return -static_cast<int32_t>(*p++);
      return b;
    };
    if (p < end && *p == SK_DIM_OPEN) {
      ++p;
      for (;;) {
        int32_t lo = zd.option_base, hi = bound();
        if (*p == SK_DIM_TO) {
          ++p;
          lo = hi;
          hi = bound();
        }
        bounds[2 * dims] = lo;
        bounds[2 * dims + 1] = hi - lo + 1;
        ++dims;
        uint16_t n = *p++;
        if (n == SK_DIM_CLOSE) break;
        if (n != SK_DIM_SEP) return;  // not a form this harness knows
      }
    }
    if (p < end && *p == SK_DIM_STRLEN) {
      ++p;
      maxlen = *p++;
    }
    e[1] = static_cast<uint16_t>((kind << 12) | (dims << 9) | (e[1] & 0xF));
    e[0] = static_cast<uint16_t>(alloc_var(kind, dims, dims ? bounds : nullptr, kind == SYM_STRING ? maxlen : 0));
    type_word = -1;
  }
}

void declare_all() {
  for (uint16_t *l = zd.code; l < zd.code + zd.cur_segment->codesz; l = next_line(l)) {
    uint16_t t = line_stmt_token(l);
    if (t == TK_DIM || t == TK_COM || t == TK_INTEGER || t == TK_SHORT || t == TK_REAL || t == TK_DINTEGER)
      declare_line(l);
    if (t == TK_OPTION_BASE) zd.option_base = l[stmt_index(l) + 1];
  }
}

const uint16_t *find_var(const std::string &name, int *kind) {
  std::string n = name;
  bool str = !n.empty() && n.back() == '$';
  if (str) n.pop_back();
  for (int32_t o = 0; o + 1 < zd.cur_segment->symsz;) {
    const uint16_t *e = zd.symtab + o;
    int len = sym_entry_words(e[1]);
    if (len < 2) break;
    int k = sym_ptype(e[1]);
    if (k >= SYM_DINTEGER && k <= SYM_INTEGER && (k == SYM_STRING) == str) {
      char text[20];
      int tl = sym_unpack_name(text, e + 2, len - 2);
      if (std::string(text, tl) == n && e[0]) {
        *kind = k;
        return e;
      }
    }
    o += len;
  }
  return nullptr;
}

}  // namespace

BasicProgram::BasicProgram(const std::string &text) {
  kernel_reset();
  ProgramSegment *seg = zd__new_segment();
  set_cur_segment(seg);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    CompiledLine c;
    if (compile_text(PM_TEXT, line.data(), static_cast<int>(line.size()), false, seg, 0, &c) != 0) {
      if (syntax.empty()) syntax = line + ": " + syntax_message();
      continue;
    }
    if (c.nnewsym) append_symtab(seg, c.newsym, c.nnewsym);
    ins_code(seg, seg->codesz, c.words);
  }
  // Every program ends with END, so that running off the end is no error.
  CompiledLine c;
  if (compile_text(PM_TEXT, "32767 END", 9, false, seg, 0, &c) == 0) ins_code(seg, seg->codesz, c.words);
  set_cur_segment(seg);
}

int BasicProgram::run() {
  set_cur_segment(zd.root_segment);
  reset_heap(4);
  // Forget the blocks of an earlier run.
  for (int32_t o = 0; o + 1 < zd.cur_segment->symsz;) {
    uint16_t *e = zd.symtab + o;
    int len = sym_entry_words(e[1]);
    if (len < 2) break;
    int k = sym_ptype(e[1]);
    if (k >= SYM_DINTEGER && k <= SYM_UTYPE) e[0] = 0;
    o += len;
  }
  zd.option_base = 0;
  // A RUN starts with the number settings of a new program.
  math_reset_state();
  zd_call(ZR_NUMBER_RESET);
  declare_all();
  run_program();
  set_cur_segment(zd.root_segment);
  return zd.ERRN;
}

std::string BasicProgram::value(const std::string &name, std::initializer_list<int> subscripts) const {
  int kind;
  const uint16_t *e = find_var(name, &kind);
  if (!e) return "<none>";
  int32_t bounds, data;
  get_block(e[0], &bounds, &data);
  int dims = sym_dims(e[1]);
  int32_t maxlen = 0;
  if (kind == SYM_STRING) {
    maxlen = static_cast<int32_t>(zd.memory[bounds]);
    ++bounds;
  }
  if (static_cast<int>(subscripts.size()) != dims) return "<dims>";
  int64_t ofs = 0;
  int d = 0;
  for (int s : subscripts) {
    int32_t lo = static_cast<int32_t>(zd.memory[bounds + 2 * d]);
    int32_t count = static_cast<int32_t>(zd.memory[bounds + 2 * d + 1]);
    if (s < lo || s >= lo + count) return "<bounds>";
    ofs = ofs * count + (s - lo);
    ++d;
  }
  int32_t cell = data + static_cast<int32_t>(ofs) * elem_words(kind, maxlen);
  if (kind == SYM_STRING) return std::string(heap_chars(cell), zd.memory[cell]);
  if (kind == SYM_INTEGER || kind == SYM_DINTEGER) return std::to_string(static_cast<int32_t>(zd.memory[cell]));
  DECNUM v;
  std::memcpy(&v, &zd.memory[cell], sizeof v);
  char buf[MATH_STR_SIZE];
  math_to_str(&v, 14, buf);
  return buf;
}

std::string BasicProgram::list(int n) const {
  for (uint16_t *l = zd.root_segment->code; l < zd.root_segment->code + zd.root_segment->codesz; l = next_line(l))
    if (line_number(l) == n) return list_line(zd.root_segment, l, 0);
  return "";
}

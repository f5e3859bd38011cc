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
#include "parser/src/lister.h"
#include "parser/src/parser.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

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
  zd__new_segment();
  set_cur_segment(zd.root_segment);
  std::istringstream in(text);
  std::string line;
  auto enter = [&](const std::string &l) {
    std::string message = append_program_line(l);
    if (syntax.empty()) syntax = message;
  };
  bool has_sub = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.find(" SUB ") != std::string::npos || line.find(" DEF FN") != std::string::npos) has_sub = true;
    enter(line);
  }
  // A main program without SUBs ends with END, so that running off its end
  // is no error.
  if (!has_sub) enter("32767 END");
  set_cur_segment(zd.root_segment);
}

int BasicProgram::run() {
  run_as_run();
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

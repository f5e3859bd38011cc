// In-process runs of BASIC program text (basic_harness.h).
#include "tests/support/basic_harness.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "kernel/src/errors.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "parser/src/lister.h"
#include "parser/src/parser.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

// The allocated main-program entry of a variable named `name` ("S$" for a
// string) whose kind is from SYM_DINTEGER to `last_kind`; its kind in *kind.
const uint16_t *find_var(const std::string &name, int last_kind, int *kind = nullptr) {
  std::string base = name;
  bool str = !base.empty() && base.back() == '$';
  if (str) base.pop_back();
  ProgramSegment *root = zd.root_segment;
  if (!root) return nullptr;
  // Entries have varying lengths, so the walk steps by each entry's own word count, taken from
  // e[1]; the i + 1 bound ensures that word can be read.
  for (int32_t i = 0; i + 1 < root->symsz;) {
    const uint16_t *e = root->symtab + i;
    int len = sym_entry_words(e[1]);
    // An entry needs its two leading words before the name; stopping here also prevents a zero
    // length from looping forever.
    if (len < 2) break;
    int k = sym_ptype(e[1]);
    // The suffix and the kind must agree: "S$" matches only a string entry S, and "S" only a
    // numeric one.
    if (k >= SYM_DINTEGER && k <= last_kind && (k == SYM_STRING) == str) {
      char text[20];
      int n = sym_unpack_name(text, e + 2, len - 2);
      // A zero e[0] means there is no block for get_block to look up, so such an entry is passed
      // over and the search goes on.
      if (std::string(text, n) == base && e[0]) {
        if (kind) *kind = k;
        return e;
      }
    }
    i += len;
  }
  return nullptr;
}

double cell_value(int kind, int32_t cell) {
  // Integer kinds hold their value in one memory word; the other numeric kinds hold a DECNUM
  // across three, copied out bytewise before conversion.
  if (kind == SYM_INTEGER || kind == SYM_DINTEGER) return static_cast<int32_t>(zd.memory[cell]);
  DECNUM x;
  std::memcpy(&x, &zd.memory[cell], sizeof x);
  double out;
  math_to_double(&x, &out);
  return out;
}

void fresh_program() {
  kernel_reset();
  zd__new_segment();
  set_cur_segment(zd.root_segment);
}

}  // namespace

BasicProgram::BasicProgram() { fresh_program(); }

BasicProgram::BasicProgram(const std::string &text) {
  fresh_program();
  std::istringstream in(text);
  std::string line;
  // Only the first message is kept, but later lines are still entered after a failure.
  auto enter = [&](const std::string &l) {
    std::string message = append_program_line(l);
    if (syntax.empty()) syntax = message;
  };
  bool has_sub = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // This is a plain text match: "100 SUB X" counts because of the spaces around the word, while
    // "190 END SUB" at the end of a line does not.
    if (line.find(" SUB ") != std::string::npos || line.find(" DEF FN") != std::string::npos) has_sub = true;
    enter(line);
  }
  // A main program without SUBs ends with END, so that running off its end
  // is no error.
  if (!has_sub) enter("32767 END");
  // Entering a SUB can leave another segment current, so the main program is selected again.
  set_cur_segment(zd.root_segment);
}

BasicProgram::~BasicProgram() {
  release_levels(1);
  // The hooks are global, so without this reset they would carry over into the next program.
  zd_hooks = ZdHooks{};
}

std::string BasicProgram::enter(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::string message = append_program_line(line);
    // Lines before the failing one stay in the program, and the current segment is not set back to
    // the root on this path.
    if (!message.empty()) return message;
  }
  set_cur_segment(zd.root_segment);
  return "";
}

int BasicProgram::run() {
  run_as_run();
  set_cur_segment(zd.root_segment);
  return zd.ERRN;
}

int BasicProgram::run_after_load() {
  run_as_run(false);
  set_cur_segment(zd.root_segment);
  return zd.ERRN;
}

int BasicProgram::error() const { return zd.ERRN; }
std::string BasicProgram::message() const { return zd.ERRM; }

std::string BasicProgram::value(const std::string &name, std::initializer_list<int> subscripts) const {
  int kind;
  const uint16_t *e = find_var(name, SYM_INTEGER, &kind);
  if (!e) return "<none>";
  int32_t bounds, data;
  get_block(e[0], &bounds, &data);
  int dims = sym_dims(e[1]);
  int32_t maxlen = 0;
  // A string's bounds start with its maximum length, which must be skipped to reach the pairs of
  // lower bound and count.
  if (kind == SYM_STRING) {
    maxlen = static_cast<int32_t>(zd.memory[bounds]);
    ++bounds;
  }
  // A scalar has no dimensions, so it passes with an empty list and its offset stays 0.
  if (static_cast<int>(subscripts.size()) != dims) return "<dims>";
  int64_t ofs = 0;
  int d = 0;
  for (int s : subscripts) {
    int32_t lo = static_cast<int32_t>(zd.memory[bounds + 2 * d]);
    int32_t count = static_cast<int32_t>(zd.memory[bounds + 2 * d + 1]);
    if (s < lo || s >= lo + count) return "<bounds>";
    // The last subscript varies fastest. With lower bounds 1 and counts 2 and 3, element (2,3)
    // gives 0*2+1 = 1, then 1*3+2 = 5, the last of six.
    ofs = ofs * count + (s - lo);
    ++d;
  }
  int32_t cell = data + static_cast<int32_t>(ofs) * elem_words(kind, maxlen);
  // The cell's first word is the current length; passing it keeps any zero bytes in the string.
  if (kind == SYM_STRING) return std::string(heap_chars(cell), zd.memory[cell]);
  if (kind == SYM_INTEGER || kind == SYM_DINTEGER) return std::to_string(static_cast<int32_t>(zd.memory[cell]));
  DECNUM v;
  std::memcpy(&v, &zd.memory[cell], sizeof v);
  char buf[MATH_STR_SIZE];
  math_to_str(&v, 14, buf);
  return buf;
}

double BasicProgram::num(const std::string &name) const {
  size_t paren = name.find('(');
  // For "A(2)" the name is "A" and stoi reads "2)" as 2, stopping at the parenthesis.
  if (paren != std::string::npos) return elem(name.substr(0, paren), std::stoi(name.substr(paren + 1)));
  const uint16_t *e = find_var(name, SYM_UTYPE);
  if (!e) {
    ADD_FAILURE() << "no variable " << name;
    // ADD_FAILURE does not end the test, so a value still has to be returned.
    return -1e300;
  }
  int32_t b, d;
  get_block(e[0], &b, &d);
  return cell_value(sym_ptype(e[1]), d);
}

DECNUM BasicProgram::real(const std::string &name) const {
  DECNUM d = dec_null;
  const uint16_t *e = find_var(name, SYM_UTYPE);
  if (!e) {
    ADD_FAILURE() << "no variable " << name;
    return d;
  }
  int32_t b, at;
  get_block(e[0], &b, &at);
  // The kind is not checked, so the name must be that of a REAL variable for these bytes to be a
  // number.
  std::memcpy(&d, &zd.memory[at], sizeof d);
  return d;
}

double BasicProgram::elem(const std::string &name, int index) const {
  const uint16_t *e = find_var(name, SYM_UTYPE);
  if (!e) {
    ADD_FAILURE() << "no array " << name;
    return -1e300;
  }
  int32_t b, d;
  get_block(e[0], &b, &d);
  int32_t lower = static_cast<int32_t>(zd.memory[b]);
  int k = sym_ptype(e[1]);
  int w = (k == SYM_INTEGER || k == SYM_DINTEGER) ? 1 : 3;
  // Only the first lower bound is used and the index is not checked against the count, so callers
  // pass a valid one. In a REAL array with lower bound 1, index 3 lies at d + 2*3 = d + 6.
  return cell_value(k, d + (index - lower) * w);
}

std::string BasicProgram::str(const std::string &name) const {
  const uint16_t *e = find_var(name, SYM_UTYPE);
  if (!e) {
    ADD_FAILURE() << "no string " << name;
    return "?";
  }
  int32_t b, d;
  get_block(e[0], &b, &d);
  // The name needs its "$": without it find_var returns a numeric entry, whose first word would be
  // taken as a length.
  return std::string(heap_chars(d), zd.memory[d]);
}

bool BasicProgram::allocated(const std::string &name) const { return find_var(name, SYM_UTYPE) != nullptr; }

std::string BasicProgram::list(int n) const {
  // Only the root segment is searched, so a line inside a SUB's own segment gives "".
  for (uint16_t *l = zd.root_segment->code; l < zd.root_segment->code + zd.root_segment->codesz; l = next_line(l))
    if (line_number(l) == n) return list_line(zd.root_segment, l, 0);
  return "";
}

// GoogleTest requires these names to be unique within the suite and made of characters valid in a
// test name.
std::string run_case_name(const testing::TestParamInfo<RunCase> &info) { return info.param.name; }

void check_run_case(BasicProgram &r, const RunCase &c, const std::string &prefix) {
  // A failed ASSERT leaves only this function, so the caller continues. Lines are added to
  // whatever r already holds, since nothing is reset here.
  ASSERT_EQ(r.enter(prefix + c.program), "");
  r.run();
  EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.message();
  if (c.var) {
    // The comparison is exact, so a row's value must equal the converted double, with no tolerance
    // for rounding.
    EXPECT_EQ(r.num(c.var), c.value) << c.name;
  }
}

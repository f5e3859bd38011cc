// In-process runs of BASIC program text (basic_run.h).
#include "tests/control/basic_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "kernel/src/errors.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "parser/src/parser.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

// Looks a name up in the main program's symbol table; null means there is no usable entry. A
// trailing '$' is dropped from the text and turned into a demand for a string entry, so "A$" and
// "A" find different variables even though both compare as "A".
const uint16_t *find_entry(const std::string &name) {
  std::string base = name;
  bool str = !base.empty() && base.back() == '$';
  if (str) base.pop_back();
  ProgramSegment *root = zd.root_segment;
  if (!root) return nullptr;
  // Entries are packed and vary in length, so each step takes its size from the descriptor in word
  // 1 of the entry just visited. The packed name fills the words after that descriptor.
  for (int32_t i = 0; i < root->symsz; i += sym_entry_words(root->symtab[i + 1])) {
    const uint16_t *e = root->symtab + i;
    int k = sym_ptype(e[1]);
    if (k < SYM_DINTEGER || k > SYM_UTYPE) continue;
    if ((k == SYM_STRING) != str) continue;
    char text[20];
    int n = sym_unpack_name(text, e + 2, sym_entry_words(e[1]) - 2);
    // A matching name whose first word is still zero has no block to read, so the search passes
    // over it. This is what lets allocated() tell a variable with storage from one that is merely
    // known.
    if (std::string(text, n) == base && e[0]) return e;
  }
  return nullptr;
}

// Integer kinds occupy one heap word, and the cast keeps negative values negative. Other kinds are
// read as a three-word decimal and converted.
double cell_value(int kind, int32_t cell) {
  if (kind == SYM_INTEGER || kind == SYM_DINTEGER) return static_cast<int32_t>(zd.memory[cell]);
  DECNUM x;
  std::memcpy(&x, &zd.memory[cell], sizeof x);
  double out;
  math_to_double(&x, &out);
  return out;
}

}  // namespace

ControlRun::ControlRun() {
  kernel_reset();
  zd__new_segment();
  // The root segment has to exist before it can be made current, hence the order of these three
  // calls.
  set_cur_segment(zd.root_segment);
}

ControlRun::~ControlRun() {
  // A run that stops on an error can leave call levels standing, so they are released here. The
  // hooks are global, and a stub left installed would still be called in the next test.
  release_levels(1);
  zd_hooks = ZdHooks{};
}

std::string ControlRun::enter(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::string message = append_program_line(line);
    // Stops at the first rejected line; the lines before it stay in the program.
    if (!message.empty()) return message;
  }
  set_cur_segment(zd.root_segment);
  return "";
}

void ControlRun::run() { run_as_run(); }

void ControlRun::run_after_load() { run_as_run(false); }

int ControlRun::error() const { return zd.ERRN; }
std::string ControlRun::message() const { return zd.ERRM; }

double ControlRun::num(const std::string &name) const {
  size_t paren = name.find('(');
  // "A(3)" becomes name "A" and index 3, since stoi stops at the closing parenthesis. One index is
  // read.
  if (paren != std::string::npos) return elem(name.substr(0, paren), std::stoi(name.substr(paren + 1)));
  const uint16_t *e = find_entry(name);
  if (!e) {
    ADD_FAILURE() << "no variable " << name;
    // ADD_FAILURE records the failure but does not stop the test, so an implausible value is
    // returned for the caller's comparison.
    return -1e300;
  }
  int32_t b, d;
  get_block(e[0], &b, &d);
  return cell_value(sym_ptype(e[1]), d);
}

DECNUM ControlRun::real(const std::string &name) const {
  DECNUM d = dec_null;
  const uint16_t *e = find_entry(name);
  if (!e) {
    ADD_FAILURE() << "no variable " << name;
    return d;
  }
  int32_t b, at;
  get_block(e[0], &b, &at);
  std::memcpy(&d, &zd.memory[at], sizeof d);
  return d;
}

double ControlRun::elem(const std::string &name, int index) const {
  const uint16_t *e = find_entry(name);
  if (!e) {
    ADD_FAILURE() << "no array " << name;
    return -1e300;
  }
  int32_t b, d;
  get_block(e[0], &b, &d);
  // The block's first word holds the lower bound. With bounds 1:3, index 3 of a REAL array lies
  // (3-1)*3 = 6 words past the data start. The index must lie within the bounds.
  int32_t lower = static_cast<int32_t>(zd.memory[b]);
  int k = sym_ptype(e[1]);
  int w = (k == SYM_INTEGER || k == SYM_DINTEGER) ? 1 : 3;
  return cell_value(k, d + (index - lower) * w);
}

std::string ControlRun::str(const std::string &name) const {
  const uint16_t *e = find_entry(name);
  if (!e) {
    ADD_FAILURE() << "no string " << name;
    return "?";
  }
  int32_t b, d;
  get_block(e[0], &b, &d);
  // The word at d is the length and the characters are found through heap_chars, so the length is
  // passed explicitly instead of relying on a terminator.
  return std::string(heap_chars(d), zd.memory[d]);
}

bool ControlRun::allocated(const std::string &name) const { return find_entry(name) != nullptr; }

std::string program_case_name(const testing::TestParamInfo<ProgramCase> &info) { return info.param.name; }

void check_program_case(ControlRun &r, const ProgramCase &c, const std::string &prefix) {
  // A failed ASSERT leaves this helper only, so the program is not run but the calling test goes
  // on.
  ASSERT_EQ(r.enter(prefix + c.program), "");
  r.run();
  EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.message();
  if (c.var) {
    EXPECT_EQ(r.num(c.var), c.value) << c.name;
  }
}

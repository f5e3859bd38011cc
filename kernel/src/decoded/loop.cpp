// Decoded lines (linecache.h): the table of a segment, the loop that runs
// its lines back to back, and the line state while they run.
//
// An entry runs its line exactly as exec_line and the evaluator would: the
// same routines compute every value (arith_values, ncompare_values,
// nassign_values and the operations' own execute routines), in the same
// order, with the same intermediate results left in stmps; only the work of
// finding them again on every run is gone: the keyword lookups of the
// statement and of each operation, and the decoding of each operand's
// symbol entry and heap block header.  The stages: recognise.cpp,
// choose.cpp, chains.h and handlers.cpp, this file (README.md).
#include <cassert>
#include <cstdlib>
#include <string>
#include <cstring>

#include "kernel/src/decoded/bincell.h"
#include "kernel/src/control.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/decoded/lines.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/realfn.h"
#include "kernel/src/scalar.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/decint.h"
#include "math/src/mathlayer.h"
#include "platform/lazymap.h"
#include "platform/fs.h"
#include "platform/linesvc.h"

using namespace decoded;

LineValueOps line_value_ops;
LineStringOps line_string_ops;

// ---- the switches and the hit counters (testing aids) -----------------------

namespace decoded {

namespace {

bool configured;       // ZAND_DECODE read, or line_cache_configure called
bool all_off;          // ZAND_DECODE=off
bool off[FORMS];       // the forms switched off and the forms below them
uint64_t hits[FORMS];  // the lines run of each form, while counted
const char *hits_path; // ZAND_DECODE_HITS: where the counts go at exit

// Appends the counts, a line "NAME count" per form that ran, to hits_path
// (several runs may append to one file).
void write_hits() {
  std::string text;
  for (int f = 0; f < FORMS; ++f)
    if (hits[f]) text += std::string(form_names[f]) + " " + std::to_string(hits[f]) + "\n";
  fs::Fd fd = fs::open(hits_path, fs::WRITE | fs::CREATE | fs::APPEND);
  if (fd && !text.empty()) (void)fs::append_all(fd.get(), text.data(), text.size());
}

void configure_from_environment() {
  if (configured) return;
  line_cache_configure(std::getenv("ZAND_DECODE"));
  if (const char *p = std::getenv("ZAND_DECODE_HITS"); p && *p) {
    hits_path = p;
    form_hits = hits;
    std::atexit(write_hits);
  }
}

}  // namespace

uint64_t *form_hits;

bool decoding_off() {
  configure_from_environment();
  return all_off;
}

bool form_on(int f) { return !off[f]; }

}  // namespace decoded

bool line_cache_configure(const char *spec) {
  configured = true;
  all_off = false;
  for (bool &o : off) o = false;
  if (!spec) return true;
  if (std::strcmp(spec, "off") == 0) {
    all_off = true;
    return true;
  }
  bool known = true;
  for (const char *p = spec; *p;) {
    const char *e = std::strchr(p, ',');
    const size_t n = e ? size_t(e - p) : std::strlen(p);
    int f = FORMS;
    if (n > 1 && *p == '-') {
      for (f = 0; f < FORMS; ++f)
        if (std::strlen(form_names[f]) == n - 1 && std::strncmp(form_names[f], p + 1, n - 1) == 0) break;
    }
    if (f < FORMS) off[f] = true;
    else known = false;
    p += n;
    if (*p == ',') ++p;
  }
  // A form below one switched off is never reached: off as well.
  for (int f = 0; f < FORMS; ++f)
    if (form_parent[f] != FORM_ROOT && off[form_parent[f]]) off[f] = true;
  return known;
}

int line_cache_forms() { return FORMS; }
const char *line_cache_form_name(int f) { return f >= 0 && f < FORMS ? form_names[f] : nullptr; }
int line_cache_form_parent(int f) { return f >= 0 && f < FORMS && form_parent[f] != FORM_ROOT ? form_parent[f] : -1; }

void line_cache_count_forms(bool on) {
  form_hits = on ? hits : nullptr;
  for (uint64_t &h : hits) h = 0;
}
const uint64_t *line_cache_form_hits() { return form_hits; }

int line_cache_form_of(const ProgramSegment *seg, int32_t line_no) {
  const LineCache *lc = seg ? seg->line_cache : nullptr;
  if (!lc) return -1;
  for (int32_t i = 1; i <= lc->nlines + 1; ++i) {
    const DecLine &d = lc->lines[i];
    const bool end = i == lc->nlines + 1;
    if ((end ? line_no == 0 : line_number(d.line) == line_no) && d.handler) return d.run;
  }
  return -1;
}

void line_cache_release(ProgramSegment *seg) {
  LineCache *lc = seg->line_cache;
  if (!lc) return;
  std::free(lc->slot);
  std::free(lc->lines);
  lazy_unmap(lc->ops, size_t(lc->ops_cap) * sizeof(DecOp));
  lazy_unmap(lc->consts, size_t(lc->consts_cap) * sizeof(Num));
  lazy_unmap(lc->fors, (size_t(lc->nlines) + 2) * sizeof(ForValues));
  if (lc->str) line_string_ops.release(lc->str);
  std::free(lc);
  seg->line_cache = nullptr;
}


void line_cache_prepare(ProgramSegment *seg) {
  line_generation_advance();
  if (decoding_off()) {
    line_cache_release(seg);
    return;
  }
  LineCache *lc = seg->line_cache;
  if (lc && lc->code == seg->code && lc->codesz == seg->codesz) return;
  line_cache_release(seg);
  if (seg->codesz <= 0) return;
  int32_t nlines = 0;
  const uint16_t *end = seg->code + seg->codesz;
  for (const uint16_t *l = seg->code; l < end && line_words(l) >= 3; l = next_line(l)) ++nlines;
  lc = static_cast<LineCache *>(std::calloc(1, sizeof(LineCache)));
  if (!lc) return;
  seg->line_cache = lc;
  lc->code = seg->code;
  lc->codesz = seg->codesz;
  lc->nlines = nlines;
  lc->ops_cap = seg->codesz;
  lc->consts_cap = seg->codesz;
  lc->slot = static_cast<uint16_t *>(std::calloc(size_t(seg->codesz), sizeof(uint16_t)));
  lc->lines = static_cast<DecLine *>(std::calloc(size_t(nlines) + 2, sizeof(DecLine)));
  lc->ops = static_cast<DecOp *>(lazy_map(size_t(lc->ops_cap) * sizeof(DecOp)));
  lc->consts = static_cast<Num *>(lazy_map(size_t(lc->consts_cap) * sizeof(Num)));
  lc->fors = static_cast<ForValues *>(lazy_map((size_t(nlines) + 2) * sizeof(ForValues)));
  if (!lc->slot || !lc->lines || !lc->ops || !lc->consts || !lc->fors) {
    line_cache_release(seg);
    return;
  }
  // Each entry knows its line; the one after the last stands for where the
  // lines end (the end of the code, or a damaged line).
  int32_t n = 0;
  uint16_t *l = seg->code;
  for (; l < end && line_words(l) >= 3; l = next_line(l)) {
    lc->slot[l - seg->code] = static_cast<uint16_t>(++n);
    lc->lines[n].line = l;
  }
  lc->lines[n + 1].line = l;
  if (line_string_ops.make) lc->str = line_string_ops.make(seg->codesz);
}

namespace {


// Lines from entry d on, until a service is active or a handler stops.
// The generation stays as it is while they run: no handler that goes on
// to an entry changes it.  Count: each line counted in its form's hits.
template <bool Count>
[[gnu::hot]] DecLine *run_from(LineCache *lc, DecLine *d) {
  const uint32_t gen = line_generation;
  line_state_lazy = true;
  for (;;) {
    if (__builtin_expect(d->gen != gen, 0)) decode(lc, *d);
    zd.thisline = d->line;
    if constexpr (Count) ++form_hits[d->run];
    DecLine *next = d->handler(lc, d);
    if (__builtin_expect(is_stop(next), 0)) return next;
    // Only the forms that stay in the loop go on to an entry.
    assert(form_flags[d->run] & DF_LOOP);
    d = next;
    if (__builtin_expect(line_services.load(std::memory_order_acquire) != 0, 0)) break;
  }
  // The state after the last line, as exec_line leaves it.
  zd.line_no = line_number(zd.thisline);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  zd.nextline = d->line;
  line_state_lazy = false;
  return STOP_LINE;
}

// One line with its state written (for the remote debugger, which looks at
// every line).
DecLine *run_one(LineCache *lc, DecLine *d) {
  if (d->gen != line_generation) decode(lc, *d);
  line_state_lazy = false;
  if (form_hits) ++form_hits[d->run];
  if (d->run == FORM_NONE || d == lc->lines + lc->nlines + 1) return d->handler(lc, d);
  line_state(d);
  DecLine *next = d->handler(lc, d);
  if (is_stop(next)) return next;
  zd.nextline = next->line;
  return STOP_LINE;
}

}  // namespace

void line_state_derive() {
  zd.line_no = line_number(zd.thisline);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  zd.nextline = next_line(zd.thisline);
}

LineCacheStats line_cache_stats(const ProgramSegment *seg) {
  LineCacheStats st;
  const LineCache *lc = seg->line_cache;
  if (!lc) return st;
  st.lines = lc->nlines;
  for (int32_t i = 1; i <= lc->nlines; ++i) {
    const DecLine &d = lc->lines[i];
    if (d.gen != lc->area_gen || d.run == FORM_NONE) continue;
    ++st.decoded;
    if ((d.run != FORM_STMT && d.run != FORM_RETURN) || d.fuse == FUSE_STRING) ++st.items;
    if (d.fuse == FUSE_STRING) ++st.strings;
  }
  st.full = lc->full;
  return st;
}

namespace {

bool run_decoded_lines(RecoveryPoint *line_point, const int *done) {
  for (;;) {
    ProgramSegment *seg = zd.cur_segment;
    LineCache *lc = seg->line_cache;
    if (!lc || lc->code != zd.code) return false;
    DecLine *d = entry_at(lc, zd.nextline);
    if (!d) return false;
    zd.stmt_jmp = line_point;
    free_temp();
    // With the remote debugger one line at a time: it looks at every line.
    DecLine *stop = zd.rdebug     ? run_one(lc, d)
                    : !form_hits ? run_from<false>(lc, d)
                                 : run_from<true>(lc, d);
    if (stop == STOP_WORDS) return false;
    if (line_services.load(std::memory_order_acquire) || zd.rdebug) return true;
    if ((done && *done) || !zd.nextline || !zd.cur_segment || zd.nextline >= zd.code + zd.cur_segment->codesz)
      return true;
  }
}

}  // namespace

bool exec_decoded_lines(RecoveryPoint *line_point, const int *done) {
  const bool r = run_decoded_lines(line_point, done);
  // The lines that run next may read any variable.
  bin_cells_settle();
  return r;
}

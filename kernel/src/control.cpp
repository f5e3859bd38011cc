// Control-flow statements and the block stack (control.h).
#include "kernel/src/control.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/decoded/bincell.h"
#include "math/src/decint.h"
#include "kernel/src/calls.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/scalar.h"
#include "kernel/src/operands.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "parser/src/caselist.h"

namespace {

// ---- entries ---------------------------------------------------------------

constexpr int BLOCK_CHUNK = 64;

struct BlockChunk {
  BlockChunk *next;
  BlockEntry entries[BLOCK_CHUNK];
};

BlockChunk *chunks;       // every chunk ever allocated (kept for the process)
BlockEntry *free_blocks;  // free entries, linked through `link`
int chunk_count;

// The block stack is bounded like the other memory of a program: a GOSUB
// that never returns (10 GOSUB 10, an ON ERROR GOSUB handler that fails
// again) ends with "Memory or program segment overflow" rather than growing
// until the system kills the process.  2^19 open blocks is far beyond any
// real program.
constexpr int MAX_BLOCK_CHUNKS = (1 << 19) / BLOCK_CHUNK;

void grow_pool() {
  if (chunk_count >= MAX_BLOCK_CHUNKS) raise_error(E_MEMORY);
  auto *c = static_cast<BlockChunk *>(std::calloc(1, sizeof(BlockChunk)));
  if (!c) raise_error(E_MEMORY);
  c->next = chunks;
  chunks = c;
  ++chunk_count;
  for (BlockEntry &e : c->entries) {
    e.link = free_blocks;
    free_blocks = &e;
  }
}

void release_entry(BlockEntry *e) {
  e->link = free_blocks;
  free_blocks = e;
}

inline const uint16_t *code_end() { return zd.code + (zd.cur_segment ? zd.cur_segment->codesz : 0); }

inline int line_no_of(const uint16_t *l) { return l && l < code_end() ? line_number(l) : 0; }

void trace_branch(int from, const uint16_t *to) {
  if (zd_hooks.trace_flow) zd_hooks.trace_flow(from, line_no_of(to));
}

void rdebug_notify(int mode) {
  if (zd.rdebug && zd_hooks.rdebug_notify && zd_hooks.rdebug_notify(nullptr, mode) && zd_hooks.rdebug_attach)
    zd_hooks.rdebug_attach();
}

BlockEntry *find_entry(int type, const uint16_t *end) {
  for (BlockEntry *e = zd.block_stack; e; e = e->link)
    if (e->type == type && e->u.blk.end == end) return e;
  return nullptr;
}

}  // namespace

namespace {

// Pushes an entry of `type` whose fields the caller sets, every one of its
// kind (the entries are read by their type only).
inline BlockEntry *entry_push(int type) {
  if (!free_blocks) grow_pool();
  BlockEntry *e = free_blocks;
  free_blocks = e->link;
  e->type = type;
  e->link = zd.block_stack;
  zd.block_stack = e;
  return e;
}

}  // namespace

BlockEntry *block_push(int type) {
  BlockEntry *e = entry_push(type);
  std::memset(&e->u, 0, sizeof e->u);
  return e;
}

void block_pop(BlockEntry *entry, int above_only) {
  if (above_only) {
    while (zd.block_stack && zd.block_stack != entry) {
      BlockEntry *e = zd.block_stack;
      zd.block_stack = e->link;
      release_entry(e);
    }
    if (!zd.block_stack) ZD_FAIL("block_pop: entry not on the block stack");
    return;
  }
  for (BlockEntry **p = &zd.block_stack; *p; p = &(*p)->link) {
    if (*p == entry) {
      *p = entry->link;
      release_entry(entry);
      return;
    }
  }
  ZD_FAIL("block_pop: entry not on the block stack");
}

void block_free_all(BlockEntry *stack) {
  while (stack) {
    BlockEntry *e = stack;
    stack = e->link;
    release_entry(e);
  }
}

const char *block_type_name(int type) {
  switch (type) {
    case BLK_GOSUB: return "GOSUB";
    case BLK_FOR: return "FOR";
    case BLK_WHILE: return "WHILE";
    case BLK_REPEAT: return "REPEAT";
    case BLK_LOOP: return "LOOP";
    case BLK_REPORT: return "REPORT";
    default: return "???";
  }
}

void dump_block_stack() {
  for (BlockEntry *e = zd.block_stack; e; e = e->link) {
    const char *name = block_type_name(e->type);
    switch (e->type) {
      case BLK_GOSUB:
        std::fprintf(stderr, "type = %s: saveline = 0x%8p (%d), intr = %d, level = %d\n", name,
                     static_cast<void *>(e->u.gosub.ret), line_no_of(e->u.gosub.ret), e->u.gosub.restart,
                     e->u.gosub.prio);
        break;
      case BLK_FOR:
        std::fprintf(stderr, "type = %s: saveline = 0x%8p (%d), id = %04x, type = %d\n", name,
                     static_cast<void *>(e->u.loop.line), line_no_of(e->u.loop.line), e->u.loop.id, e->u.loop.cls);
        break;
      case BLK_REPORT:
        std::fprintf(stderr, "type = %s: saveline = 0x%8p (%d), stmt = %d (level = %d) line_no = %d\n", name,
                     static_cast<void *>(e->u.report.line), line_no_of(e->u.report.line), e->u.report.w[0],
                     e->u.report.w[1], e->u.report.w[2]);
        break;
      default:
        std::fprintf(stderr, "type = %s: saveline = 0x%8p (%d), endline = 0x%8p (%d)\n", name,
                     static_cast<void *>(e->u.blk.line), line_no_of(e->u.blk.line), static_cast<void *>(e->u.blk.end),
                     line_no_of(e->u.blk.end));
        break;
    }
  }
}

void fix_block_ptrs(BlockEntry *stack, const uint16_t *old_code, int32_t old_size, uint16_t *new_code,
                    int32_t offset, int32_t delta) {
  auto fix = [&](uint16_t *&p) {
    if (!p || p < old_code || p > old_code + old_size) return;
    int32_t at = static_cast<int32_t>(p - old_code);
    if (at > offset) at += delta;
    p = new_code + at;
  };
  for (BlockEntry *e = stack; e; e = e->link) {
    switch (e->type) {
      case BLK_GOSUB:
        fix(e->u.gosub.ret);
        fix(e->u.gosub.line);
        fix(e->u.gosub.thisline);
        break;
      case BLK_FOR:
        fix(e->u.loop.line);
        break;
      case BLK_REPORT:
        fix(e->u.report.line);
        fix(e->u.report.pos);
        break;
      default:
        fix(e->u.blk.line);
        fix(e->u.blk.end);
        break;
    }
  }
}

int do_gosub(int id, int is_event, int prio) {
  uint16_t *e = jump_target(id, "do_gosub: not a line reference");
  if (e[0] == SYM_UNRESOLVED) return E_LINE_NOT_FOUND;
  if (!is_event) {
    gosub_line(zd.code + e[0]);
    return 0;
  }
  BlockEntry *b = block_push(BLK_GOSUB);
  bool waiting = zd.restart_flag != RESTART_NONE && zd.restart_flag != RESTART_LINE;
  b->u.gosub.ret = waiting ? zd.thisline : zd.nextline;
  b->u.gosub.prio = zd.intr.prio_level;
  b->u.gosub.restart = zd.restart_flag;
  b->u.gosub.line = zd.line;
  b->u.gosub.thisline = zd.thisline;
  // Event GOSUBs are told apart from plain ones by a restart kind of at
  // least LINE; one taken with no position recorded counts as LINE.
  if (b->u.gosub.restart == RESTART_NONE) b->u.gosub.restart = RESTART_LINE;
  if (prio) zd.intr.prio_level = prio;
  int from = zd.line_no;
  zd.nextline = zd.code + e[0];
  trace_branch(from, zd.nextline);
  return 0;
}

namespace {

// ---- GOTO, GOSUB, RETURN, ON -------------------------------------------------

// The target's kind is checked where it is looked up (jump_target).
int goto_stmt(int) { return do_goto(Operands("GOTO: no target").word()); }
int gosub_stmt(int) { return do_gosub(Operands("GOSUB: no target").word(), 0, 0); }

int return_stmt(int) {
  if (!operands_ended()) return fn_return_stmt();
  return gosub_return();
}

// ON expression GOTO/GOSUB/CALL target, ...
int on_stmt(int) {
  RES r;
  int d = xpxa_ref(&r);
  ctl::load(&r);
  int32_t v = 0;
  if (r.type == R_INTEGER) {
    v = r.v.i;
  } else if (r.type == R_REAL) {
    DECNUM rd;
    math_round(&r.v.d, 0, &rd);
    if (math_to_long(&rd, &v)) v = 0;
  } else {
    ZD_BAD_CODE("ON: numeric value required");
  }
  Operands in("ON: bad targets");
  int n = in.word();
  const uint16_t *targets = zd.line;
  in.skip(n);
  if (v < 1 || v > n) return E_BAD_VALUE;
  uint16_t target = targets[v - 1];
  switch (d) {
    case SK_ON_GOTO: return do_goto(target);
    case SK_ON_GOSUB: return do_gosub(target, 0, 0);
    case SK_ONEV_CALL: return call_sub(target, zd.cur_segment, 0, 0);
    default: ZD_BAD_CODE("ON: illegal branch kind");
  }
}

// ---- FOR / NEXT --------------------------------------------------------------

// decint_put(v, last) when `last` is decint_put(cur), |cur| and |v| below
// WHOLE_LIMIT: when only the units digit of a positive value changes, its
// byte is stepped (step_units_digit); when only the last base-100 digit
// changes otherwise (same sign, same digits above it, the new last digit
// not 0) the others are kept.
inline void step_whole(int64_t cur, int64_t v, DECNUM *last) {
  const int64_t step = v - cur;
  uint64_t s0;
  uint32_t s1;
  if (step >= -98 && step <= 98 && step_units_digit<false>(last, static_cast<int32_t>(step), &s0, &s1)) {
    dec_store_words(last, s0, s1);
    return;
  }
  const uint64_t u = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  const uint64_t c = cur < 0 ? static_cast<uint64_t>(-cur) : static_cast<uint64_t>(cur);
  const uint64_t hi = u / 100, lo = u % 100;
  if (lo != 0 && (v < 0) == (cur < 0)) {
    if (hi == 0) {
      decbin_detail::put_bytes(last, 1, v < 0, lo << 56);
      return;
    }
    if (hi == c / 100) {
      // The value is read and written as its two words (dec_load_words):
      // the copy into the variable that follows reads it from the stores.
      uint64_t w0;
      uint32_t w1;
      dec_load_words(last, &w0, &w1);
      const int above = static_cast<int16_t>(w0 & 0xFFFF) - 1;
      uint64_t bytes = w0 >> 32 | uint64_t{w1} << 32;  // digits[0] in the low byte
      bytes = (bytes & ((uint64_t{1} << (8 * above)) - 1)) | lo << (8 * above);
      w0 = (w0 & 0x00FFFFFFULL) | static_cast<uint64_t>(above + 1) << 24 | bytes << 32;
      dec_store_words(last, w0, static_cast<uint32_t>(bytes >> 32));
      return;
    }
  }
  decint_put(v, last);
}

// The value of d when it is an integer in the normalised form decint_put
// gives it (math_cmp and math_sign of such forms agree with the integers'):
// a canonical zero, or digits 1-99 first and last, none after them, all
// before the point.
bool normal_int(const DECNUM &d, int64_t *v) {
  uint64_t bytes;
  std::memcpy(&bytes, d.digits, sizeof bytes);
  const int n = d.ndigits, e = d.exponent;
  if (n == 0) {
    *v = 0;
    return dec_head(&d) == 0x00010000u && bytes == 0;
  }
  if (n > e || e > DEC_MAX_DIGITS || d.sign > DEC_POSITIVE || d.digits[0] == 0 || d.digits[n - 1] == 0 ||
      (n < 8 && bytes >> (8 * n) != 0))
    return false;
  int64_t x = 0;
  for (int i = 0; i < n; ++i) {
    if (d.digits[i] > 99) return false;
    x = x * 100 + d.digits[i];
  }
  for (int i = n; i < e; ++i) x *= 100;
  *v = d.sign == DEC_NEGATIVE ? -x : x;
  return true;
}

// Notes what a REAL loop of integer limit and step stored in its variable,
// when the value is an integer the loop can go on counting in binary.
void remember(BlockEntry *e, const DECNUM &cur) {
  int64_t v = 0;
  e->u.loop.known = e->u.loop.whole && decint_get(cur, &v) && v > -WHOLE_LIMIT && v < WHOLE_LIMIT;
  if (!e->u.loop.known) return;
  e->u.loop.last = cur;
  e->u.loop.wcur = v;
}

bool numeric_class(int cls) {
  return cls == SYM_INTEGER || cls == SYM_DINTEGER || cls == SYM_REAL || cls == SYM_SHORT;
}

// The NEXT of variable `id` after the current line; null when none.
uint16_t *find_next(uint16_t id) {
  const uint16_t *end = code_end();
  for (uint16_t *l = zd.nextline; l && l < end; l = next_line(l)) {
    if (line_words(l) < 3) ZD_FAIL("find_next: damaged line structure");
    if (line_stmt_token(l) != TK_NEXT) continue;
    int at = stmt_index(l) + 1;
    if (at < line_words(l) && l[at] == id) return l;
  }
  return nullptr;
}

int for_stmt(int) {
  uint16_t id = Operands("FOR: control variable is not a symbol").symbol();
  int cls, dims;
  int32_t bounds, cell;
  {
    uint16_t *e = sym_entry(id);
    int k = sym_ptype(e[1]);
    if (!numeric_class(k) || sym_dims(e[1])) return E_FOR_NEXT;
  }
  get_var(id, 0, &cls, &dims, &bounds, &cell);
  if (!numeric_class(cls) || dims) return E_FOR_NEXT;

  RES start, limit, step;
  int d = xpxa_ref(&start);
  ctl::load(&start);
  if (d != SK_TO) ZD_BAD_CODE("FOR: TO expected");
  d = xpxa_ref(&limit);
  bool has_step = d == SK_STEP;
  if (has_step) xpxa_ref(&step);
  return for_start(id, cls, cell, start, limit, has_step ? &step : nullptr);
}

int next_stmt(int) { return next_step(Operands("NEXT: no control variable").word(), 0, 0); }

}  // namespace

const StmtExecOp next_stmt_exec = next_stmt;
const StmtExecOp for_stmt_exec = for_stmt;
const StmtExecOp goto_stmt_exec = goto_stmt;
const StmtExecOp gosub_stmt_exec = gosub_stmt;
const StmtExecOp return_stmt_exec = return_stmt;

bool gosub_return_plain() {
  BlockEntry *e = zd.block_stack;
  if (!e || e->type != BLK_GOSUB || e->u.gosub.restart != RESTART_NONE || zd.trace || zd.rdebug ||
      zd_hooks.trace_flow)
    return false;
  zd.nextline = e->u.gosub.ret;
  zd.block_stack = e->link;
  release_entry(e);
  return true;
}

int gosub_return() {
  BlockEntry *e = zd.block_stack;
  if (e && e->type == BLK_GOSUB && e->u.gosub.restart == RESTART_NONE && zd.trace < 4) {
    // A plain GOSUB on top: what the general case below does for it.
    const int from = zd.line_no;
    zd.nextline = e->u.gosub.ret;
    zd.block_stack = e->link;
    release_entry(e);
    rdebug_notify(1);
    trace_branch(from, zd.nextline);
    return 0;
  }
  while (e && e->type != BLK_GOSUB) e = e->link;
  if (!e) return E_BAD_RETURN;
  block_pop(e, 1);
  int restart = e->u.gosub.restart;
  int from = zd.line_no;
  if (restart == RESTART_NONE || restart == RESTART_LINE) {
    zd.nextline = e->u.gosub.ret;
  } else {
    zd.thisline = e->u.gosub.ret;
    zd.line = e->u.gosub.line;
    zd.line_no = line_number(zd.thisline);
    zd.nextline = next_line(zd.thisline);
  }
  if (restart != RESTART_NONE) {
    zd.intr.prio_level = e->u.gosub.prio;
    zd.restart_flag = restart;
  }
  block_pop(e, 0);
  if (zd.trace >= 4)
    std::fprintf(stderr, "RETURN: nextline = 0x%8p, *nextline = %d\n", static_cast<void *>(zd.nextline),
                 line_no_of(zd.nextline));
  rdebug_notify(1);
  trace_branch(from, zd.nextline);
  if (restart > RESTART_LINE && zd_hooks.resume_wait) zd_hooks.resume_wait(restart);
  return 0;
}

void gosub_line(uint16_t *to) {
  BlockEntry *b = entry_push(BLK_GOSUB);
  b->u.gosub.ret = zd.nextline;
  b->u.gosub.prio = 0;
  b->u.gosub.restart = 0;
  b->u.gosub.line = nullptr;
  b->u.gosub.thisline = zd.thisline;
  const int from = zd.line_no;
  zd.nextline = to;
  trace_branch(from, to);
}

namespace {

// An open loop of variable `id` dropped, with the entries above it.
inline void drop_loop(uint16_t id) {
  for (BlockEntry *e = zd.block_stack; e; e = e->link) {
    if (e->type == BLK_FOR && e->u.loop.id == id) {
      block_pop(e, 0);
      break;
    }
  }
}

// A FOR that does not run goes past its NEXT, which may be past an outer
// loop's body: counters kept in binary get their decimals back.
[[gnu::noinline]] int skip_loop(uint16_t id) {
  bin_cells_settle();
  uint16_t *next = find_next(id);
  if (!next) return E_FOR_NEXT;
  zd.nextline = next_line(next);
  return 0;
}

// The loop entry of variable `id` of class `cls` at the current line, its
// limit and step in their forms (whole: the decimals' as integers too);
// the value it last stored not yet known (remember).
[[gnu::always_inline]] inline BlockEntry *push_loop(uint16_t id, int cls, int32_t ilimit, int32_t istep, const DECNUM &dlimit, const DECNUM &dstep,
                      bool whole, int64_t wlimit, int64_t wstep) {
  BlockEntry *b = entry_push(BLK_FOR);
  b->u.loop.line = zd.thisline;
  b->u.loop.id = id;
  b->u.loop.cls = cls;
  b->u.loop.ilimit = ilimit;
  b->u.loop.istep = istep;
  b->u.loop.dlimit = dlimit;
  b->u.loop.dstep = dstep;
  b->u.loop.whole = whole;
  b->u.loop.known = false;
  b->u.loop.bin = 0;
  b->u.loop.bin_gen = 0;
  b->u.loop.bin_next = nullptr;
  b->u.loop.last = DECNUM{};
  b->u.loop.wcur = 0;
  b->u.loop.wlimit = wlimit;
  b->u.loop.wstep = wstep;
  return b;
}

// Whether a loop of decimals from s to dlimit by dstep runs at all (whole:
// the limit and step are the integers wlimit and wstep).
bool dec_loop_runs(const DECNUM &s, const DECNUM &dlimit, const DECNUM &dstep, bool whole, int64_t wlimit,
                   int64_t wstep) {
  int64_t v;
  if (whole && normal_int(s, &v)) return !((wstep > 0 && v > wlimit) || (wstep < 0 && v < wlimit));
  const int sg = math_sign(&dstep);
  const int c = math_cmp(&s, &dlimit);
  return !((sg > 0 && c > 0) || (sg < 0 && c < 0));
}

// for_open_real once the old loop of the variable is dropped.
[[gnu::always_inline]] inline int open_real(uint16_t id, int32_t cell, const ForValues &v) {
  std::memcpy(&zd.memory[cell], &v.start, sizeof v.start);
  if (!v.run) return skip_loop(id);
  BlockEntry *b = push_loop(id, SYM_REAL, 0, 1, v.dlimit, v.dstep, v.whole, v.wlimit, v.wstep);
  if (v.known) {
    // What remember(b, v.start) makes, made when the values were.
    b->u.loop.known = true;
    b->u.loop.last = v.start;
    b->u.loop.wcur = v.wcur;
  }
  return 0;
}

}  // namespace

bool for_real_values(const DECNUM &start, const DECNUM &dlimit, const DECNUM &dstep, ForValues *out) {
  // At most 14 digits: stored as it is (rounding to 14 changes nothing).
  if (start.sign == DEC_NULL || start.ndigits > 7) return false;
  out->start = start;
  out->dlimit = dlimit;
  out->dstep = dstep;
  out->wlimit = out->wstep = 0;
  out->whole = normal_int(dlimit, &out->wlimit) && normal_int(dstep, &out->wstep);
  out->run = dec_loop_runs(start, dlimit, dstep, out->whole, out->wlimit, out->wstep);
  // What the loop remembers of the value it stored (remember).
  out->wcur = 0;
  out->known = out->whole && decint_get(start, &out->wcur) && out->wcur > -WHOLE_LIMIT && out->wcur < WHOLE_LIMIT;
  return true;
}

void for_whole_values(const DECNUM &start, const DECNUM &dlimit, const DECNUM *dstep, int64_t s, int64_t l, int64_t st,
                      ForValues *out) {
  // Such a start has at most seven digits and is not null; normal_int and
  // decint_get give those numbers back for decint_put's decimals.
  out->start = start;
  out->dlimit = dlimit;
  if (dstep)
    out->dstep = *dstep;
  else
    math_one(&out->dstep);
  out->wlimit = l;
  out->wstep = st;
  out->whole = true;
  out->run = !((st > 0 && s > l) || (st < 0 && s < l));
  out->wcur = s;
  out->known = true;
#ifndef NDEBUG
  ForValues check;
  if (!for_real_values(start, dlimit, out->dstep, &check) || !check.whole || !check.known ||
      check.wlimit != l || check.wstep != st || check.wcur != s || check.run != out->run)
    ZD_FAIL("for_whole_values: not for_real_values' values");
#endif
}

int for_open_real(uint16_t id, int32_t cell, const ForValues &v) {
  drop_loop(id);
  return open_real(id, cell, v);
}

namespace {

// ctl::to_int of a FOR's value: a whole decimal of at most five digits
// within the 32-bit range straight (math_round leaves it as it is and
// math_to_long gives its integer), anything else by ctl::to_int.
inline int32_t for_int(const RES &r) {
  int64_t v;
  if (r.type == R_REAL && r.v.d.exponent <= 5 && decint_get(r.v.d, &v) && v >= INT32_MIN && v <= INT32_MAX)
    return static_cast<int32_t>(v);
  return ctl::to_int(r);
}

}  // namespace

int for_start(uint16_t id, int cls, int32_t cell, const RES &start, const RES &limit, const RES *step_value) {
  const bool has_step = step_value != nullptr;
  const RES &step = has_step ? *step_value : limit;
  drop_loop(id);

  bool run, whole = false;
  int32_t ilimit = 0, istep = 1;
  int64_t wlimit = 0, wstep = 0;
  DECNUM dlimit{}, dstep{}, s;
  if (cls == SYM_INTEGER || cls == SYM_DINTEGER) {
    ilimit = for_int(limit);
    istep = has_step ? for_int(step) : 1;
    int32_t s = for_int(start);
    zd.memory[cell] = static_cast<uint32_t>(s);
    run = !((istep > 0 && s > ilimit) || (istep < 0 && s < ilimit));
  } else {
    ctl::to_dec(limit, &dlimit);
    if (has_step)
      ctl::to_dec(step, &dstep);
    else
      math_one(&dstep);
    ctl::to_dec(start, &s);
    ForValues v;
    if (cls == SYM_REAL && for_real_values(s, dlimit, dstep, &v)) return open_real(id, cell, v);
    ctl::store_dec(cls, cell, s);
    ctl::cell_dec(R_REAL, cell, &s);
    whole = cls == SYM_REAL && normal_int(dlimit, &wlimit) && normal_int(dstep, &wstep);
    run = dec_loop_runs(s, dlimit, dstep, whole, wlimit, wstep);
  }
  if (!run) return skip_loop(id);
  BlockEntry *b = push_loop(id, cls, ilimit, istep, dlimit, dstep, whole, wlimit, wstep);
  if (whole) remember(b, s);
  return 0;
}

// ---- counters in binary (bincell.h) ---------------------------------------------

int bin_cells_count = 0;

namespace {
int32_t bin_cells[6];
bool bin_cells_stepped[6];  // noted by a loop of lines (bin_cells_note's `stepped`)
}

bool bin_cells_note(int32_t cell, bool stepped) {
  for (int i = 0; i < bin_cells_count; ++i)
    if (bin_cells[i] == cell) return true;
  if (bin_cells_count == static_cast<int>(std::size(bin_cells))) return false;
  bin_cells_stepped[bin_cells_count] = stepped;
  bin_cells[bin_cells_count++] = cell;
  return true;
}

namespace {

// The cell's decimal back when it is tagged.
inline void put_back(int32_t cell) {
  int64_t v;
  if (cell > 0 && cell + 3 <= HEAPSIZE && bin_cell_get(cell, &v)) {
    DECNUM d;
    decint_put(v, &d);
    std::memcpy(&zd.memory[cell], &d, sizeof d);
  }
}

// Note i dropped.
inline void drop_note(int i) {
  --bin_cells_count;
  bin_cells[i] = bin_cells[bin_cells_count];
  bin_cells_stepped[i] = bin_cells_stepped[bin_cells_count];
}

}  // namespace

void bin_cell_settle(int32_t cell) {
  put_back(cell);
  for (int i = 0; i < bin_cells_count; ++i) {
    if (bin_cells[i] == cell) {
      drop_note(i);
      break;
    }
  }
}

void tagged_loop_end(BlockEntry *e, int32_t cell, int64_t v) {
  DECNUM d;
  decint_put(v, &d);
  std::memcpy(&zd.memory[cell], &d, sizeof d);
  // The other counters get their decimals back.  A variable a loop of
  // lines keeps in binary stays so: this NEXT is one of that loop's lines,
  // and so is the line after it.
  for (int i = bin_cells_count; i-- > 0;) {
    if (!bin_cells_stepped[i]) {
      // The loop's own cell holds its decimal already.
      if (bin_cells[i] != cell) put_back(bin_cells[i]);
      drop_note(i);
    }
  }
  rdebug_notify(2);
  if (zd.block_stack == e) {
    // The loop on top, as it is at a NEXT that counts it tagged.
    zd.block_stack = e->link;
    release_entry(e);
  } else {
    block_pop(e, 0);
  }
}

void bin_cells_settle_stepped() {
  for (int i = bin_cells_count; i-- > 0;) {
    if (bin_cells_stepped[i]) {
      put_back(bin_cells[i]);
      drop_note(i);
    }
  }
}

void bin_cells_settle_all() {
  while (bin_cells_count) put_back(bin_cells[--bin_cells_count]);
}

namespace {

// The binary step of a REAL loop whose variable holds what the loop stored:
// the variable and the loop's copy of it set to v.
inline void take_whole_step(BlockEntry *e, int32_t cell, int64_t v) {
  step_whole(e->u.loop.wcur, v, &e->u.loop.last);
  std::memcpy(&zd.memory[cell], &e->u.loop.last, sizeof(DECNUM));
  e->u.loop.wcur = v;
}

// Whether the decoded NEXT may keep the loop's counter in binary: its body
// reads it only through the binary chains (decided at its first NEXT), no
// trace or debugger looks at the lines, and the cell is noted.
[[gnu::noinline]] bool may_keep_binary(BlockEntry *e, int32_t cell) {
  if (e->u.loop.bin_next) {
    // The FOR's answer holds from here on as one found here, when it was
    // for this NEXT under this generation; else it is asked for.
    if (e->u.loop.bin_next != zd.thisline || e->u.loop.bin_gen != line_generation) e->u.loop.bin = 0;
    e->u.loop.bin_next = nullptr;
  }
  if (e->u.loop.bin < BIN_YES) {
    // Asked again at the next NEXTs while lines of the body are not yet
    // decoded, three times at most.
    const int r = line_cache_loop_reads_binary(e->u.loop.line, zd.thisline, cell);
    e->u.loop.bin = static_cast<uint8_t>(r > 0 ? BIN_YES : r == 0 || e->u.loop.bin == 2 ? BIN_NO : e->u.loop.bin + 1);
  }
  return e->u.loop.bin == BIN_YES && !zd.trace && !zd.rdebug && !zd_hooks.trace_var && !zd_hooks.trace_flow &&
         bin_cells_note(cell);
}

// Whether the variable of a loop that kept its counter in binary holds the
// decimal its count got back when the counters were settled (an inner
// loop's end): the loop's copy is then that decimal.
[[gnu::noinline]] bool settled_count(BlockEntry *e, int32_t cell) {
  if (e->u.loop.bin != BIN_YES) return false;
  DECNUM d;
  decint_put(e->u.loop.wcur, &d);
  if (std::memcmp(&zd.memory[cell], &d, sizeof d) != 0) return false;
  e->u.loop.last = d;
  return true;
}

// The NEXT of the loop on top of the block stack when it is a REAL loop
// counting in binary whose variable still holds what it stored and which
// goes on: the step taken, true.  False, nothing changed, otherwise.  The
// counter is kept in binary where the loop may (may_keep_binary).
inline bool next_whole(BlockEntry *e, int32_t cell) {
  const int64_t v = e->u.loop.wcur + e->u.loop.wstep;
  if (v <= -WHOLE_LIMIT || v >= WHOLE_LIMIT || !whole_goes_on(e, v)) return false;
  // The counter in binary where it may go so now (one already tagged is
  // next_tagged's, or next_any's where that declines it).
  if (std::memcmp(&zd.memory[cell], &e->u.loop.last, sizeof(DECNUM)) != 0) [[unlikely]] {
    if (!settled_count(e, cell)) return false;
  }
  if ((e->u.loop.bin != BIN_NO || e->u.loop.bin_next) && may_keep_binary(e, cell)) {
    bin_cell_put(cell, v);
    e->u.loop.wcur = v;
  } else {
    take_whole_step(e, cell, v);
  }
  zd.nextline = next_line(e->u.loop.line);
  return true;
}

[[gnu::noinline]] int next_any(uint16_t id, int cls, int32_t cell);

}  // namespace

// Hot: the compiler, which takes its callers on decoded lines for rare,
// would otherwise build it for size, with divisions for the constant
// divisors of the step.
[[gnu::hot]] int next_step(uint16_t id, int cls, int32_t cell) {
  BlockEntry *e = zd.block_stack;
  if (cls == SYM_REAL) {
    if (e && e->type == BLK_FOR && e->u.loop.id == id && e->u.loop.cls == SYM_REAL && e->u.loop.known &&
        next_whole(e, cell))
      return 0;
  } else if (next_int_goes_on(id, cls, cell)) {
    // The INTEGER loop on top goes on: next_any's step, in line.
    return 0;
  }
  return next_any(id, cls, cell);
}

namespace {

int next_any(uint16_t id, int cls, int32_t cell) {
  // The loop ends or its counter was changed, or this NEXT drops inner
  // loops: every counter kept in binary gets its decimal back.  A counter
  // the loop on top kept in binary holds the loop's own count: its decimal
  // is then the loop's copy (the binary step below takes it from there).
  BlockEntry *top = zd.block_stack;
  int64_t held;
  const bool counted = top && top->type == BLK_FOR && top->u.loop.id == id && top->u.loop.known && cell > 0 &&
                       bin_cell_get(cell, &held) && held == top->u.loop.wcur;
  bin_cells_settle();
  if (counted) std::memcpy(&top->u.loop.last, &zd.memory[cell], sizeof(DECNUM));
  BlockEntry *e = zd.block_stack;
  while (e && !(e->type == BLK_FOR && e->u.loop.id == id)) e = e->link;
  if (!e) return E_FOR_NEXT;
  block_pop(e, 1);
  int dims = 0;
  int32_t bounds;
  if (!cls && !scalar_operand(id, &cls, &bounds, &cell)) get_var(id, 0, &cls, &dims, &bounds, &cell);
  if (cls != e->u.loop.cls || dims) return E_FOR_NEXT;

  bool again;
  if (cls == SYM_INTEGER || cls == SYM_DINTEGER) {
    // In 64 bits: a sum outside the 32-bit range ends the loop with the
    // variable left at its last value.
    int32_t step = e->u.loop.istep, limit = e->u.loop.ilimit;
    int64_t v = static_cast<int64_t>(static_cast<int32_t>(zd.memory[cell])) + step;
    if (v < INT32_MIN || v > INT32_MAX) {
      again = false;
    } else {
      zd.memory[cell] = static_cast<uint32_t>(static_cast<int32_t>(v));
      again = (step > 0 && v <= limit) || (step < 0 && v >= limit);
    }
  } else if (e->u.loop.known && cls == SYM_REAL &&
             std::memcmp(&zd.memory[cell], &e->u.loop.last, sizeof(DECNUM)) == 0 &&
             e->u.loop.wcur + e->u.loop.wstep > -WHOLE_LIMIT && e->u.loop.wcur + e->u.loop.wstep < WHOLE_LIMIT) {
    // The variable holds what the loop stored: the sum and the comparison
    // in binary give what the decimal ones below give for such values.
    const int64_t v = e->u.loop.wcur + e->u.loop.wstep;
    take_whole_step(e, cell, v);
    again = whole_goes_on(e, v);
  } else {
    DECNUM cur, sum;
    ctl::cell_dec(R_REAL, cell, &cur);
    // An integer-valued loop adds in binary when the sum stays small.
    if (!decint_arith('+', cur, e->u.loop.dstep, &sum)) chk_math(math_add(&cur, &e->u.loop.dstep, &sum));
    if (cls == SYM_REAL && sum.sign != DEC_NULL && sum.ndigits <= 7) {
      // At most 14 digits: stored as it is (rounding to 14 changes nothing).
      std::memcpy(&zd.memory[cell], &sum, sizeof sum);
      cur = sum;
    } else {
      ctl::store_dec(cls, cell, sum);
      ctl::cell_dec(R_REAL, cell, &cur);
    }
    int sg = math_sign(&e->u.loop.dstep);
    int c = math_cmp(&cur, &e->u.loop.dlimit);
    again = (sg > 0 && c <= 0) || (sg < 0 && c >= 0);
    if (cls == SYM_REAL) remember(e, cur);
  }
  if (again) {
    zd.nextline = next_line(e->u.loop.line);
    return 0;
  }
  rdebug_notify(2);
  block_pop(e, 0);
  return 0;
}

}  // namespace

namespace {

// ---- block IF ------------------------------------------------------------------

int if_block_stmt(int) {
  RES r;
  xpxa_ref(&r);
  if (ctl::truth(r)) return 0;
  uint16_t *l = find_block_end(TK_ELSE, TK_END_IF, TK_IF_BLOCK, TK_END_IF);
  if (!l) return E_CONSTRUCT_MATCH;
  zd.nextline = next_line(l);
  return 0;
}

int else_stmt(int) {
  uint16_t *l = find_block_end(TK_END_IF, TK_END_IF, TK_IF_BLOCK, TK_END_IF);
  if (!l) return E_CONSTRUCT_MATCH;
  zd.nextline = next_line(l);
  return 0;
}

// ---- WHILE, REPEAT, LOOP ----------------------------------------------------------

int while_stmt(int) {
  uint16_t *end = find_block_end(TK_END_WHILE, TK_END_WHILE, TK_WHILE, TK_END_WHILE);
  if (!end) return E_CONSTRUCT_MATCH;
  RES r;
  xpxa_ref(&r);
  if (!ctl::truth(r)) {
    zd.nextline = next_line(end);
    return 0;
  }
  BlockEntry *b = block_push(BLK_WHILE);
  b->u.blk.line = zd.thisline;
  b->u.blk.end = end;
  return 0;
}

int end_while_stmt(int) {
  BlockEntry *e = find_entry(BLK_WHILE, zd.thisline);
  if (!e) return E_NO_CONSTRUCT;
  block_pop(e, 1);
  zd.nextline = e->u.blk.line;
  block_pop(e, 0);
  return 0;
}

int repeat_stmt(int) {
  uint16_t *end = find_block_end(TK_UNTIL, TK_UNTIL, TK_REPEAT, TK_UNTIL);
  if (!end) return E_CONSTRUCT_MATCH;
  BlockEntry *b = block_push(BLK_REPEAT);
  b->u.blk.line = zd.thisline;
  b->u.blk.end = end;
  return 0;
}

int until_stmt(int) {
  BlockEntry *e = find_entry(BLK_REPEAT, zd.thisline);
  if (!e) return E_NO_CONSTRUCT;
  block_pop(e, 1);
  RES r;
  xpxa_ref(&r);
  if (!ctl::truth(r)) {
    zd.nextline = next_line(e->u.blk.line);
    return 0;
  }
  block_pop(e, 0);
  return 0;
}

int loop_stmt(int) {
  uint16_t *end = find_block_end(TK_END_LOOP, TK_END_LOOP, TK_LOOP, TK_END_LOOP);
  if (!end) return E_CONSTRUCT_MATCH;
  BlockEntry *b = block_push(BLK_LOOP);
  b->u.blk.line = zd.thisline;
  b->u.blk.end = end;
  return 0;
}

int end_loop_stmt(int) {
  BlockEntry *e = find_entry(BLK_LOOP, zd.thisline);
  if (!e) return E_NO_CONSTRUCT;
  block_pop(e, 1);
  zd.nextline = next_line(e->u.blk.line);
  return 0;
}

int exit_if_stmt(int) {
  RES r;
  xpxa_ref(&r);
  if (!ctl::truth(r)) return 0;
  uint16_t *end = find_block_end(TK_END_LOOP, TK_END_LOOP, TK_LOOP, TK_END_LOOP);
  if (!end) return E_CONSTRUCT_MATCH;
  BlockEntry *e = find_entry(BLK_LOOP, end);
  if (!e) return E_NO_CONSTRUCT;
  block_pop(e, 0);
  zd.nextline = next_line(end);
  return 0;
}

// ---- SELECT / CASE ---------------------------------------------------------------

int compare_case(bool str, int32_t num, const char *chars, int len, const CaseValue &c) {
  if (str) {
    char text[256];
    unpack_text(text, c.text, c.len);
    return str_collate(chars, len, text, c.len);
  }
  return num < c.num ? -1 : num > c.num;
}

// Does the CASE line `l` match the selected value?  Its items are tried in
// order; an item of the other kind than the value is error 150.
int case_matches(const uint16_t *l, bool str, int32_t num, const char *chars, int len, bool *match) {
  const uint16_t *end = l + line_words(l);
  const uint16_t *p = l + stmt_index(l) + 1;
  *match = false;
  if (p >= end) return 0;
  OperandCursor<const uint16_t *, StmtOperandPolicy> in(p, end, StmtOperandPolicy{"CASE: damaged item list"});
  auto constant = [](uint16_t id, int32_t *out) {
    DECNUM d;
    sym_const_value(sym_entry(id) + 2, &d);
    return case_constant_number(d, out);
  };
  int r = 0;
  read_case_list(in, constant, [&](const CaseItem &it) {
    if (it.a.str != str || (it.range && it.b.str != str)) {
      r = E_CASE_TYPE;
      return false;
    }
    bool hit;
    if (it.range) {
      hit = compare_case(str, num, chars, len, it.a) >= 0 && compare_case(str, num, chars, len, it.b) <= 0;
    } else {
      int c = compare_case(str, num, chars, len, it.a);
      hit = it.rel < 0 ? c < 0 : it.rel > 0 ? c > 0 : c == 0;
    }
    *match = hit;
    return !hit;
  });
  return r;
}

int select_stmt(int) {
  RES v;
  xpxa_ref(&v);
  bool str = ctl::is_string(v);
  int32_t num = 0;
  const char *chars = nullptr;
  int len = 0;
  if (str) {
    chars = heap_chars(v.v.s.index) + v.v.s.bofs;
    len = v.v.s.len;
  } else {
    num = ctl::to_int(v);
  }
  for (;;) {
    uint16_t *l = find_block_end(TK_CASE, TK_CASE_ELSE, TK_SELECT, TK_END_SELECT);
    if (!l) return E_CONSTRUCT_MATCH;
    zd.nextline = next_line(l);
    if (line_stmt_token(l) != TK_CASE) return 0;
    bool match;
    int r = case_matches(l, str, num, chars, len, &match);
    if (r) return r;
    if (match) return 0;
  }
}

// CASE or CASE ELSE reached from the body above: leave the SELECT.
int case_stmt(int) {
  Operands("").skip_rest();  // the values, matched by SELECT
  uint16_t *l = find_block_end(TK_END_SELECT, TK_END_SELECT, TK_SELECT, TK_END_SELECT);
  if (!l) return E_CONSTRUCT_MATCH;
  zd.nextline = next_line(l);
  return 0;
}

const KwExecBind control_ops[] = {
    {TK_GOTO, goto_stmt},          {TK_GOSUB, gosub_stmt},       {TK_RETURN, return_stmt},
    {TK_ON, on_stmt},              {TK_FOR, for_stmt},           {TK_NEXT, next_stmt},
    {TK_IF_BLOCK, if_block_stmt},  {TK_ELSE, else_stmt},         {TK_WHILE, while_stmt},
    {TK_END_WHILE, end_while_stmt}, {TK_REPEAT, repeat_stmt},    {TK_UNTIL, until_stmt},
    {TK_LOOP, loop_stmt},          {TK_END_LOOP, end_loop_stmt}, {TK_EXIT_IF, exit_if_stmt},
    {TK_SELECT, select_stmt},      {TK_CASE, case_stmt},         {TK_CASE_ELSE, case_stmt},
};

}  // namespace

void install_control(AreaInstaller &a) {
  a.statements(control_ops);
  zd_hooks.dump_block_stack = dump_block_stack;
}

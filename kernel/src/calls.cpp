// SUB and FN calls and call environments (calls.h).
#include "kernel/src/calls.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/control.h"
#include "kernel/src/ctlnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/guard.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/symbols.h"
#include "kernel/src/usertype.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "platform/linesvc.h"

RES fn_result;

// The file-number maps belong to the call levels: every call saves and
// restores the current one, whether or not the open-file code uses them.
FnoEntry main_fno_map[FNO_COUNT] = {{-1, 0, 0, 0, nullptr}, {-1, 0, 0, 0, nullptr}, {-1, 0, 0, 0, nullptr},
                                    {-1, 0, 0, 0, nullptr}, {-1, 0, 0, 0, nullptr}, {-1, 0, 0, 0, nullptr},
                                    {-1, 0, 0, 0, nullptr}, {-1, 0, 0, 0, nullptr}, {-1, 0, 0, 0, nullptr},
                                    {-1, 0, 0, 0, nullptr}};
FnoEntry *fno_map = main_fno_map;

FnoEntry *level_fno_map() { return fno_map; }

namespace {

// ---- environment records: a free list, grown one record at a time -----------

CALL_ENV *free_envs;

CALL_ENV *alloc_env() {
  CALL_ENV *e = free_envs;
  if (e) {
    free_envs = e->parent;
    return e;
  }
  e = static_cast<CALL_ENV *>(std::malloc(sizeof(CALL_ENV)));
  if (!e) raise_error(E_MEMORY);
  return e;
}

void release_env(CALL_ENV *e) {
  e->parent = free_envs;
  free_envs = e;
}

inline const uint16_t *code_end() { return zd.code + (zd.cur_segment ? zd.cur_segment->codesz : 0); }
inline int line_no_of(const uint16_t *l) { return l && l < code_end() ? line_number(l) : 0; }

void trace_branch(int from) {
  if (zd_hooks.trace_flow) zd_hooks.trace_flow(from, line_no_of(zd.nextline));
}

void rdebug_notify(int mode) {
  if (zd.rdebug && zd_hooks.rdebug_notify && zd_hooks.rdebug_notify(nullptr, mode) && zd_hooks.rdebug_attach)
    zd_hooks.rdebug_attach();
}

void switch_off(IntrBranch &b, IntrBranch &saved) {
  if (b.kind == INTR_CALL) {
    saved.pending = 0;
  } else {
    b.kind = 0;
    b.target = 0;
    b.segment = nullptr;
  }
}

// Restores the symbol values of `seg` saved at its prerun (record at the
// heap index `at`: segment handle word, count, then per symbol its word
// index and its value and information words).
void restore_symbols(ProgramSegment *seg, int32_t at) {
  line_generation_advance();
  uint32_t *m = zd.memory;
  int32_t n = static_cast<int32_t>(m[at + 1]);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t idx = m[at + 2 + 2 * i];
    uint32_t v = m[at + 3 + 2 * i];
    if (static_cast<int32_t>(idx) + 1 >= seg->symsz) ZD_FAIL("restore_env: bad symbol save record");
    seg->symtab[idx] = static_cast<uint16_t>(v >> 16);
    seg->symtab[idx + 1] = static_cast<uint16_t>(v);
  }
}

}  // namespace

void new_env(int is_fn, int kind) {
  CALL_ENV *e = alloc_env();
  e->segment = zd.cur_segment;
  e->parent = zd.env;
  e->block_stack = zd.block_stack;
  e->line_no = zd.line_no;
  e->line = zd.line;
  e->nextline = zd.nextline;
  e->thisline = zd.thisline;
  e->dataptr = zd.dataptr;
  e->datachr = zd.datachr;
  e->datapos = zd.datapos;
  e->datacnt = zd.datacnt;
  e->option_base = zd.option_base;
  e->heap = zd.heap;
  e->event_flag = zd.event_flag;
  e->sfk_level_changed = zd.sfk_level_changed;
  std::memcpy(&e->intr, &zd.intr, sizeof zd.intr);
  std::memcpy(e->fno_map, level_fno_map(), sizeof(FnoEntry) * FNO_COUNT);
  e->format_word = math_get_format();
  e->angle_mode = zd.angle_mode;
  e->classes = zd.classes;
  e->kind = kind;
  e->is_fn = is_fn;
  e->ntmp = 0;
  if (is_fn) {
    e->ntmp = nxtmp;
    std::memcpy(e->tmps, stmps, sizeof(RES) * nxtmp);
    e->outer_jmp = zd.outer_jmp;
    e->stmt_jmp = zd.stmt_jmp;
    e->loop_jmp = zd.loop_jmp;
  } else {
    e->outer_jmp = e->stmt_jmp = e->loop_jmp = nullptr;
  }
  e->retjmp = nullptr;
  e->run = nullptr;
  e->child = nullptr;
  e->symsave = 0;
  if (zd.env) zd.env->child = e;
  zd.env = e;

  // The caller's temporaries stay below the callee's area.
  zd.heap.size -= zd.heap.temp;
  zd.heap.temp = 0;

  zd.block_stack = nullptr;
  zd.dataptr = nullptr;
  zd.datachr = nullptr;
  zd.datapos = zd.datacnt = 0;
  zd.angle_mode = 0;
  zd.classes = nullptr;

  switch_off(zd.intr.halt, e->intr.halt);
  switch_off(zd.intr.error, e->intr.error);
  switch_off(zd.intr.signal, e->intr.signal);
  int pending = 0;
  for (int i = 0; i < MAX_INTR; ++i) {
    INTR_SLOT &s = zd.intr.slot[i];
    if (s.kind == INTR_CALL) {
      e->intr.slot[i].pending = 0;
      if (s.pending) ++pending;
    } else {
      s.kind = 0;
      s.pending = 0;
    }
  }
  if (!zd.disable_flag) zd.event_flag = pending;
  line_services_raise(LS_EVENTS);
  zd.sfk_level_changed = 0;
  if (zd_hooks.intr_level_sync) zd_hooks.intr_level_sync(1);
}

int restore_env(int activation) {
  CALL_ENV *e = zd.env;
  if (!e) ZD_FAIL("restore_env: no call environment");
  ProgramSegment *callee = zd.cur_segment;

  // 1. The callee level's own state.
  block_free_all(zd.block_stack);
  zd.block_stack = nullptr;
  cls_free_list(zd.classes);
  zd.classes = nullptr;
  zd_call(ZR_RWUTIL, 1);
  if (zd_hooks.level_files_end) zd_hooks.level_files_end();
  if (zd_hooks.level_db_end) zd_hooks.level_db_end(callee);

  // 2. Heap.
  if (!e->is_fn) {
    zd.heap = e->heap;
  } else {
    int32_t callee_temp = zd.heap.temp;
    zd.heap.used = e->heap.used;
    zd.heap.size = e->heap.size;
    zd.heap.temp = e->heap.temp + callee_temp;
    zd.heap.avail = zd.heap.size - zd.heap.used - zd.heap.temp;
  }

  // 3. Activation count; an outer activation of the same segment gets its
  // symbol values back.
  if (callee) {
    if (activation == -1 || activation != callee->active_count) --callee->active_count;
    if (callee->active_count > 0 && e->symsave) restore_symbols(callee, e->symsave);
  }

  // 4. Position.
  zd.line_no = e->line_no;
  zd.line = e->line;
  zd.nextline = e->nextline;
  zd.thisline = e->thisline;
  zd.dataptr = e->dataptr;
  zd.datachr = e->datachr;
  zd.datapos = e->datapos;
  zd.datacnt = e->datacnt;
  zd.option_base = e->option_base;
  zd.block_stack = e->block_stack;

  // 5. Events.
  int halt = zd.intr.halt.pending, error = zd.intr.error.pending, signal = zd.intr.signal.pending;
  uint32_t changed = zd.sfk_level_changed;
  bool carried = false;
  for (int i = 0; i < MAX_INTR; ++i) {
    const INTR_SLOT &s = zd.intr.slot[i];
    if (s.kind != INTR_CALL || !s.pending || e->intr.slot[i].kind != INTR_CALL) continue;
    if (i < 24 && ((changed >> i) & 1)) continue;
    e->intr.slot[i].pending = 1;
    carried = true;
  }
  std::memcpy(&zd.intr, &e->intr, sizeof zd.intr);
  zd.intr.halt.pending = halt;
  zd.intr.error.pending = error;
  zd.intr.signal.pending = signal;
  zd.event_flag = e->event_flag;
  if (carried && !zd.disable_flag && zd.event_flag <= 0) zd.event_flag = 1;
  zd.sfk_changed |= changed;
  zd.sfk_level_changed = e->sfk_level_changed;
  line_services_raise(LS_EVENTS | LS_ERROR);

  // 6. File map, number settings, classes, intermediates, recovery points.
  std::memcpy(level_fno_map(), e->fno_map, sizeof(FnoEntry) * FNO_COUNT);
  math_set_format(e->format_word);
  zd.angle_mode = e->angle_mode;
  zd.classes = e->classes;
  if (e->is_fn) {
    nxtmp = e->ntmp;
    std::memcpy(stmps, e->tmps, sizeof(RES) * e->ntmp);
    zd.outer_jmp = e->outer_jmp;
    zd.stmt_jmp = e->stmt_jmp;
    zd.loop_jmp = e->loop_jmp;
  }

  // 7. Back to the caller's segment.
  set_cur_segment(e->segment);
  zd.env = e->parent;
  if (zd.env && zd.env->child == e) zd.env->child = nullptr;
  int kind = e->kind;
  release_env(e);
  if (zd_hooks.intr_level_sync) zd_hooks.intr_level_sync(0);
  return kind;
}

void free_env(CALL_ENV *e) {
  block_free_all(e->block_stack);
  cls_free_list(e->classes);
  release_env(e);
}

int env_depth() {
  int n = 0;
  for (CALL_ENV *e = zd.env; e; e = e->parent) ++n;
  return n;
}

void fix_call_ptrs(ProgramSegment *seg, const uint16_t *old_code, int32_t old_size, int32_t offset,
                   int32_t delta) {
  auto fix = [&](uint16_t *&p) {
    if (!p || p < old_code || p > old_code + old_size) return;
    int32_t at = static_cast<int32_t>(p - old_code);
    if (at > offset) at += delta;
    p = seg->code + at;
  };
  if (zd.cur_segment == seg) fix_block_ptrs(zd.block_stack, old_code, old_size, seg->code, offset, delta);
  for (CALL_ENV *e = zd.env; e; e = e->parent) {
    if (e->segment != seg) continue;
    fix(e->line);
    fix(e->nextline);
    fix(e->thisline);
    fix(e->dataptr);
    fix(e->datachr);
    fix_block_ptrs(e->block_stack, old_code, old_size, seg->code, offset, delta);
  }
}

namespace {

// Frees every call level: the release of the termination routine.
int release_call_levels(int) {
  block_free_all(zd.block_stack);
  zd.block_stack = nullptr;
  cls_free_list(zd.classes);
  zd.classes = nullptr;
  while (zd.env) {
    CALL_ENV *e = zd.env;
    zd.env = e->parent;
    free_env(e);
  }
  return 0;
}

// ---- arguments -----------------------------------------------------------------

// A variable argument: allocated first when it has no storage yet.
void save_var(ParamSave *a, uint16_t id) {
  uint16_t *e = sym_entry(id);
  int cls = sym_ptype(e[1]);
  if (cls >= SYM_DINTEGER && cls <= SYM_INTEGER) {
    int type, dims;
    int32_t b, d;
    get_var(id, sym_dims(e[1]), &type, &dims, &b, &d);
    e = sym_entry(id);
  } else if (cls == SYM_UTYPE) {
    if (!e[0]) raise_error(E_NO_DIMENSIONS);
  } else {
    ZD_BAD_CODE("pass_param: not a variable");
  }
  a->kind = PS_VAR;
  a->value = e[0];
  a->info = e[1];
}

// A value argument from a value record: a whole array of a symbol is taken
// as that variable.
void save_value(ParamSave *a, const RES &r) {
  if ((r.type & R_ARRAY) && !(r.type & R_MEMBER) && is_symtab_id(static_cast<uint16_t>(r.id))) {
    save_var(a, static_cast<uint16_t>(r.id));
    return;
  }
  // A whole user-type variable by reference; an element of an array of
  // instances (no symbol) is bound as a value record.
  if (r.type == R_STRUCT && is_symtab_id(static_cast<uint16_t>(r.id))) {
    save_var(a, static_cast<uint16_t>(r.id));
    return;
  }
  a->kind = PS_VALUE;
  a->res = r;
}

bool is_item_end(uint16_t w) { return w == SK_COMMA || w == SK_EOL; }

// The argument items of a CALL, evaluated in the caller's context.
void fill_call_args(ParamList *list, int n) {
  list->count = n;
  Operands in("CALL: bad argument");
  for (int i = 0; i < n; ++i) {
    ParamSave *a = &list->a[i];
    // A variable passed by reference alone: its operation, symbol and delimiter.
    uint16_t t = in.peek(), id = in.peek(1);
    if ((t == SK_NVAR_BYREF || t == SK_SVAR_BYREF || t == SK_NARRAY || t == SK_SARRAY || t == SK_STRUCT_REF) &&
        is_symtab_id(id) && is_item_end(in.peek(2))) {
      save_var(a, id);
      in.skip(3);
      continue;
    }
    RES r;
    xpxa_ref(&r);
    if (r.type == R_INTEGER && r.id == SK_FILENUM) {
      // "#n": the open-file slot of the file number.
      a->kind = PS_FILE;
      a->res = r;
      continue;
    }
    save_value(a, r);
  }
}

// The operand words of an FN reference (symbols, intermediate results and
// string literals) at zd.line; zd.line ends after them.
void fill_fn_args(ParamList *list, int n) {
  // Evaluation reads its item in place (eval.h).
  list->count = n;
  for (int i = 0; i < n; ++i) {
    ParamSave *a = &list->a[i];
    uint16_t w = *zd.line;
    if (is_literal_head(w)) {
      int len = literal_length(w);
      int32_t v = alloc_lit_str(len, zd.line + 1);
      zd.line += literal_words(len);
      a->kind = PS_VALUE;
      a->res.type = R_STRING;
      a->res.id = 0;
      a->res.v.s.maxlen = len;
      a->res.v.s.index = v;
      a->res.v.s.len = len;
      a->res.v.s.bofs = 0;
      continue;
    }
    ++zd.line;
    if (is_symtab_id(w)) {
      uint16_t *e = sym_entry(w);
      if (sym_ptype(e[1]) == SYM_NUMBER) {
        a->kind = PS_VALUE;
        a->res.type = R_REAL;
        a->res.id = w;
        sym_const_value(e + 2, &a->res.v.d);
      } else {
        save_var(a, w);
      }
      continue;
    }
    RES r;
    get_stmps_raw(w, &r);
    save_value(a, r);
  }
}

// The header of a SUB or FN segment: its statement token, argument count
// and formal list.
bool segment_header(ProgramSegment *seg, int token, int *count, const uint16_t **formals) {
  if (!seg || seg->codesz < 4) return false;
  const uint16_t *l = seg->code;
  int at = stmt_index(l);
  if (l[at] != token || at + 2 >= line_words(l)) return false;
  *count = l[at + 2];
  *formals = l + at + 3;
  return true;
}

int do_call(uint16_t id, ProgramSegment *from, int nargs, int kind, int prio) {
  const uint16_t *entry = seg_sym_entry(from, id);
  ProgramSegment *seg = find_subprogram(entry);
  int hn;
  const uint16_t *formals;
  if (!seg || !segment_header(seg, TK_SUB, &hn, &formals)) return E_UNDEFINED_FN_SUB;
  if (nargs != hn || nargs >= MAX_SAVE_PARAM) return E_PARAM_COUNT;
  ParamList list;
  fill_call_args(&list, nargs);
  int activation = seg->active_count;
  int from_line = zd.line_no;
  new_env(0, kind);
  RecoveryPoint local{"CALL prerun", 0};
  int err = 0;
  if (guarded_stmt(zd.stmt_jmp, local, err, [&] { prerun(seg, formals, nargs, &list); })) {
    restore_env(activation);
    return 0;  // the error stays pending: handled after the CALL line
  }
  if (prio) zd.intr.prio_level = prio;
  zd.nextline = seg->code;
  trace_branch(from_line);
  return 0;
}

}  // namespace

int call_sub(uint16_t id, ProgramSegment *from, int nargs, int kind) { return do_call(id, from, nargs, kind, 0); }

int event_call(uint16_t target, ProgramSegment *seg, int kind, int prio) {
  return do_call(target, seg ? seg : zd.cur_segment, 0, kind, prio);
}

int fn_error_to_caller = 0;

namespace {

int call_stmt(int) {
  Operands in("CALL: bad operands");
  uint16_t id = in.symbol();
  int n = in.word();
  return do_call(id, zd.cur_segment, n, 0, 0);
}

int subend_stmt(int) {
  if (!zd.env || zd.env->is_fn) return E_FOR_NEXT;
  int from = zd.line_no;
  int kind = restore_env(-1);
  rdebug_notify(1);
  trace_branch(from);
  if (kind > RESTART_LINE && zd_hooks.resume_wait) zd_hooks.resume_wait(kind);
  return 0;
}

// ---- FN references ------------------------------------------------------------------

// Entering a multi-line FN: arguments, environment and prerun.  Kept apart
// from the nested loop so that the argument list does not stay on the
// native stack while the FN runs.
[[gnu::noinline]] void fn_enter(ProgramSegment *seg, const uint16_t *formals, int n) {
  ParamList list;
  fill_fn_args(&list, n);
  int activation = seg->active_count;
  new_env(1, 0);
  RecoveryPoint local{"FN prerun", 0};
  int err = 0;
  if (guarded_stmt(zd.stmt_jmp, local, err, [&] { prerun(seg, formals, n, &list); })) {
    restore_env(activation);
    long_jump(zd.stmt_jmp, err);  // the error stays pending at the caller's statement
  }
}

// Clears the environment's return point and nested run when the FN
// operation's frame is left by any transfer other than its RETURN.
struct RetGuard {
  CALL_ENV *env;
  ~RetGuard() {
    for (CALL_ENV *e = zd.env; e; e = e->parent)
      if (e == env) {
        e->retjmp = nullptr;
        e->run = nullptr;
      }
  }
};

void multi_line_fn(uint16_t id, int n, RES *res) {
  ProgramSegment *seg = find_subprogram(sym_entry(id));
  int hn;
  const uint16_t *formals;
  if (!seg || !segment_header(seg, TK_DEF_FN, &hn, &formals)) raise_error(E_UNDEFINED_FN_SUB);
  if (n != hn || n >= MAX_SAVE_PARAM) raise_error(E_PARAM_COUNT);
  int from = zd.line_no;
  NestedRun run{0, nullptr};
  run.error_to_caller = fn_error_to_caller;
  fn_error_to_caller = 0;
  fn_enter(seg, formals, n);
  CALL_ENV *mine = zd.env;
  RecoveryPoint ret{"FN return", 0};
  RetGuard guard{mine};
  mine->retjmp = &ret;
  mine->run = &run;
  zd.nextline = seg->code;
  int value = 0;
  // RETURN expr run as a line of the nested loop ends the loop normally;
  // run from anywhere else (under a statement point of its own) it jumps
  // to `ret`.
  if (!guarded(ret, value, [&] { exec_nested(&run); }) && !run.done) ZD_FAIL("FN: execution loop returned");
  if (zd.env != mine) ZD_FAIL("FN return: environment mismatch");
  mine->retjmp = nullptr;
  mine->run = nullptr;
  // The nested loop's recovery points are gone with its frame.
  zd.outer_jmp = mine->outer_jmp;
  zd.stmt_jmp = mine->stmt_jmp;
  zd.loop_jmp = mine->loop_jmp;
  if (run.error) {
    restore_env(-1);
    raise_error(run.error);
  }
  rdebug_notify(1);
  restore_env(-1);
  *res = fn_result;
  trace_branch(from);
}

// Single-line DEF FN name(params) = expression.
void single_line_fn(uint16_t id, int n, RES *res) {
  uint16_t *fe = sym_entry(id);
  if (fe[1] & INFO_REN_MARK) raise_error(E_FN_RECURSION);
  uint16_t *dl = zd.code + fe[0];
  int at = stmt_index(dl);
  if (dl[at] != TK_DEF_FN) ZD_FAIL("DEF FN: symbol does not name a DEF FN line");
  const uint16_t *hp = dl + at + 2;
  int hn = *hp++;
  const uint16_t *formals = hp;
  if (n != hn || n >= MAX_SAVE_PARAM) raise_error(E_PARAM_COUNT);
  bool string_fn = (fe[1] & INFO_LREF_MASK) == INFO_LSFUN;

  ParamList list;
  fill_fn_args(&list, n);
  uint16_t *after = zd.line;  // past the argument words

  int saved_ntmp = nxtmp;
  RES saved_tmps[STMPS];
  std::memcpy(saved_tmps, stmps, sizeof(RES) * nxtmp);

  // The formal symbols: their word indices (a formal list holds type words
  // and symbols; only the symbols are formals).
  int32_t save_at = 0;
  int nformals = 0;
  FnoEntry saved_map[FNO_COUNT];
  bool file_map_saved = false;
  // The caller's symbol table and level: the formals are put back there.
  uint16_t *symtab = zd.symtab;
  CALL_ENV *level = zd.env;
  RecoveryPoint local{"DEF FN", 0};
  int err = 0;
  RES result{};
  bool failed;
  {
    // However the expression is left (its value, an error, or a transfer
    // out of a multi-line FN it calls): unmark, restore the operand
    // position, the intermediates, the heap's free count and the formals.
    OnExit restore([&] {
      fe[1] &= static_cast<uint16_t>(~INFO_REN_MARK);
      zd.line = after;
      nxtmp = saved_ntmp;
      std::memcpy(stmps, saved_tmps, sizeof(RES) * saved_ntmp);
      zd.heap.avail = zd.heap.size - zd.heap.used - zd.heap.temp;
      if (save_at) {
        int32_t cnt = static_cast<int32_t>(zd.memory[save_at]);
        for (int32_t i = 0; i < cnt; ++i) {
          uint32_t idx = zd.memory[save_at + 1 + 2 * i];
          uint32_t v = zd.memory[save_at + 2 + 2 * i];
          symtab[idx] = static_cast<uint16_t>(v >> 16);
          symtab[idx + 1] = static_cast<uint16_t>(v);
        }
        line_generation_advance();
      }
      // The file map is the current level's: put back only when the
      // caller's level is current again.
      if (file_map_saved && zd.env == level) std::memcpy(level_fno_map(), saved_map, sizeof saved_map);
    });
    failed = guarded_stmt(zd.stmt_jmp, local, err, [&] {
      // Save the formals' value and information words on the temporary area.
      const uint16_t *f = formals;
      uint16_t ids[MAX_SAVE_PARAM];
      for (int i = 0; i < n; ++i) {
        uint16_t w = *f++;
        while (w == SK_T_REAL || w == SK_T_SHORT || w == SK_T_INTEGER || w == SK_T_DINTEGER || w == SK_T_NUMERIC ||
               w == SK_DECL_STRUCT)
          w = *f++;
        if (w == SK_DECL_FILE) {
          // "#n": a file number, not a symbol; the caller's map is restored below.
          ++f;
          if (!file_map_saved) {
            std::memcpy(saved_map, level_fno_map(), sizeof saved_map);
            file_map_saved = true;
          }
          continue;
        }
        ids[nformals++] = w;
        if (*f == SK_AS) f += 2;
      }
      save_at = heap_alloc_temp(1 + 2 * nformals);
      zd.memory[save_at] = static_cast<uint32_t>(nformals);
      for (int i = 0; i < nformals; ++i) {
        uint16_t *e = sym_entry(ids[i]);
        zd.memory[save_at + 1 + 2 * i] = symtab_offset(ids[i]);
        zd.memory[save_at + 2 + 2 * i] = (static_cast<uint32_t>(e[0]) << 16) | e[1];
        e[0] = 0;
      }
      line_generation_advance();
      pass_param(zd.cur_segment, formals, n, &list, true);
      sym_entry(id)[1] |= INFO_REN_MARK;
      // The expression follows the formal list.
      zd.line = const_cast<uint16_t *>(f);
      RES r;
      xpxa_ref(&r);
      if (string_fn) {
        if (!ctl::is_string(r)) raise_error(E_STRING_REQUIRED);
        r.type = R_STRING;
      } else {
        if (ctl::is_string(r) || (r.type & (R_ARRAY | R_STRUCT))) raise_error(E_NUMBER_REQUIRED);
        ctl::load(&r);
      }
      result = r;
    });
  }
  if (failed) long_jump(zd.stmt_jmp, err);
  if (zd.trace >= 4) {
    if (string_fn) {
      const char *c = heap_chars(result.v.s.index) + result.v.s.bofs;
      std::fprintf(stderr, "SLFN$ = '%*.*s'\n", result.v.s.len, result.v.s.len, c);
    } else {
      DECNUM d;
      ctl::to_dec(result, &d);
      char text[MATH_STR_SIZE];
      math_to_str(&d, 14, text);
      std::fprintf(stderr, "SLFN = %s\n", text);
    }
  }
  *res = result;
}

// FN references nest native frames (the nested execution loop of a
// multi-line FN, the evaluation of a single-line one), so a recursion that
// the variable heap does not end first would overrun the native stack.  A
// reference made with less than a reserve of the thread's stack left (256
// KiB, or a quarter of a smaller stack) fails with memory overflow instead.
bool native_stack_low() {
  thread_local uintptr_t limit = [] {
    uintptr_t l = 0;
    pthread_attr_t a;
    if (pthread_getattr_np(pthread_self(), &a) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&a, &addr, &size) == 0) {
        size_t reserve = size / 4 < 256 * 1024 ? size / 4 : 256 * 1024;
        l = reinterpret_cast<uintptr_t>(addr) + reserve;
      }
      pthread_attr_destroy(&a);
    }
    return l;
  }();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit;
}

int fn_op(int, RES *res) {
  if (native_stack_low()) raise_error(E_MEMORY);
  // Evaluation reads its item in place (eval.h).
  uint16_t id = *zd.line++;
  int n = *zd.line++;
  uint16_t *e = sym_entry(id);
  uint16_t kind = e[1] & INFO_LREF_MASK;
  if (kind != INFO_LNFUN && kind != INFO_LSFUN) ZD_BAD_CODE("FN: not a function symbol");
  if (e[0] != SYM_UNRESOLVED && e[0] < zd.cur_segment->codesz)
    single_line_fn(id, n, res);
  else
    multi_line_fn(id, n, res);
  res->id = 0;
  return 0;
}

const KwExecBind call_ops[] = {
    {TK_CALL, call_stmt},
    {TK_SUBEND, subend_stmt},
    {TK_SUBEXIT, subend_stmt},
};
const SkwExecBind call_fn_ops[] = {{SK_FN, fn_op}};

}  // namespace

int fn_return_stmt() {
  CALL_ENV *e = zd.env;
  if (!e || !e->is_fn || !e->retjmp) return E_BAD_RETURN;
  RES r;
  xpxa_ref(&r);
  const uint16_t *hdr = zd.code;
  uint16_t id = hdr[stmt_index(hdr) + 1];
  bool string_fn = (sym_entry(id)[1] & INFO_LREF_MASK) == INFO_LSFUN;
  if (string_fn) {
    if (!ctl::is_string(r)) return E_STRING_REQUIRED;
    if (r.v.s.index < zd.heap.used) {
      const char *c = heap_chars(r.v.s.index) + r.v.s.bofs;
      int32_t v = alloc_tmp_str(r.v.s.len, c);
      r.v.s.index = v;
      r.v.s.maxlen = r.v.s.len;
      r.v.s.bofs = 0;
    }
    r.type = R_STRING;
  } else {
    if (ctl::is_string(r) || (r.type & (R_ARRAY | R_STRUCT))) return E_NUMBER_REQUIRED;
    ctl::load(&r);
    if (r.type != R_INTEGER && r.type != R_REAL) return E_NUMBER_REQUIRED;
  }
  fn_result = r;
  if (e->run && e->run->line_point && zd.stmt_jmp == e->run->line_point) {
    e->run->done = 1;
    return 0;
  }
  long_jump(e->retjmp, 0);
}

void install_calls(AreaInstaller &a) {
  a.statements(call_ops);
  a.operations(call_fn_ops);
  a.routine(ZR_LEVELS, release_call_levels);
}

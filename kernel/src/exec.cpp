// The execution loop, statement dispatch and the statements served beside
// the loop (exec.h).
//
// Recovery points of the loop (see recovery.h and zd.h): an outer point (a
// jump to it ends the run as sys_call(TC_ERROR)), a restart point that
// becomes loop_jmp (a jump to it resumes at nextline) and a per-line point
// that becomes stmt_jmp while a line and its end-of-line events run (a jump
// to it leaves the error pending, which the loop then handles).  The three
// RecoveryPoint objects live in the loop's frame; nothing is allocated per
// line.
//
// A nested run of the loop (a multi-line FN) is the same loop with a
// NestedRun record: the statement that ends it (RETURN expr) sets `done`,
// and the loop returns after that line instead of going on.
#include "kernel/src/exec.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "base/cmdpipe.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/operands.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/terminate.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "platform/linesvc.h"
#include "platform/termsig.h"

namespace {

inline const uint16_t *code_end() {
  return zd.code + (zd.cur_segment ? zd.cur_segment->codesz : 0);
}

// The state of the per-line services as bits of the service word.
uint32_t line_service_state() {
  uint32_t w = 0;
  if (zd.trace) w |= LS_TRACE;
  if (zd.sfa) w |= LS_SFA;
  if (zd.intr.error.pending) w |= LS_ERROR;
  if (zd.break_flag || zd.stop_request) w |= LS_BREAK;
  if (zd.pause_line > 0) w |= LS_PAUSE;
  if (termsig::pending()) w |= LS_SIGNAL;
  if (zd_hooks.eol_events && !(zd_hooks.eol_events_idle && zd_hooks.eol_events_idle())) w |= LS_EVENTS;
  if (zd_hooks.trace_checks && !(zd_hooks.trace_checks_idle && zd_hooks.trace_checks_idle())) w |= LS_CHECKS;
  return w;
}

// Clears the service word and sets it again from the services' state.  A
// bit raised by a signal or the timer thread after the clearing stays.
uint32_t refresh_line_services() {
  line_services.store(0, std::memory_order_seq_cst);
  line_services_raise(line_service_state());
  return line_services.load(std::memory_order_acquire);
}

// The services after a line, when the service word is not 0: the profile
// count, the end-of-line events, the pending error and its ON ERROR branch,
// the trace checks and a break.
void line_services_after(RecoveryPoint &line_point, NestedRun *run, void *counter, bool *done) {
  int value = 0;
  for (;;) {
    if (counter) {
      if (zd_hooks.sfa_count) zd_hooks.sfa_count(counter);
      counter = nullptr;
    }
    if (zd.intr.error.pending) break;
    zd.stmt_jmp = &line_point;
    if (!guarded(line_point, value, [] {
          if (zd_hooks.eol_events) zd_hooks.eol_events();
        }))
      break;
  }
  if (zd.intr.error.pending) {
    // A program that goes from error to error never reaches the
    // end-of-line events: a terminating signal is looked at here.
    termsig::act_if_pending();
    zd.intr.error.pending = 0;
    if (run && (run->error_to_caller == ERRORS_TO_CALLER || (!zd.intr.error.kind && run->error_to_caller))) {
      run->error = zd.ERRN;
      run->done = 1;
      *done = true;
      return;
    }
    if (!zd.intr.error.kind) sys_call(TC_ERROR);
    zd.stmt_jmp = zd.outer_jmp;
    int r = zd_hooks.on_error_branch ? zd_hooks.on_error_branch() : E_ON_LINE_NOT_FOUND;
    if (r) {
      set_error(E_ON_LINE_NOT_FOUND);
      zd.intr.error.pending = 0;
      sys_call(TC_ERROR);
    }
    if (zd.intr.error.pending) {
      // The branch could not be taken: its CALL failed before the handler
      // ran (the error of its prerun is pending).  Taking it again would
      // fail the same way, so the run ends with that error.
      zd.intr.error.pending = 0;
      sys_call(TC_ERROR);
    }
  }
  if (zd_hooks.trace_checks) zd_hooks.trace_checks();
  if (zd.break_flag || zd.stop_request) sys_call(TC_HALT);
}

// One pass of the loop over the lines of the current segment.  Returns when
// nextline runs past the end, or when a nested run is done.  The service
// word is looked at once per line, after it; while it is 0 a line follows
// a line with nothing in between.
void run_lines(RecoveryPoint &line_point, NestedRun *run) {
  // The services may have changed since the last line ran (at the prompt,
  // or before a jump back into the loop).
  line_services_raise(line_service_state());
  uint32_t services = line_services.load(std::memory_order_acquire);
  while (zd.nextline && zd.nextline < code_end()) {
    void *counter = nullptr;
    if (services) {
      if (zd.trace > 9 && zd_hooks.dump_block_stack) zd_hooks.dump_block_stack();
      if (zd.trace && zd_hooks.trace_line) zd_hooks.trace_line(zd.nextline);
    }
    // The remote debugger looks at the lines (breakpoints, steps, a
    // waiting message) without a bit in the service word, so that the lines
    // between its looks run as they do without it.
    if (zd.rdebug && --rdebug_lines <= 0 && zd_hooks.rdebug_line) {
      if (zd_hooks.rdebug_line(zd.nextline) && zd_hooks.rdebug_attach) zd_hooks.rdebug_attach();
    }
    int value = 0;
    guarded(line_point, value, [&] {
      if (services) {
        if (zd.sfa && zd_hooks.sfa_start) {
          ZD_ASSERT(line_number(zd.nextline) != 0);
          counter = zd_hooks.sfa_start(zd.nextline);
        }
        zd.stmt_jmp = &line_point;
        exec_line();
        return;
      }
      // With no service active lines run back to back, each from its
      // decoded form where it has one, until a service becomes active, the
      // nested run is done or the position leaves the segment (with the
      // remote debugger one at a time: it looks at every line).
      do {
        if (!exec_decoded_lines(&line_point, run ? &run->done : nullptr)) {
          zd.stmt_jmp = &line_point;
          exec_line();
        }
        if (run && run->done) return;
        services = line_services.load(std::memory_order_acquire);
      } while (!services && !zd.rdebug && zd.nextline && zd.nextline < code_end());
    });
    if (run && run->done) return;
    services = line_services.load(std::memory_order_acquire);
    if (!services) continue;
    bool done = false;
    line_services_after(line_point, run, counter, &done);
    if (done) return;
    services = refresh_line_services();
  }
}

// The loop; returns only when the nested run `run` is done.
void loop(NestedRun *run) {
  RecoveryPoint outer{"exec outer", 0};
  RecoveryPoint restart{"exec restart", 0};
  RecoveryPoint line_point{"exec line", 0};
  if (run) run->line_point = &line_point;
  int value = 0;
  guarded(outer, value, [&] {
    zd.outer_jmp = &outer;
    zd.loop_jmp = &restart;
    for (;;) {
      if (!guarded(restart, value, [&] { run_lines(line_point, run); })) break;
    }
    if (run && run->done) return;
    zd.stmt_jmp = zd.outer_jmp;
    raise_error(E_ABNORMAL_END);
  });
  if (run && run->done) {
    run->line_point = nullptr;
    return;
  }
  sys_call(TC_ERROR);
  ZD_FAIL("exec_loop: TC_ERROR returned");
}

}  // namespace

int rdebug_lines = 1;

void exec_loop() {
  // What changed while no program ran (lines typed, variables set at the
  // prompt) is decoded again.
  line_generation_advance();
  loop(nullptr);
  ZD_FAIL("exec_loop: returned");
}

void exec_nested(NestedRun *run) {
  run->done = 0;
  loop(run);
}

void exec_line() {
  uint16_t *l = zd.nextline;
  if (line_words(l) < 3 || line_words(l) <= stmt_index(l)) ZD_FAIL("exec_line: damaged line structure");
  zd.thisline = l;
  zd.line_no = line_number(l);
  zd.command_depth = 0;
  zd.restart_flag = RESTART_LINE;
  int at = stmt_index(l);
  int token = l[at];
  zd.line = l + at + 1;
  zd.nextline = next_line(l);
  if (zd.line_no == zd.pause_line) {
    zd.pause_line = -1;
    if (zd_hooks.pause) {
      int r = zd_hooks.pause();
      if (r) raise_error(r);
    }
  }
  int r = exec_stmt(token);
  if (r) raise_error(r);
}

int exec_stmt(int token) {
  const KeywordRow *row = pkeywd_lookup(static_cast<uint32_t>(token));
  if (!row) raise_error(E_UNKNOWN_KEYWORD);
  if (!row->exec) ZD_BAD_CODE("exec_stmt: row without execute operation");
  free_temp();
  return run_statement(row->exec, token);
}

uint16_t *find_block_end(int a, int b, int open, int close) {
  const uint16_t *end = code_end();
  int depth = 0;
  for (uint16_t *l = zd.nextline; l && l < end; l = next_line(l)) {
    if (line_words(l) < 3) ZD_FAIL("find_block_end: damaged line structure");
    int t = line_stmt_token(l);
    if (t == open) {
      ++depth;
    } else if (t == close) {
      if (depth == 0) return l;
      --depth;
    } else if (depth == 0 && t && (t == a || t == b)) {
      return l;
    }
  }
  return nullptr;
}

RES last_result;

// A statement with nothing to do when it runs: its words are read before
// the run (the declarations by the prerun) or by other statements (DATA by
// READ, IMAGE by PRINT USING), or mean nothing here; they are passed over.
int exec_noop(int) {
  Operands("").skip_rest();
  return 0;
}
int exec_unavailable(int) { return E_UNKNOWN_KEYWORD; }

uint16_t *jump_target(int id, const char *fail_text) {
  uint16_t *e = sym_entry(static_cast<uint16_t>(id));
  uint16_t kind = e[1] & INFO_LREF_MASK;
  if (kind != INFO_LLINE && kind != INFO_LLABEL) ZD_BAD_CODE(fail_text);
  if (!zd.nextline) {
    sys_call(TC_SCRATCHC_RUN);
    sys_call(TC_PRERUN);
    zd.loop_jmp = &zd.run_jmp;
    e = sym_entry(static_cast<uint16_t>(id));
  }
  return e;
}

int do_goto(int id) {
  uint16_t *e = jump_target(id, "do_goto: not a line reference");
  if (e[0] == SYM_UNRESOLVED) return E_LINE_NOT_FOUND;
  int from = zd.line_no;
  zd.nextline = zd.code + e[0];
  if (zd_hooks.trace_flow) zd_hooks.trace_flow(from, line_number(zd.nextline));
  return 0;
}

namespace {

int scratch(int token) {
  switch (token) {
    case TK_SCRATCH:
    case TK_SCRATCH_P: sys_call(TC_SCRATCHP); return 0;
    case TK_SCRATCH_A: sys_call(TC_SCRATCHA); return 0;
    case TK_SCRATCH_C: sys_call(TC_SCRATCHC); return 0;
    case TK_SCRATCH_V: sys_call(TC_SCRATCHV); return 0;
  }
  return E_UNKNOWN_KEYWORD;
}

int stop_stmt(int) {
  sys_call(TC_STOP);
  return 0;
}

// TYPE and EXPORT TYPE when executed: skip the definition (read by the
// prerun).
int skip_type(int) {
  Operands("").skip_rest();
  const uint16_t *end = code_end();
  int depth = 0;
  for (uint16_t *l = zd.nextline; l && l < end; l = next_line(l)) {
    if (line_words(l) < 3) ZD_FAIL("skip_type: damaged line structure");
    int t = line_stmt_token(l);
    if (t == TK_TYPE || t == TK_EXPORT_TYPE) {
      ++depth;
    } else if (t == TK_END_TYPE) {
      if (depth == 0) {
        zd.nextline = next_line(l);
        return 0;
      }
      --depth;
    }
  }
  return E_BAD_TYPE_DEFINITION;
}

// The last numeric value assigned by a typed LET.
DECNUM last_let_value;

void trace_let(const RES &r) {
  uint32_t t = r.type & ~R_POINTER;
  if (t == R_STRING || t == R_RSTRING) {
    const char *c = heap_chars(r.v.s.index) + r.v.s.bofs;
    std::fprintf(stderr, "LET: '%*.*s'\n", r.v.s.len, r.v.s.len, c);
    return;
  }
  DECNUM d;
  if (!(r.type & R_POINTER)) {
    if (t == R_REAL || t == R_SHORT)
      d = r.v.d;
    else
      math_from_long(r.v.i, &d);
  } else if (t == R_REAL || t == R_SHORT) {
    std::memcpy(&d, &zd.memory[r.v.i], sizeof d);
  } else {
    math_from_long(static_cast<int32_t>(zd.memory[r.v.i]), &d);
  }
  char text[MATH_STR_SIZE];
  math_to_str(&d, 14, text);
  std::fprintf(stderr, "LET: %s\n", text);
}

int let_stmt(int) {
  RES r;
  xpxa_ref(&r);
  if (zd.line_no == 0) {
    uint32_t t = r.type & ~R_POINTER;
    if (t != R_STRING && t != R_RSTRING) {
      if (!(r.type & R_POINTER))
        last_let_value = (t == R_REAL || t == R_SHORT) ? r.v.d : DECNUM{};
      else if (t == R_REAL || t == R_SHORT)
        std::memcpy(&last_let_value, &zd.memory[r.v.i], sizeof last_let_value);
      else
        math_from_long(static_cast<int32_t>(zd.memory[r.v.i]), &last_let_value);
      last_result = RES{};
      last_result.type = R_REAL;
      if ((r.type & R_POINTER) || t == R_REAL || t == R_SHORT) last_result.v.d = last_let_value;
      else math_from_long(r.v.i, &last_result.v.d);
    } else {
      last_result = RES{};
      last_result.type = R_STRING;
    }
    if (zd_hooks.let_display) zd_hooks.let_display(&r);
  }
  if (zd.trace >= 2) trace_let(r);
  return 0;
}

int if_stmt(int) {
  RES r;
  xpxa_ref(&r);
  Operands in("IF: nothing after THEN");
  if (!is_not_zero(&r)) {
    in.skip_rest();  // the line number or the statement after THEN
    return 0;
  }
  uint16_t w = in.word();
  if (is_symtab_id(w)) return do_goto(w);
  return exec_stmt(w);
}

int beep_stmt(int) {
  ring_bell();
  return 0;
}

// REDIM array(bounds) [, array(bounds) ...]
int redim_stmt(int) {
  for (;;) {
    Operands in("REDIM: array operand is not a symbol");
    uint16_t id = in.symbol();
    uint16_t *e = sym_entry(id);
    int dims = (e[1] >> 9) & 7;
    int32_t nb[12];
    int n = read_redim_bounds(nb);
    if (n < 0) return E_BAD_DIMENSIONS;
    if (dims == 0 || e[0] == 0) return E_NO_DIMENSIONS;
    int r = redim_block(e[0], n, nb);
    if (r) return r;
    if (in.word() != SK_COMMA) break;  // "," or the EOL
  }
  return 0;
}

// Text of a string value record.
void string_of(const RES &r, const char **chars, int *len) {
  uint32_t t = r.type;
  if (t != R_STRING && t != R_RSTRING) string_required(t, "string value required");
  *chars = heap_chars(r.v.s.index) + r.v.s.bofs;
  *len = r.v.s.len;
}

void store_status(const RES &target, int value) {
  // A reference, or the value of a variable named by its symbol id.
  uint32_t t = target.type;
  int32_t cell;
  int type;
  if (t & R_POINTER) {
    cell = target.v.i;
    type = static_cast<int>(t & R_TYPE_MASK);
  } else if (target.id && is_symtab_id(static_cast<uint16_t>(target.id)) && !(target.id >> 16)) {
    int dims;
    int32_t bounds;
    get_var(static_cast<uint16_t>(target.id), 0, &type, &dims, &bounds, &cell);
    if (dims) ZD_BAD_CODE("COMMAND: status is an array");
  } else {
    ZD_BAD_CODE("COMMAND: status is not a variable");
  }
  switch (type) {
    case R_INTEGER:
    case R_DINTEGER:
      zd.memory[cell] = static_cast<uint32_t>(value);
      break;
    case R_REAL: {
      DECNUM d;
      math_from_long(value, &d);
      store_real(&d, &zd.memory[cell]);
      break;
    }
    case R_SHORT: {
      DECNUM d;
      math_from_long(value, &d);
      store_short(&d, &zd.memory[cell]);
      break;
    }
    default:
      ZD_BAD_CODE("COMMAND: illegal status type");
  }
}

// Runs "!command" through a pipe.  Returns the exit status, or an error
// through *error.
int run_pipe(const char *command, const RES *result, int *error) {
  FILE *pipe = cmdpipe::popen(command, "r");
  if (!pipe) return E_SYSTEM_COMMAND;
  char line[1046];
  if (!result) {
    while (std::fgets(line, sizeof line - 1, pipe)) {
      int len = static_cast<int>(std::strlen(line));
      int nl = len > 0 && line[len - 1] == '\n';
      if (nl) line[--len] = 0;
      int r = zd_hooks.command_output ? zd_hooks.command_output(line, len, nl) : 0;
      if (!zd_hooks.command_output) {
        std::fwrite(line, 1, len, stdout);
        if (nl) std::fputc('\n', stdout);
      }
      if (r) {
        cmdpipe::pclose(pipe);
        *error = r;
        return 0;
      }
    }
    std::fflush(stdout);
    return cmdpipe::pclose(pipe);
  }
  // Into the result variable.
  char *dst = heap_chars(result->v.s.index) + result->v.s.bofs;
  int room = result->type == R_RSTRING ? result->v.s.len : result->v.s.maxlen;
  if (result->type == R_RSTRING) std::memset(dst, ' ', room);
  int got = 0;
  bool overflow = false;
  size_t n;
  while ((n = std::fread(line, 1, sizeof line, pipe)) > 0) {
    size_t take = n;
    if (got + static_cast<int>(take) > room) {
      take = room - got;
      overflow = true;
    }
    std::memcpy(dst + got, line, take);
    got += static_cast<int>(take);
  }
  if (result->type == R_STRING) zd.memory[result->v.s.index] = static_cast<uint32_t>(got);
  int status = cmdpipe::pclose(pipe);
  if (overflow && result->type == R_STRING) *error = E_SUBSTRING;
  return status;
}

// COMMAND text [, result$ [, status]]
int command_stmt(int) {
  if (zd.command_depth++ > 1) return E_COMMAND_RECURSION;
  RES text, result, status;
  bool has_result = false, has_status = false;
  int d = xpxa_ref(&text);
  const char *chars;
  int len;
  string_of(text, &chars, &len);
  if (d == SK_COMMA) {
    d = xpxa_ref(&result);
    has_result = true;
    if (d == SK_COMMA) {
      xpxa_ref(&status);
      has_status = true;
    }
  }
  while (len > 0 && *chars == ' ') {
    ++chars;
    --len;
  }
  if (len == 0) return 0;
  // Each nesting level keeps its own copy of the text.
  static char buffers[3][1025];
  static char *long_text[3];
  int level = zd.command_depth - 1;
  if (level < 0 || level > 2) level = 2;
  if (*chars != '!' && *chars != ':') {
    char *copy;
    if (len <= 1024) {
      copy = buffers[level];
    } else {
      delete[] long_text[level];
      long_text[level] = new char[len + 1];
      copy = long_text[level];
    }
    std::memcpy(copy, chars, len);
    copy[len] = 0;
    return zd_hooks.command_entry ? zd_hooks.command_entry(copy, 0) : E_BAD_COMMAND;
  }
  if (len > 1024) return E_BAD_COMMAND;
  char *copy = buffers[level];
  std::memcpy(copy, chars, len);
  copy[len] = 0;
  int error = 0;
  int res;
  if (*copy == ':') {
    res = E_SYSTEM_COMMAND;
  } else {
    if (has_result && result.type != R_STRING && result.type != R_RSTRING)
      ZD_BAD_CODE("COMMAND: result is not a string variable");
    res = run_pipe(copy + 1, has_result ? &result : nullptr, &error);
  }
  if (error) return error;
  if (has_status) {
    store_status(status, res);
    return 0;
  }
  return res ? E_SYSTEM_COMMAND : 0;
}

// The extension prefix 0x0932: dispatch the extension statement behind it.
int ext_stmt(int) {
  Operands in("extension statement token without bit 15");
  uint16_t t = in.word();
  if (!(t & 0x8000)) in.fail();
  int group = (t >> 10) & 0x1F;
  switch (group) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 9: case 10:
    case 11: case 12: case 13: case 17: case 18: case 21: case 27:
      return exec_stmt(t);
    default:
      if (zd.trace) std::fprintf(stderr, "DROM # %d not supported\n", group);
      return 1;
  }
}

// ERRN, ERRL and ERRM$.
int fn_errn(int, RES *res) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = zd.ERRN;
  return 0;
}

int fn_errl(int, RES *res) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = zd.ERRL;
  return 0;
}

// MEMSIZ: free heap bytes.
int fn_memsiz(int, RES *res) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = heap_memsiz();
  return 0;
}

int fn_errms(int, RES *res) {
  string_result(res, zd.ERRM, static_cast<int32_t>(std::strlen(zd.ERRM)));
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_SCRATCH, scratch},
    {TK_SCRATCH_P, scratch},
    {TK_SCRATCH_A, scratch},
    {TK_SCRATCH_C, scratch},
    {TK_SCRATCH_V, scratch},
    {TK_STOP, stop_stmt},
    {TK_END, stop_stmt},
    {TK_TYPE, skip_type},
    {TK_EXPORT_TYPE, skip_type},
    {TK_LET, let_stmt},
    {TK_IMPLIED_LET, let_stmt},
    {TK_IF, if_stmt},
    {TK_COMMAND, command_stmt},
    {TK_BEEP, beep_stmt},
    {TK_REDIM, redim_stmt},
    {TK_EXT_PREFIX, ext_stmt},
    // Statements that parse but are not supported on this system.
    {TK_MAINLANG, exec_unavailable},
    {TK_AUXLANG, exec_unavailable},
    // The rows that do nothing when executed.
    {TK_DATA, exec_noop},
    {TK_REM, exec_noop},
    {TK_BANG, exec_noop},
    {TK_INTEGER, exec_noop},
    {TK_REAL, exec_noop},
    {TK_SHORT, exec_noop},
    {TK_DINTEGER, exec_noop},
    {TK_DIM, exec_noop},
    {TK_COM, exec_noop},
    {TK_DEF_FN, exec_noop},
    {TK_SUB, exec_noop},
    {TK_FNEND, exec_noop},
    {TK_END_IF, exec_noop},
    {TK_END_SELECT, exec_noop},
    {TK_END_TYPE, exec_noop},
    {TK_OPTION_BASE, exec_noop},
    {TK_IMAGE, exec_noop},
    {TK_PRINT_LABEL, exec_noop},
    {TK_PROTECT, exec_noop},
    {TK_BUFFER_HASH, exec_noop},
    {TK_RE_STORE_BIN, exec_noop},
    {TK_RE_STORE_KEY, exec_noop},
    {TK_CHECK_READ_HASH, exec_noop},
    {TK_CHECK_READ_OFF_HASH, exec_noop},
    {TK_CHECK_READ_OFF, exec_noop},
    {TK_CHECK_READ, exec_noop},
    {TK_SCRATCH_KEY_HASH, exec_noop},
    {TK_SECURE, exec_noop},
    {TK_STORE_BIN, exec_noop},
    {TK_STORE_KEY, exec_noop},
    {TK_DIRECT, exec_noop},
    {TK_DIRECT_NOUPDATE, exec_noop},
    {TK_INDIRECT, exec_noop},
    {TK_DISC_STATUS, exec_noop},
    {TK_DOOR_LOCK, exec_noop},
    {TK_DOOR_UNLOCK, exec_noop},
    {TK_EDIT_KEY_HASH, exec_noop},
    {TK_LIST_KEY_HASH, exec_noop},
    {TK_LOAD_BIN, exec_noop},
    {TK_LOAD_KEY, exec_noop},
    {TK_DETACH, exec_noop},
    {TK_ATTACH, exec_noop},
    {TK_SHOWTASK, exec_noop},
    {TK_PACKFMT, exec_noop},
    {TK_IN_DATA_SET_LIST, exec_noop},
};

const SkwExecBind operation_ops[] = {
    {SK_ERRN, fn_errn},
    {SK_ERRL, fn_errl},
    {SK_ERRMS, fn_errms},
    {SK_LEX, fn_lex},
    {SK_MEMSIZ, fn_memsiz},
    {SK_EXT_PREFIX, xpxa_ext},
    {SK_NARRAY, ref_num_array},
    {SK_SARRAY, ref_str_array},
    {SK_FILENUM, ref_file_number},
    // Delimiters: they end an expression item.
    {SK_EOL, xpxa_delim},
    {SK_COLON, xpxa_delim},
    {SK_SEMI, xpxa_delim},
    {SK_RPAREN, xpxa_delim},
    {SK_COMMA, xpxa_delim},
    {SK_RBRACKET, xpxa_delim},
    {SK_EQ, xpxa_delim},
    {SK_TO, xpxa_delim},
    {SK_OF, xpxa_delim},
    {SK_THEN, xpxa_delim},
    {SK_STEP, xpxa_delim},
    {SK_ON, xpxa_delim},
    {SK_CALL, xpxa_delim},
    {SK_END, xpxa_delim},
    {SK_DIM_OPEN, xpxa_delim},  // DLG CALL: the arguments follow
};

// The words of statement syntax in the clause tables also end items.
const int delimiter_tables[] = {1, 2, 8, 9, 10, 12, 13, 14};

}  // namespace

void install_exec(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(operation_ops);
  for (int t : delimiter_tables)
    for (const SecondaryKeywordRow *r = skeywd_table(t); r->token; ++r)
      if (!r->exec) a.operation(r->token, xpxa_delim);
}

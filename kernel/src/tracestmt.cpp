// The execution trace statements (NORMAL, TRACE, TRACE ALL, TRACE ALL
// VARIABLES, TRACE VARIABLES, TRACE PAUSE, TRACE WAIT) and their hooks:
// branch lines ("TRACE--FROM 10 TO 20"), assignment lines ("TRACE--LINE 20
// A = 5") on the SYSTEM PRINTER IS device (select code -4), and the pause
// at a chosen line; with -trace every line is listed to standard error
// before it runs.
//
// Traced variables and the pause line are kept with the segment whose
// symbol table their ids index, so that a SUB's variable of the same id is
// not taken for them and the pause line resolves in its own segment.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "kernel/src/area.h"
#include "kernel/src/eval.h"
#include "kernel/src/errors.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/operands.h"
#include "kernel/src/progedit.h"
#include "kernel/src/symbols.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "parser/src/lister.h"
#include "parser/src/program.h"
#include "platform/linesvc.h"

namespace {

enum : uint32_t { TF_BRANCHES = 1, TF_ALL_VARS = 2, TF_LISTED = 4, TF_PAUSE = 8 };

struct TracedVar {
  const ProgramSegment *segment;
  uint16_t id;
};

struct TraceState {
  uint32_t flags;
  TracedVar vars[5];
  int nvars;
  ProgramSegment *pause_segment;
  uint16_t pause_ref;
  int32_t pause_count;
  int32_t wait;
  int output;  // lines written since the last line boundary
  uint16_t range[2];
  int nrange;
} ts;

void trace_out(const char *text, int n) {
  out_dev(text, n, -4);
  ++ts.output;
}

// A line of the variable trace: the system printer, and the remote
// debugger when that printer is not the screen.
void var_out(const char *text, int n) {
  trace_out(text, n);
  if (zd_hooks.rdebug_output && out_resolve(SC_SYSTEM_PRINTER) != SC_CRT) zd_hooks.rdebug_output(text, n);
}

// ---- statements -----------------------------------------------------------------

void flow_hook(int from, int to);
void var_hook(const RES *target);

// The branch and assignment hooks are set only while their trace is on, so
// that every branch and store of an untraced run costs a test of a null
// pointer and no call.
void set_trace_hooks() {
  zd_hooks.trace_flow = (ts.flags & TF_BRANCHES) ? flow_hook : nullptr;
  zd_hooks.trace_var = (ts.flags & (TF_ALL_VARS | TF_LISTED)) ? var_hook : nullptr;
}

int normal_stmt(int) {
  ts.flags = 0;
  ts.nvars = 0;
  ts.wait = 0;
  set_trace_hooks();
  return 0;
}

// The optional line range (word n, n line references): stored only.
void store_range() {
  Operands in("TRACE: bad line range");
  int n = in.word();
  ts.nrange = n < 2 ? n : 2;
  for (int i = 0; i < n; ++i) {
    uint16_t w = in.lref();
    if (i < 2) ts.range[i] = w;
  }
}

int trace_stmt(int token) {
  switch (token) {
    case TK_TRACE:
      store_range();
      ts.flags |= TF_BRANCHES;
      break;
    case TK_TRACE_ALL:
      ts.flags |= TF_BRANCHES | TF_ALL_VARS;
      break;
    case TK_TRACE_ALL_VARIABLES:
      store_range();
      ts.flags |= TF_ALL_VARS;
      break;
    default: {  // TRACE VARIABLES
      Operands in("TRACE VARIABLES: bad operands");
      int n = in.count(5);
      if (n < 1) in.fail();
      for (int i = 0; i < n; ++i) ts.vars[i] = {zd.cur_segment, in.symbol()};
      ts.nvars = n;
      ts.flags |= TF_LISTED;
      break;
    }
  }
  set_trace_hooks();
  line_services_raise(LS_CHECKS);
  return 0;
}

int trace_pause_stmt(int) {
  Operands in("TRACE PAUSE: bad operands");
  if (!in.more()) {
    // Alone: a pause at the next line boundary.
    zd.stop_request = 1;
    line_services_raise(LS_BREAK);
    return 0;
  }
  uint16_t w = in.lref();
  int32_t count = 1;
  if (!in.take(SK_EOL)) {
    RES r;
    in.item(&r);
    count = res_to_int32(r);
  }
  if (count < 1) return 19;
  ts.pause_segment = zd.cur_segment;
  ts.pause_ref = w;
  ts.pause_count = count - 1;
  ts.flags |= TF_PAUSE;
  line_services_raise(LS_CHECKS);
  return 0;
}

int trace_wait_stmt(int) {
  RES r;
  xpxa_ref(&r);
  int32_t n = res_to_int32(r);
  ts.wait = n < 0 ? 0 : n;
  return 0;
}

// ---- hooks ------------------------------------------------------------------------

void line_text(int line, char *out, size_t size) {
  if (line == 0) std::snprintf(out, size, "KEYBOARD");
  else std::snprintf(out, size, "%d", line);
}

void flow_hook(int from, int to) {
  if (!(ts.flags & TF_BRANCHES)) return;
  char a[16], b[16], text[64];
  line_text(from, a, sizeof a);
  line_text(to, b, sizeof b);
  int n = std::snprintf(text, sizeof text, "TRACE--FROM %s TO %s", a, b);
  trace_out(text, n);
}

bool listed(uint16_t id) {
  for (int i = 0; i < ts.nvars; ++i)
    if (ts.vars[i].id == id && ts.vars[i].segment == zd.cur_segment) return true;
  return false;
}

// The structure variable `id` is listed: TRACE VARIABLES names it as a
// plain variable, whose symbol is not the structure's own.
bool listed_structure(uint16_t id) {
  char name[40], other[40];
  sym_name(sym_entry(id), name, sizeof name);
  for (int i = 0; i < ts.nvars; ++i) {
    if (ts.vars[i].segment != zd.cur_segment) continue;
    sym_name(sym_entry(ts.vars[i].id), other, sizeof other);
    if (std::strcmp(name, other) == 0) return true;
  }
  return false;
}

// The subscripts of element `cell` of the array whose bounds (for a string
// array after its maximum length) are at `bounds`, "(i,j)".
void subscripts_at(int32_t bounds, int32_t data, int dims, bool string, int32_t cell, int type,
                   std::string *out) {
  int32_t maxlen = 0;
  if (string) {
    maxlen = int32_t(zd.memory[bounds]);
    ++bounds;
  }
  int32_t w = elem_words(type, maxlen);
  int64_t index = w ? (cell - data) / w : 0;
  int32_t subs[6];
  for (int d = dims - 1; d >= 0; --d) {
    int32_t lower = int32_t(zd.memory[bounds + 2 * d]), count = int32_t(zd.memory[bounds + 2 * d + 1]);
    subs[d] = count ? int32_t(index % count) + lower : lower;
    index = count ? index / count : 0;
  }
  *out += "(";
  for (int d = 0; d < dims; ++d) {
    if (d) *out += ",";
    *out += std::to_string(subs[d]);
  }
  *out += ")";
}

// The subscripts of element `cell` of array `id`.
void subscripts(uint16_t id, int32_t cell, int type, std::string *out) {
  int cls, dims;
  int32_t bounds, data;
  get_var(id, 0, &cls, &dims, &bounds, &data);
  subscripts_at(bounds, data, dims, cls == SYM_STRING, cell, type, out);
}

// A member of the structure variable `id`: "." and the member's name as
// its class declares it, with its subscripts for an element of an array
// member (`cell` the element stored, `type` its type).  False when the
// variable holds no instance or its class has no such member.
bool member_name(uint16_t id, uint16_t mid, int32_t cell, int type, std::string *out) {
  const uint16_t *e = sym_entry(id);
  if (sym_ptype(e[1]) != SYM_UTYPE || e[0] == 0 || hb_dims(zd.memory[e[0]])) return false;
  int32_t bounds, data;
  get_block(e[0], &bounds, &data);
  const ClassRecord *cls = instance_class(e[0]);
  const MemberEntry *m = cls ? find_member(cls, zd.cur_segment, mid) : nullptr;
  if (!m) return false;
  *out += ".";
  *out += m->desc->name;
  if (m->desc->type == R_STRING) *out += "$";
  int32_t block = data + m->offset, mb, md;
  get_block(block, &mb, &md);
  if (int dims = hb_dims(zd.memory[block])) subscripts_at(mb, md, dims, m->desc->type == R_STRING, cell, type, out);
  return true;
}

void var_hook(const RES *target) {
  if (!(ts.flags & (TF_ALL_VARS | TF_LISTED))) return;
  uint16_t id = uint16_t(target->id >= 0x10000 ? target->id >> 16 : target->id);
  if (!is_symtab_id(id)) return;
  bool member = target->id >= 0x10000;
  if (!(ts.flags & TF_ALL_VARS) && !listed(id) && !(member && listed_structure(id))) return;
  std::string text;
  char head[40];
  line_state_now();
  if (zd.line_no) std::snprintf(head, sizeof head, "TRACE--LINE %d ", int(zd.line_no));
  else std::snprintf(head, sizeof head, "TRACE--KEYBOARD ");
  text = head;
  char name[40];
  sym_name(sym_entry(id), name, sizeof name);
  uint32_t t = target->type;
  if (t == R_STRUCT) {
    text += "STRUCT ";
    text += name;
    text += " CHANGED VALUE";
    var_out(text.data(), int(text.size()));
    return;
  }
  text += name;
  int etype = 0;
  int cls, dims;
  get_sym_type(id, &cls, &dims, nullptr);
  if (member) {
    // A member: named through the class of the variable's instance.
    if (t & R_ARRAY) return;
    bool str = !(t & R_POINTER);
    if (!member_name(id, uint16_t(target->id), str ? target->v.s.index : target->v.i,
                     str ? int(R_STRING) : int(t & R_TYPE_MASK), &text))
      return;
    dims = 0;  // the subscripts are the member's
  }
  if (t & R_ARRAY) {
    text += " CHANGED VALUE";
    var_out(text.data(), int(text.size()));
    return;
  }
  if (t & R_POINTER) {
    etype = int(t & R_TYPE_MASK);
    if (dims) subscripts(id, target->v.i, etype, &text);
    DECNUM d;
    if (etype == R_INTEGER || etype == R_DINTEGER) math_from_long(int32_t(zd.memory[target->v.i]), &d);
    else std::memcpy(&d, &zd.memory[target->v.i], sizeof d);
    char buf[MATH_STR_SIZE];
    math_to_str(&d, 14, buf);
    text += " = ";
    text += buf;
  } else if (t == R_STRING || t == R_RSTRING) {
    if (dims) subscripts(id, target->v.s.index, R_STRING, &text);
    if (t == R_RSTRING) {
      text += "[" + std::to_string(target->v.s.bofs + 1) + "," + std::to_string(target->v.s.bofs + target->v.s.maxlen) + "]";
    } else if (target->v.s.bofs) {
      text += "[" + std::to_string(target->v.s.bofs + 1) + "]";
    }
    int32_t len = t == R_RSTRING ? target->v.s.maxlen : target->v.s.len;
    if (len < 121) {
      text += " = \"";
      text.append(str_chars(*target), size_t(len));
      text += "\"";
    } else {
      text += " CHANGED VALUE";
    }
  } else {
    return;
  }
  var_out(text.data(), int(text.size()));
}

bool checks_idle() { return !ts.flags && hop_idle(); }

void checks_hook() {
  hop_check();
  if (!ts.flags) return;
  if (ts.output && dev_printer_is == 8 && zd_hooks.screen_update) zd_hooks.screen_update();
  ts.output = 0;
  if ((ts.flags & TF_PAUSE) && ts.pause_segment == zd.cur_segment && zd.nextline && zd.cur_segment) {
    const uint16_t *e = seg_sym_entry(ts.pause_segment, ts.pause_ref);
    if (e[0] != SYM_UNRESOLVED && zd.nextline == zd.cur_segment->code + e[0]) {
      if (ts.pause_count == 0) zd.stop_request = 1;
      else --ts.pause_count;
    }
  }
}

void line_hook(const uint16_t *line) { trace_list_line(zd.cur_segment, line); }

const KwExecBind statement_ops[] = {
    {TK_NORMAL, normal_stmt},
    {TK_TRACE, trace_stmt},
    {TK_TRACE_ALL, trace_stmt},
    {TK_TRACE_ALL_VARIABLES, trace_stmt},
    {TK_TRACE_VARIABLES, trace_stmt},
    {TK_TRACE_PAUSE, trace_pause_stmt},
    {TK_TRACE_WAIT, trace_wait_stmt},
};

}  // namespace

void install_trace(AreaInstaller &a) {
  a.statements(statement_ops);
  set_trace_hooks();
  zd_hooks.trace_checks = checks_hook;
  zd_hooks.trace_checks_idle = checks_idle;
  zd_hooks.trace_line = line_hook;
}

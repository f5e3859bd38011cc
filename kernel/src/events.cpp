// End-of-line events and the event statements (events.h).
//
// Levels.  The event record of the running call level is zd.intr; every
// call environment (zd.env and its parents) holds the record of the level
// that called it.  A call keeps only CALL-kind branches active at the new
// level (calls.cpp); an event whose slot the current level does not bind is
// marked pending at the nearest enclosing level that does, and is taken when
// that level runs again.
//
// The event flag counts the enabled slots that may be pending: raising
// increments it, the end-of-line scan recounts it, DISABLE clears it and
// ENABLE recounts it.  Pending flags, priorities and the flag are touched by
// the interpreter thread alone; the timer thread and the signal handlers
// only set their own flags (timer.cpp, the break flag) and wake the
// interpreter.
#include "kernel/src/events.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>

#include "crt/console.h"
#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/control.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/subsys.h"
#include "kernel/src/timer.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "platform/clock.h"
#include "platform/linesvc.h"
#include "platform/termsig.h"

namespace {

constexpr int NSOFTKEYS = 24;
constexpr int NSPECIAL = 32;
constexpr uint32_t ALL_SOFTKEYS = 0xFFFFFF;

bool is_branch_kind(int k) { return k == INTR_GOSUB || k == INTR_GOTO || k == INTR_CALL; }

void trace4(const char *text) {
  if (zd.trace >= 4) std::fputs(text, stderr);
}

// The slot to take: the pending slot with a branch of highest priority, ties
// to the highest slot number; *count receives the number of pending slots
// with a branch.  -1 when none.
int choose_slot(int *count) {
  int best = -1, best_prio = -1, n = 0;
  for (int i = MAX_INTR - 1; i >= 0; --i) {
    const INTR_SLOT &s = zd.intr.slot[i];
    if (!s.pending || !s.kind) continue;
    ++n;
    if (s.priority > best_prio) {
      best = i;
      best_prio = s.priority;
    }
  }
  if (count) *count = n;
  return best;
}

int branch_class(int kind) {
  if (kind == INTR_GOSUB || kind == INTR_CALL) return 2;
  return 1;
}

// ---- operands ------------------------------------------------------------------

int32_t int_of(RES *r) {
  adjust(R_INTEGER, r);
  return r->v.i;
}

// Reads the branch that closes an ON ... statement: `d` is the delimiter
// that ended the last item (0 when the statement has no items, so the kind
// word comes next).
void read_branch(int d, uint16_t *kind, uint16_t *target) {
  Operands in("event statement without branch");
  if (!d) d = in.word();
  if (!is_branch_kind(d)) in.fail();
  *kind = static_cast<uint16_t>(d);
  *target = in.symbol(d == SK_ONEV_CALL ? Slot::SUB : Slot::LREF);
}

void fill_slot(int n, int prio, uint16_t kind, uint16_t target) {
  INTR_SLOT &s = zd.intr.slot[n];
  s.pending = 0;
  s.priority = static_cast<uint16_t>(prio);
  s.kind = kind;
  s.target = target;
  s.segment = zd.cur_segment;
}

void clear_slot(int n) { zd.intr.slot[n] = INTR_SLOT{}; }

// A list of key or code items, with an optional priority, an optional label
// (ON KEY) and the closing branch:  k {, #k} [, prio] [: label$] branch.
struct EventList {
  int n = 0;
  int32_t values[32];
  int32_t prio = 1;
  bool has_label = false;
  char label[18];
  int label_len = 0;
  uint16_t kind = 0, target = 0;
};

// Evaluates the whole list; returns 0 or error 19 for a value or priority
// out of range or too many values.
int read_event_list(EventList *l, int lo, int hi, int max) {
  RES r;
  int err = 0;
  int d = xpxa_ref(&r);
  int32_t v = int_of(&r);
  if (v < lo || v > hi) err = E_BAD_VALUE;
  l->values[l->n++] = v;
  while (d == SK_COMMA || d == SK_COLON) {
    if (d == SK_COMMA && Operands("ON KEY: bad list").take(SK_HASH)) {
      d = xpxa_ref(&r);
      v = int_of(&r);
      if (v < lo || v > hi || l->n >= max) err = E_BAD_VALUE;
      if (l->n < max) l->values[l->n++] = v;
    } else if (d == SK_COMMA) {
      d = xpxa_ref(&r);
      l->prio = int_of(&r);
      if (l->prio < 1 || l->prio > 16) err = E_BAD_VALUE;
    } else {
      d = xpxa_ref(&r);
      if (r.type != R_STRING && r.type != R_RSTRING) ZD_BAD_CODE("ON KEY: label is not a string");
      int len = r.v.s.len < 18 ? r.v.s.len : 18;
      std::memcpy(l->label, str_chars(r), static_cast<size_t>(len));
      l->label_len = len;
      l->has_label = true;
    }
  }
  read_branch(d, &l->kind, &l->target);
  return err;
}

// ---- raising -------------------------------------------------------------------

void wake_interpreter() { crt_interrupt(); }

// A softkey pressed while no softkey layer handles F1-F8: the keys of the
// first user set.
void sfk_key_fallback(int code) {
  int k = code - 265;
  if (k < 0 || k >= 8 || !intr_softkey(k)) ttbeep();
}

// ---- waits ---------------------------------------------------------------------

// Blocks until the interpreter's wake-up event is set, a signal arrives or
// `timeout_ms` pass.  The wait never spins: without a terminal there is no
// event, and the time-out alone (the earliest timer deadline) ends it.
// False when the wait itself failed (reported on standard error).
bool wait_wakeup(int timeout_ms) {
  struct pollfd p = {console_notify_fd(), POLLIN, 0};
  if (zd_hooks.sfa_pause) zd_hooks.sfa_pause();
  int r = p.fd >= 0 ? ::poll(&p, 1, timeout_ms) : ::poll(nullptr, 0, timeout_ms);
  if (zd_hooks.sfa_resume) zd_hooks.sfa_resume();
  if (r < 0 && errno != EINTR) {
    print_win32_error(errno, "WaitForSingleObject() failed");
    return false;
  }
  if (r > 0) console_notify_reset();
  return true;
}

// The longest single block of a wait: a lost wake-up costs at most this.
constexpr int MAX_BLOCK_MS = 1000;

int block_time() {
  int t = MAX_BLOCK_MS;
  int32_t next = vtimer_next_ms();
  if (next >= 0 && next < t) t = next < 1 ? 1 : next;
  // Without a reader thread nobody wakes us for keys: look at the terminal
  // every few milliseconds.
  if (crt_env.noasync && tt_interactive() && t > 20) t = 20;
  return t;
}

// The poll of intr_pending fires due timers, the wait's own among them.
bool wait_ended(const int *done) {
  if (zd.break_flag) return true;
  int pending = intr_pending();
  return pending != 0 || (done && *done) || zd.break_flag;
}

// WAIT [ms], SLEEP [ms]
int wait_stmt(int token) {
  bool sleep = token == TK_SLEEP;
  bool timed = !operands_ended();
  int32_t ms = -1;
  if (timed) {
    RES r;
    xpxa_ref(&r);
    ms = int_of(&r);
    if (!sleep && !tt_interactive()) return 0;
    if (ms < 1) return 0;
  }
  int restart = intr_wait(timed ? ms : -1);
  (void)restart;
  if (!timed && (zd.break_flag || zd.intr.halt.pending || intr_pending() == 2)) {
    zd.nextline = zd.thisline;
    zd.restart_flag = sleep ? RESTART_SLEEP : RESTART_WAIT;
  }
  return 0;
}

const char *restart_name(int kind) {
  static const char *const names[] = {"NONE", "LINE",  "PAUSE", "IDLE",   "WAITCR",
                                      "WAIT", "SLEEP", "INPUT", "LINPUT", "EDIT"};
  if (kind < 0 || kind > RESTART_EDIT) return "???";
  return names[kind];
}

// Resumes the wait that an event GOSUB or CALL interrupted.
void resume_wait(int kind) {
  if (zd.trace >= 4) std::fprintf(stderr, ">> restarting from interrupt, restart_flag = %s\n", restart_name(kind));
  switch (kind) {
    case RESTART_IDLE:
      sys_call(TC_HALT);
      return;
    case RESTART_WAIT:
    case RESTART_SLEEP: {
      zd.restart_flag = RESTART_LINE;
      intr_wait(-1);
      if (zd.break_flag || zd.intr.halt.pending || intr_pending() == 2) {
        zd.nextline = zd.thisline;
        zd.restart_flag = kind;
      }
      return;
    }
    default:
      if (zd_hooks.resume_input) zd_hooks.resume_input(kind);
      return;
  }
}

// ---- statements ------------------------------------------------------------------

IntrBranch &fixed_branch(int token) {
  switch (token) {
    case TK_ON_HALT:
    case TK_OFF_HALT: return zd.intr.halt;
    case TK_ON_ERROR:
    case TK_OFF_ERROR: return zd.intr.error;
    default: return zd.intr.signal;
  }
}

// ON HALT, ON ERROR, ON SIGNAL
int on_fixed_stmt(int token) {
  IntrBranch &b = fixed_branch(token);
  uint16_t kind, target;
  read_branch(0, &kind, &target);
  b.kind = kind;
  b.target = target;
  b.segment = zd.cur_segment;
  return 0;
}

// OFF HALT, OFF ERROR, OFF SIGNAL
int off_fixed_stmt(int token) {
  IntrBranch &b = fixed_branch(token);
  b.kind = 0;
  b.target = 0;
  b.segment = nullptr;
  return 0;
}

// ON KEY #k [, #k ...] [, priority] [: label$] GOTO/GOSUB/CALL target
int on_key_stmt(int) {
  EventList l;
  int err = read_event_list(&l, 1, NSOFTKEYS, NSOFTKEYS);
  if (err) return err;
  for (int i = 0; i < l.n; ++i) {
    int k = l.values[i] - 1;
    fill_slot(k, l.prio, l.kind, l.target);
    if (l.has_label) {
      zd.intr.labels[k].len = static_cast<uint16_t>(l.label_len);
      std::memcpy(zd.intr.labels[k].text, l.label, static_cast<size_t>(l.label_len));
    }
    zd.sfk_changed |= 1u << k;
    zd.sfk_level_changed |= 1u << k;
  }
  sfk_labels_redraw();
  return 0;
}

// OFF KEY [#k, ...]
int off_key_stmt(int) {
  if (operands_ended()) {
    for (int k = 0; k < NSOFTKEYS; ++k) {
      clear_slot(k);
      zd.intr.labels[k].len = 0;
    }
    zd.sfk_changed = ALL_SOFTKEYS;
    zd.sfk_level_changed = ALL_SOFTKEYS;
    sfk_labels_redraw();
    return 0;
  }
  int32_t keys[NSOFTKEYS];
  int n = 0, err = 0;
  for (;;) {
    RES r;
    int d = xpxa_ref(&r);
    int32_t k = int_of(&r);
    if (k < 1 || k > NSOFTKEYS || n >= NSOFTKEYS) err = E_BAD_VALUE;
    else keys[n++] = k - 1;
    if (d != SK_COMMA) break;
    Operands("OFF KEY: bad list").take(SK_HASH);
  }
  if (err) return err;
  for (int i = 0; i < n; ++i) {
    clear_slot(keys[i]);
    zd.intr.labels[keys[i]].len = 0;
    zd.sfk_changed |= 1u << keys[i];
    zd.sfk_level_changed |= 1u << keys[i];
  }
  sfk_labels_redraw();
  return 0;
}

// ON KEYBD #code [, #code ...] [, priority] GOTO/GOSUB/CALL target
int on_keybd_stmt(int) {
  EventList l;
  int err = read_event_list(&l, 1, MAX_KBD_SPECIAL - 1, 31);
  if (err) return err;
  // Choose every code's slot first, so that a failure binds nothing.
  int slots[32];
  uint16_t codes[NSPECIAL];
  bool used[NSPECIAL];
  for (int i = 0; i < NSPECIAL; ++i) {
    codes[i] = zd.intr.special_codes[i];
    used[i] = zd.intr.slot[INTR_SPECIAL0 + i].kind != 0;
  }
  for (int i = 0; i < l.n; ++i) {
    int code = l.values[i], at = -1;
    for (int j = 0; j < NSPECIAL && at < 0; ++j)
      if (codes[j] == code) at = j;
    for (int j = 0; j < NSPECIAL && at < 0; ++j)
      if (!used[j]) at = j;
    if (at < 0) return E_FILES_TABLE_FULL;
    codes[at] = static_cast<uint16_t>(code);
    used[at] = true;
    slots[i] = at;
  }
  for (int i = 0; i < l.n; ++i) {
    int j = slots[i];
    int old = zd.intr.special_codes[j];
    if (old && old != l.values[i] && kbd_special_get(old) == j + 1) kbd_special_set(old, 0);
    zd.intr.special_codes[j] = static_cast<uint16_t>(l.values[i]);
    kbd_special_set(l.values[i], j + 1);
    fill_slot(INTR_SPECIAL0 + j, l.prio, l.kind, l.target);
  }
  return 0;
}

// OFF KEYBD [#code, ...]
int off_keybd_stmt(int) {
  if (operands_ended()) {
    kbd_special_clear();
    for (int j = 0; j < NSPECIAL; ++j) {
      clear_slot(INTR_SPECIAL0 + j);
      zd.intr.special_codes[j] = 0;
    }
    return 0;
  }
  int32_t codes[32];
  int n = 0, err = 0;
  for (;;) {
    RES r;
    int d = xpxa_ref(&r);
    int32_t c = int_of(&r);
    if (c < 1 || c >= MAX_KBD_SPECIAL) err = E_BAD_VALUE;
    else if (n < 32) codes[n++] = c;
    if (d != SK_COMMA) break;
    Operands("OFF KEYBD: bad list").take(SK_HASH);
  }
  if (err) return err;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < NSPECIAL; ++j) {
      if (zd.intr.special_codes[j] != codes[i]) continue;
      clear_slot(INTR_SPECIAL0 + j);
      zd.intr.special_codes[j] = 0;
    }
    kbd_special_set(codes[i], 0);
  }
  return 0;
}

int disable_stmt(int) {
  zd.disable_flag = 1;
  zd.event_flag = 0;
  return 0;
}

int enable_stmt(int) {
  zd.disable_flag = 0;
  int n = 0;
  choose_slot(&n);
  zd.event_flag = n;
  line_services_raise(LS_EVENTS);
  return 0;
}

int fn_curkey(int, RES *res) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = zd.intr.curkey;
  return 0;
}

int fn_lastkey(int, RES *res) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = zd.intr.lastkey;
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_ON_HALT, on_fixed_stmt},     {TK_ON_ERROR, on_fixed_stmt},     {TK_ON_SIGNAL, on_fixed_stmt},
    {TK_OFF_HALT, off_fixed_stmt},   {TK_OFF_ERROR, off_fixed_stmt},   {TK_OFF_SIGNAL, off_fixed_stmt},
    {TK_ON_KEY_HASH, on_key_stmt},   {TK_OFF_KEY_HASH, off_key_stmt},  {TK_ON_KEYBD_HASH, on_keybd_stmt},
    {TK_OFF_KEYBD_HASH, off_keybd_stmt},
    {TK_DISABLE, disable_stmt},      {TK_ENABLE, enable_stmt},
    {TK_WAIT, wait_stmt},            {TK_SLEEP, wait_stmt},
};

const SkwExecBind function_ops[] = {
    {SK_CURKEY, fn_curkey},
    {SK_LASTKEY, fn_lastkey},
};

// Start-up: clear the event state and the DISABLE flag, and connect the
// terminal layer and the execution loop to the events.
int event_clear(int) {
  std::memset(&zd.intr, 0, sizeof zd.intr);
  zd.event_flag = 0;
  zd.disable_flag = 0;
  zd.sfk_changed = ALL_SOFTKEYS;
  zd.sfk_level_changed = 0;
  events_install();
  return 0;
}

}  // namespace

// ---- interfaces ------------------------------------------------------------------

void events_install() {
  zd_hooks.eol_events = eol_events;
  zd_hooks.eol_events_idle = eol_events_idle;
  zd_hooks.on_error_branch = on_error_branch;
  zd_hooks.intr_level_sync = intr_level_sync;
  zd_hooks.resume_wait = resume_wait;
  crt_env.intr_halt = intr_halt;
  crt_env.special_key_int = special_key_int;
  crt_env.timer_expired = vtimer_expired;
  crt_env.timer_poll = vtimer_poll;
  if (!crt_env.sfk_key) crt_env.sfk_key = sfk_key_fallback;
}

void intr_halt() {
  zd.intr.halt.pending = 1;
  line_services_raise(LS_EVENTS);
  trace4("< HALT >\n");
  wake_interpreter();
}

int intr_softkey(int k) {
  if (k < 0 || k >= NSOFTKEYS) return 0;
  if (!slot_active(k) && !zd.intr.labels[k].len) return 0;
  if (zd.trace >= 4) std::fprintf(stderr, "< SFK #%d >\n", k + 1);
  raise_slot(k);
  return 1;
}

int intr_port_slot(int port, int type) { return (port - 3) * 3 + type; }

int special_key_int(int code, int idx) {
  if (idx >= 1 && idx <= NSPECIAL) {
    int n = INTR_DELAY_SLOT + idx;
    if (zd.trace >= 4) std::fprintf(stderr, "< KEYBD #%d (idx = %d)>\n", code, idx);
    bool bound = zd.intr.slot[n].kind && zd.intr.special_codes[idx - 1] == code;
    for (CALL_ENV *e = zd.env; e && !bound; e = e->parent)
      bound = e->intr.slot[n].kind && e->intr.special_codes[idx - 1] == code;
    if (bound) {
      raise_slot(n);
      return 1;
    }
  }
  if (zd.trace) std::fputs("** special_key_int(): unable to map key\n", stderr);
  return 0;
}

void raise_slot(int n) {
  ZD_ASSERT(n >= 0 && n < MAX_INTR);
  if (zd.intr.slot[n].kind) {
    zd.intr.slot[n].pending = 1;
    if (!zd.disable_flag) {
      ++zd.event_flag;
      line_services_raise(LS_EVENTS);
      wake_interpreter();
    }
    return;
  }
  for (CALL_ENV *e = zd.env; e; e = e->parent) {
    if (!e->intr.slot[n].kind) continue;
    e->intr.slot[n].pending = 1;
    if (!zd.disable_flag) ++e->event_flag;
    return;
  }
}

int slot_active(int n) {
  if (zd.intr.slot[n].kind) return 1;
  for (CALL_ENV *e = zd.env; e; e = e->parent)
    if (e->intr.slot[n].kind) return 2;
  return 0;
}

int intr_pending() {
  tt_poll();
  vtimer_poll();
  if (zd.intr.halt.pending) return zd.intr.halt.kind ? branch_class(zd.intr.halt.kind) : 1;
  if (zd.intr.signal.pending && zd.intr.signal.kind) return branch_class(zd.intr.signal.kind);
  if (zd.disable_flag || zd.event_flag <= 0) return 0;
  int s = choose_slot(nullptr);
  return s < 0 ? 0 : branch_class(zd.intr.slot[s].kind);
}

int on_intr(int kind, int target, ProgramSegment *seg, int prio) {
  switch (kind) {
    case INTR_GOSUB: return do_gosub(target, 1, prio);
    case INTR_GOTO: return do_goto(target);
    case INTR_CALL: return event_call(static_cast<uint16_t>(target), seg, zd.restart_flag, prio);
  }
  return E_ON_LINE_NOT_FOUND;
}

bool eol_events_idle() {
  return !tt_poll_active() && !termsig::pending() && !vtimer_expired() && !zd.intr.halt.pending &&
         !zd.intr.signal.pending && (zd.event_flag <= 0 || zd.disable_flag);
}

void eol_events() {
  // 1. Console poll: without a reader thread read what the terminal sent;
  // with one, take the keys waiting in the ring, so that softkeys and breaks
  // are seen while a program runs.  Neither blocks.
  tt_poll();
  // 2. Expired timers.
  if (vtimer_expired()) vtimer_poll();
  // 3. HALT.
  if (zd.intr.halt.pending) {
    IntrBranch &h = zd.intr.halt;
    if (!h.kind) {
      if (zd.interactive) sys_call(TC_HALT);
      ring_bell();
      h.pending = 0;
    } else {
      h.pending = 0;
      if (on_intr(h.kind, h.target, h.segment, 0)) raise_error(E_ON_LINE_NOT_FOUND);
      return;
    }
  }
  // 4. SIGNAL.
  if (zd.intr.signal.pending) {
    IntrBranch &s = zd.intr.signal;
    s.pending = 0;
    if (s.kind) {
      if (on_intr(s.kind, s.target, s.segment, 0)) raise_error(E_ON_LINE_NOT_FOUND);
      return;
    }
  }
  // 5. The pending slot of highest priority.
  if (zd.event_flag <= 0 || zd.disable_flag) return;
  int n = 0;
  int chosen = choose_slot(&n);
  zd.event_flag = n;
  if (chosen < 0) return;
  // 6. Take it.
  INTR_SLOT &s = zd.intr.slot[chosen];
  zd.intr.curkey = chosen + 1;
  s.pending = 0;
  if (chosen >= INTR_SPECIAL0) {
    zd.intr.curkey = INTR_SPECIAL0;
    zd.intr.lastkey = zd.intr.special_codes[chosen - INTR_SPECIAL0];
    if (!zd.intr.lastkey) ZD_FAIL("eol_events: special-key slot without key code");
  }
  int prio = s.priority;
  if (prio <= zd.intr.prio_level) prio = zd.intr.prio_level + 1;
  // 7. One fewer pending.
  --zd.event_flag;
  // 8. A failing branch.
  if (on_intr(s.kind, s.target, s.segment, prio)) raise_error(E_ON_LINE_NOT_FOUND);
}

int on_error_branch() {
  const IntrBranch &b = zd.intr.error;
  return on_intr(b.kind, b.target, b.segment, 0);
}

void intr_level_sync(int entering) {
  // Special keys: the mappings of the KEYBD slots this level binds.
  kbd_special_clear();
  for (int j = 0; j < NSPECIAL; ++j) {
    int code = zd.intr.special_codes[j];
    if (code && zd.intr.slot[INTR_SPECIAL0 + j].kind) kbd_special_set(code, j + 1);
  }
  if (!entering) timer_callback(0);
  if (zd.sfk_changed) sfk_labels_redraw();
}

void sfk_labels_redraw() {
  uint32_t mask = zd.sfk_changed & ALL_SOFTKEYS;
  if (!mask) return;
  zd.sfk_changed = 0;
  if (zd_hooks.softkey_labels) zd_hooks.softkey_labels(zd.intr.labels, mask);
}

int intr_wait(int32_t ms) {
  int done = 0;
  int timer = -1;
  int64_t deadline = 0;
  if (ms >= 0) {
    timer = vtimer_start(ms, 0, &done, nullptr, 0);
    deadline = monotonic_ms() + ms;
  } else {
    zd_call(ZR_SCREEN_REFRESH);
    screen_update();
  }
  bool terminal = tt_interactive();
  while (!wait_ended(&done)) {
    if (timer < 0 && ms >= 0 && monotonic_ms() >= deadline) {
      done = 1;
      break;
    }
    if (!terminal) typeahead_clear();
    int t = block_time();
    if (timer < 0 && ms >= 0) {
      int64_t left = deadline - monotonic_ms();
      if (left < t) t = left < 1 ? 1 : static_cast<int>(left);
    }
    if (!wait_wakeup(t)) break;
  }
  if (timer >= 0 && !done) vtimer_stop(timer);
  return done;
}

void install_events(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(function_ops);
  a.routine(ZR_EVENT_CLEAR, event_clear);
}

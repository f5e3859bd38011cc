// Keyboard input statements: INPUT, LINPUT, EDIT, LENTER, XLENTER, ENTER
// and PAUSE, and the continue-wait of the report writer (input.h).
//
// INPUT, LINPUT, EDIT and PAUSE wait for the user to end a line in the
// terminal's line editor.  An event (ON KEY, a timer, a break) ends the wait:
// the statement then records its restart kind and returns, the event is
// served at the end of the line, and when its GOSUB or CALL returns the
// statement resumes where it stopped (resume_input).  The state of a waiting
// INPUT, LINPUT or EDIT is one record: while one waits suspended, another
// of them (in the event handler) is error 45 and the suspended one stays
// intact.
//
// Stored operands: INPUT, LINPUT and EDIT have an optional prompt item (a
// string value that names no variable) closed by "," or ";", then the
// target items (references) closed by "," and the last by <EOL>; LENTER,
// XLENTER and ENTER have the targets only.
#include "kernel/src/input.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/control.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/guard.h"
#include "kernel/src/events.h"
#include "kernel/src/heap.h"
#include "kernel/src/hooks.h"
#include "kernel/src/inreply.h"
#include "base/keywords.h"
#include "kernel/src/utype.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "platform/linesvc.h"

namespace {

constexpr int REPLY_MAX = 160;    // INPUT, LINPUT, EDIT, LENTER, ENTER
constexpr int XLENTER_MAX = 512;   // XLENTER

// ---- targets ---------------------------------------------------------------------

// A run of elements of one type in storage order.
struct Span {
  int type;
  int32_t maxlen, cell, words, count;
};

// What an item fills: one variable, element or substring (a reference
// record), or the elements of a whole array or user-type value in turn.
struct Target {
  bool scalar = true;
  RES ref{};
  std::vector<Span> spans;  // kept between statements: no allocation once grown
  size_t span = 0;
  int32_t index = 0;

  void set(RES r) {
    member_array_to_array(&r);
    spans.clear();
    span = 0;
    index = 0;
    scalar = !(r.type & (R_ARRAY | R_STRUCT));
    ref = r;
    if (is_instance_array(r)) {
      for (int32_t i = 0; i < r.v.a.count; ++i) add_members(instance_element(r, i));
    } else if (r.type & R_ARRAY) {
      int type = static_cast<int>(r.type & R_TYPE_MASK);
      spans.push_back(Span{type, r.v.a.maxlen, r.v.a.data, elem_words(type, r.v.a.maxlen), r.v.a.count});
    } else if (r.type & R_STRUCT) {
      add_members(r);
    } else if (!(r.type & R_POINTER)) {
      uint32_t t = r.type & R_TYPE_MASK;
      if (t != R_STRING && t != R_RSTRING) ZD_BAD_CODE("input: item is not a variable");
    }
  }
  // The members of structure `r` in declaration order, array members
  // element by element; adjacent elements of one kind share a span.
  void add_members(const RES &r) {
    const ClassRecord *cls = cls_from_handle(r.v.u.cls);
    for (int32_t k = 0; k < cls->i_member_cnt; ++k) {
      int32_t block = r.v.u.data + cls->members[k].offset;
      for_each_element(block, [&](int type, int32_t maxlen, int32_t cell) {
        int32_t words = elem_words(type, maxlen);
        Span &last = spans.empty() ? spans.emplace_back(Span{type, maxlen, cell, words, 0}) : spans.back();
        if (last.type == type && last.maxlen == maxlen && last.cell + last.count * words == cell) ++last.count;
        else spans.push_back(Span{type, maxlen, cell, words, 1});
      });
    }
  }
  bool done() const { return scalar ? index > 0 : span >= spans.size(); }
  void advance() {
    if (scalar) {
      index = 1;
      return;
    }
    if (++index >= spans[span].count) {
      ++span;
      index = 0;
    }
  }
  bool is_string() const {
    if (scalar) return !(ref.type & R_POINTER);
    return spans[span].type == T_STRING;
  }
};

// Assigns one value to the target's current element; errors are raised.
// An unquoted empty value leaves it as it is.
void assign_value(const Target &t, const char *v, int32_t n, bool quoted, int bad_number_error) {
  if (n == 0 && !quoted) return;
  if (t.is_string()) {
    if (t.scalar) {
      RES r = t.ref;
      ass_sval(&r, n, v);
    } else {
      const Span &s = t.spans[t.span];
      RES r{};
      r.type = R_STRING;
      r.v.s.maxlen = s.maxlen;
      r.v.s.index = s.cell + t.index * s.words;
      r.v.s.len = static_cast<int32_t>(zd.memory[r.v.s.index]);
      ass_sval(&r, n, v);
    }
    return;
  }
  if (quoted) raise_error(bad_number_error);
  DECNUM d;
  int rc = reply_number(v, n, &d);
  if (rc == E_ENTER_SYNTAX) raise_error(bad_number_error);
  if (rc) chk_math(rc);
  if (t.scalar) {
    ass_rval(&t.ref, &d);
  } else {
    const Span &s = t.spans[t.span];
    store_cell(s.type, s.cell + t.index * s.words, &d);
  }
}

// Runs the assignment under a recovery point of its own: an error in it is
// returned (its message in `message`), not raised, and leaves the
// program's error state as it was.
int try_assign(const Target &t, const char *v, int32_t n, bool quoted, char *message, size_t size) {
  RecoveryPoint point{"input value", 0};
  int32_t errn = zd.ERRN, errl = zd.ERRL;
  int pending = zd.intr.error.pending;
  char errm[ERRM_SIZE];
  std::memcpy(errm, zd.ERRM, sizeof errm);
  int value = 0;
  if (!guarded_stmt(zd.stmt_jmp, point, value, [&] { assign_value(t, v, n, quoted, E_ENTER_SYNTAX); })) return 0;
  std::snprintf(message, size, "%s", value == E_ENTER_SYNTAX ? zd.improper_response : zd.ERRM);
  zd.ERRN = errn;
  zd.ERRL = errl;
  zd.intr.error.pending = pending;
  if (pending) line_services_raise(LS_ERROR);
  std::memcpy(zd.ERRM, errm, sizeof errm);
  return value;
}

// ---- operands --------------------------------------------------------------------

// Operations whose result names storage (an input target), as the line
// compiler marks references.
bool is_reference_op(uint16_t t) {
  switch (t) {
    case SK_SVAR_REF: case SK_NVAR_REF: case SK_SELEM_REF: case SK_NELEM_REF: case SK_SELEM:
    case SK_NELEM: case SK_SUBSTR1: case SK_SUBSTR2: case SK_SUBSTR3: case SK_MEMBER: case SK_NARRAY:
    case SK_SARRAY: case SK_UELEM:
      return true;
    default:
      return is_symtab_id(t) && !is_literal_head(t);
  }
}

// Evaluates the next item as xpxa_ref does; *reference tells whether its
// last operation names storage (a prompt never does).
int eval_item(RES *res, bool *reference) {
  uint16_t last;
  int d = xpxa_ref_last(res, &last);
  *reference = is_reference_op(last);
  return d;
}

bool string_value(const RES &r) {
  uint32_t t = r.type & R_TYPE_MASK;
  return !(r.type & (R_ARRAY | R_POINTER | R_STRUCT)) && (t == R_STRING || t == R_RSTRING);
}

// ---- the screen ------------------------------------------------------------------

// The input field at or after the cursor on a protected line: *from and *to
// (one past) its cells; false when the line has none after the cursor.
bool field_at_cursor(const ScreenLine *lp, int *from, int *to) {
  const uint16_t *c = lp->cells();
  int i = curbp->b_doto;
  if (i < lp->l_used && (c[i] & C_INFIELD)) {
    while (i > 0 && (c[i - 1] & C_INFIELD)) --i;
  } else {
    while (i < lp->l_used && !(c[i] & C_INFIELD)) ++i;
    if (i >= lp->l_used) return false;
  }
  int j = i;
  while (j < lp->l_used && (c[j] & C_INFIELD)) ++j;
  *from = i;
  *to = j;
  return true;
}

// Text of cells [from, to) of the cursor line: character-set changes kept
// as the bytes 146, 147 and 148 before the characters whose set changes
// (they count against `max`).  -1 when longer than max.
int cells_text(const ScreenLine *lp, int from, int to, char *buf, int max) {
  const uint16_t *c = lp->cells();
  int n = 0, set = 0;
  for (int i = from; i < to; ++i) {
    int s = (c[i] >> 12) & 3;
    if (s != set) {
      if (n >= max) return -1;
      buf[n++] = char(s == 1 ? 146 : s == 2 ? 147 : 148);
      set = s;
    }
    if (n >= max) return -1;
    buf[n++] = char(c[i] & C_CHAR);
  }
  if (set != 0) {
    if (n >= max) return -1;
    buf[n++] = char(148);
  }
  return n;
}

// Before reading: on a protected line the cursor moves to the next input
// field cell (on this line or a following protected one).
void position_for_input() {
  for (ScreenLine *lp = curbp->b_dotp; !is_header(lp) && is_form_line(lp); lp = lp->l_fp) {
    int from, to;
    if (lp != curbp->b_dotp) {
      curbp->b_dotp = lp;
      curbp->b_doto = 0;
    }
    if (field_at_cursor(lp, &from, &to)) {
      if (from > curbp->b_doto) curbp->b_doto = from;
      crt_set_flag(WF_MOVE);
      return;
    }
  }
}

void cursor_to(int y, int col) {
  crt_goto_line(y);
  curbp->b_doto = col;
  crt_set_flag(WF_MOVE);
}

void show_prompt(const std::string &prompt, bool has_prompt, bool line_end) {
  if (!has_prompt) out_crt_input("?", 1);
  else if (line_end) out_crt_input(prompt.data(), static_cast<int32_t>(prompt.size()));
  else if (!prompt.empty()) out_crt_input(prompt.data(), -static_cast<int32_t>(prompt.size()));
}

// ---- the keyboard-entry state -------------------------------------------------------

struct EntryState {
  int kind = 0;            // RESTART_INPUT, LINPUT or EDIT while suspended
  uint16_t *next_item = nullptr;  // INPUT: the token pointer at the next item
  bool more = false;       // INPUT: an item follows
  bool have_target = false;
  Target target;
  std::string prompt;
  bool has_prompt = false, prompt_eol = true;
  char text[XLENTER_MAX + 1];
  int32_t len = 0, pos = 0;
  bool have_line = false;
  int start_col = 0, start_y = 1;    // where the reply begins
  int resume_col = 0, resume_y = 1;  // the cursor when the wait was interrupted
  int max = REPLY_MAX;
};
EntryState es;

// The taker of the reply: the input field on a protected line, else the
// cursor line from the column where input began.
int take_reply(char *buf, int max) {
  const ScreenLine *lp = curbp->b_dotp;
  if (!is_header(lp) && is_form_line(lp)) {
    int from, to;
    if (!field_at_cursor(lp, &from, &to)) return 0;
    return cells_text(lp, from, to, buf, max);
  }
  if (is_header(lp)) return 0;
  return cells_text(lp, es.start_col < lp->l_used ? es.start_col : lp->l_used, lp->l_used, buf, max);
}

// LINPUT and EDIT: the cursor line from where input began; a protected line
// is refused (the terminal beeps and the user goes on editing).
int take_line(char *buf, int max) {
  const ScreenLine *lp = curbp->b_dotp;
  if (!is_header(lp) && is_form_line(lp)) return -2;
  return take_reply(buf, max);
}

int take_nothing(char *, int) { return 0; }

// True when an event will be taken at the end of the line, so that the
// interrupted wait must end; a HALT without ON HALT in a run that is not
// interactive only beeps, and the wait goes on.
bool event_ends_wait() {
  if (zd.break_flag) return true;
  if (zd.intr.halt.pending && !zd.intr.halt.kind && !zd.interactive) {
    zd.intr.halt.pending = 0;
    ring_bell();
  }
  return intr_pending() != 0;
}

// The common wait: a line of at most `max` characters from the line editor,
// taken by `take` into es.text.  Negative results other than an interrupt
// beep and wait again.  Returns the length, or -1 when an event ended the
// wait.
int wait_line(CrtTake take, int max) {
  for (;;) {
    const char *text = nullptr;
    if (zd_hooks.sfa_pause) zd_hooks.sfa_pause();
    int n = crt_input_text(&text, max, take);
    if (zd_hooks.sfa_resume) zd_hooks.sfa_resume();
    if (n >= 0) {
      std::memcpy(es.text, text, static_cast<size_t>(n));
      es.text[n] = 0;
      return n;
    }
    if (n == -1) {
      if (event_ends_wait()) return -1;
      continue;
    }
    if (n == CRT_NO_MEMORY) raise_error(E_MEMORY);
    ttbeep();
  }
}

// A nested keyboard entry: one waits suspended and will be resumed (an
// event GOSUB or CALL taken during its wait is still open).
bool entry_suspended() {
  if (!es.kind) return false;
  auto waiting = [](int k) { return k == RESTART_INPUT || k == RESTART_LINPUT || k == RESTART_EDIT; };
  auto stack_waits = [&](const BlockEntry *b) {
    for (; b; b = b->link)
      if (b->type == BLK_GOSUB && waiting(b->u.gosub.restart)) return true;
    return false;
  };
  if (stack_waits(zd.block_stack)) return true;
  for (const CALL_ENV *e = zd.env; e; e = e->parent)
    if (waiting(e->kind) || stack_waits(e->block_stack)) return true;
  es.kind = 0;  // the suspended one was left for good (a GOTO, a new run)
  return false;
}

// The wait of a program line is not resumed by an event handler's return
// (a break, a HALT without ON HALT, a GOTO): the statement runs again when
// the program goes on (CONT), and later output starts on a line of its own.
void abandon_wait() {
  if (zd.line_no == 0 || (!zd.break_flag && intr_pending() == 2)) return;
  zd.nextline = zd.thisline;
  crt_next_line();
  update_screen();
}

void suspend(int kind) {
  es.kind = kind;
  es.resume_y = crt_ypos();
  es.resume_col = curbp->b_doto;
  zd.restart_flag = kind;
  abandon_wait();
}

void resume_cursor() { cursor_to(es.resume_y, es.resume_col); }

// Reads the optional prompt and the first target of INPUT, LINPUT and EDIT.
// Returns the delimiter after the first target.
int read_prompt_and_target() {
  es.has_prompt = false;
  es.prompt_eol = true;
  RES r;
  bool reference;
  int d = eval_item(&r, &reference);
  if (!reference && string_value(r) && (d == SK_COMMA || d == SK_SEMI)) {
    es.has_prompt = true;
    es.prompt.assign(str_chars(r), static_cast<size_t>(r.v.s.len));
    es.prompt_eol = d == SK_COMMA;
    d = xpxa_ref(&r);
  }
  es.target.set(r);
  es.have_target = true;
  return d;
}

// Whether a form is active, wherever the cursor is (the forms layer answers
// 294 only without one).
bool form_is_active() { return crt_formutil(FU_CURRENT, FT_IF, 0, 0) != E_NO_FORM; }

// With an active form the next input field becomes current and the cursor
// goes to its start; after the last field it is error 292.
void next_form_field() {
  if (int rc = crt_formutil(FU_NEXT, FT_IF, FU_CSR | FU_FPTR, 0)) raise_error(rc);
}

// Shows the prompt, positions the cursor and remembers where input begins.
void begin_ask() {
  show_prompt(es.prompt, es.has_prompt, es.prompt_eol);
  if (form_is_active()) next_form_field();
  else position_for_input();
  es.start_col = curbp->b_doto;
  es.start_y = crt_ypos();
  update_screen();
}

// A refused value: the message on a message line under the reply, a beep,
// the cursor back at the start of the input with the reply cleared.
void refuse(const char *message) {
  cursor_to(es.start_y, es.start_col);
  crt_clear_to_eol(0);
  crt_insert_message(message);
  // Shown in line mode: copied to the PRINT ALL device like other screen
  // output (a failing copy does not end the INPUT).
  if (dev_print_all != SC_CRT) out_dev(message, int32_t(std::strlen(message)), SC_PRINT_ALL);
  ttbeep();
  update_screen();
}

// ---- INPUT -------------------------------------------------------------------------

// The INPUT engine from the current state: items in turn, a line read
// whenever the values of the last one are used up (with the prompt again,
// unless `resuming` a wait or asking again after a refused value).
void input_engine(bool resuming) {
  bool reask = false;
  for (;;) {
    if (!es.have_target) {
      if (!es.more) break;
      zd.line = es.next_item;
      RES r;
      int d = xpxa_ref(&r);
      if (d != SK_COMMA && d != SK_EOL) ZD_BAD_CODE("INPUT: bad item separator");
      es.next_item = zd.line;
      es.more = d != SK_EOL;
      es.target.set(r);
      es.have_target = true;
    }
    if (es.target.done()) {
      es.have_target = false;
      continue;
    }
    if (!es.have_line) {
      if (resuming) resume_cursor();
      else if (!reask) begin_ask();
      resuming = reask = false;
      int n = wait_line(take_reply, REPLY_MAX);
      if (n < 0) {
        suspend(RESTART_INPUT);
        return;
      }
      es.len = n;
      es.pos = 0;
      es.have_line = true;
      if (zd.trace >= 3) std::fprintf(stderr, "INPUT: '%s'\n", es.text);
    }
    int32_t start = 0, n = 0;
    bool quoted = false;
    char message[ERRM_SIZE];
    int rc = reply_value(es.text, es.len, &es.pos, &start, &n, &quoted);
    if (rc) std::snprintf(message, sizeof message, "%s", zd.improper_response);
    else rc = try_assign(es.target, es.text + start, n, quoted, message, sizeof message);
    if (rc) {
      refuse(message);
      es.have_line = false;
      reask = true;
      continue;
    }
    es.target.advance();
    if (es.pos >= es.len) es.have_line = false;
  }
  es.kind = 0;
  es.have_line = false;
  // The token pointer past the statement's items.
  zd.line = es.next_item;
}

int input_stmt(int) {
  if (entry_suspended()) return E_NESTED_KEYBOARD_ENTRY;
  es.have_line = false;
  int d = read_prompt_and_target();
  if (d != SK_COMMA && d != SK_EOL) ZD_BAD_CODE("INPUT: bad item separator");
  es.next_item = zd.line;
  es.more = d != SK_EOL;
  input_engine(false);
  return 0;
}

// ---- LINPUT and EDIT ---------------------------------------------------------------

// The value to edit, after the prompt on the same line of the buffer: it is
// edited and taken back as one line, so display output's wrap at the CRT
// width (which starts new lines) is off while it is shown; a value longer
// than a screen row runs on over the following rows, as typed text does.
void show_edit_value(const char *text, int32_t length) {
  struct KeepWidth {
    int32_t width = crt_width;
    ~KeepWidth() { crt_width = width; }
  } keep;
  crt_width = -1;
  out_crt_input(text, -length);
}

// Waits for the line and assigns it whole; -1 when an event ended the wait.
int line_wait(int kind, bool resuming) {
  if (resuming) resume_cursor();
  int n = wait_line(take_line, REPLY_MAX);
  if (n < 0) {
    suspend(kind);
    return -1;
  }
  es.kind = 0;
  if (zd.trace >= 1) std::fprintf(stderr, kind == RESTART_EDIT ? "EDIT: '%s'\n" : "LINPUT : '%s'\n", es.text);
  ass_sval(&es.target.ref, n, es.text);
  return 0;
}

int linput_edit_stmt(int token) {
  if (entry_suspended()) return E_NESTED_KEYBOARD_ENTRY;
  int d = read_prompt_and_target();
  if (d == SK_EOL && es.target.scalar && !es.target.is_string())
    string_required(es.target.ref.type, "LINPUT: string variable expected");
  if (d != SK_EOL || !es.target.scalar || !es.target.is_string()) ZD_BAD_CODE("LINPUT: string variable expected");
  bool edit = token == TK_EDIT;
  const RES &t = es.target.ref;
  if (edit && t.v.s.len > REPLY_MAX) return E_EDIT_TOO_LONG;
  show_prompt(es.prompt, es.has_prompt, es.prompt_eol);
  es.start_col = curbp->b_doto;
  es.start_y = crt_ypos();
  if (edit && t.v.s.len > 0) show_edit_value(str_chars(t), t.v.s.len);
  update_screen();
  line_wait(edit ? RESTART_EDIT : RESTART_LINPUT, false);
  return 0;
}

// ---- LENTER, XLENTER, ENTER ------------------------------------------------------------

// The text of the cursor line taken at once, the cursor to the next line.
// -1: a protected line, or longer than max.
int take_cursor_line(int max) {
  const ScreenLine *lp = curbp->b_dotp;
  int n = 0;
  if (!is_header(lp)) {
    if (is_form_line(lp)) return -1;
    n = cells_text(lp, 0, lp->l_used, es.text, max);
    if (n < 0) return -1;
  }
  es.text[n] = 0;
  crt_next_line();
  update_screen();
  return n;
}

int lenter_stmt(int token) {
  RES r;
  xpxa_ref(&r);
  if (!string_value(r)) string_required(r.type, "LENTER: string variable expected");
  int n = take_cursor_line(token == TK_XLENTER ? XLENTER_MAX : REPLY_MAX);
  if (n < 0) return E_ENTER_SYNTAX;
  if (zd.trace >= 1) std::fprintf(stderr, "LENTER: '%s'\n", es.text);
  ass_sval(&r, n, es.text);
  return 0;
}

// ENTER's current input: the next input field of a protected line (the
// cursor moves past it), else the cursor line.
int take_enter_text() {
  ScreenLine *lp = curbp->b_dotp;
  bool in_form = form_is_active();
  if (in_form || (!is_header(lp) && is_form_line(lp))) {
    if (in_form) next_form_field();
    else position_for_input();
    lp = curbp->b_dotp;
    int from, to;
    if (is_header(lp) || !is_form_line(lp) || !field_at_cursor(lp, &from, &to)) return -1;
    int n = cells_text(lp, from, to, es.text, REPLY_MAX);
    if (n < 0) return -1;
    es.text[n] = 0;
    curbp->b_doto = to;
    crt_set_flag(WF_MOVE);
    return n;
  }
  return take_cursor_line(REPLY_MAX);
}

int enter_stmt(int) {
  Target target;
  int32_t len = 0, pos = 0;
  bool have = false;
  for (;;) {
    RES r;
    int d = xpxa_ref(&r);
    if (d != SK_COMMA && d != SK_EOL) ZD_BAD_CODE("ENTER: bad item separator");
    target.set(r);
    while (!target.done()) {
      if (!have) {
        len = take_enter_text();
        if (len < 0) return E_ENTER_SYNTAX;
        pos = 0;
        have = true;
        if (zd.trace >= 1) std::fprintf(stderr, "ENTER: (%d) '%s'\n", static_cast<int>(len), es.text);
      }
      int32_t start, n;
      bool quoted;
      if (reply_value(es.text, len, &pos, &start, &n, &quoted)) return E_ENTER_SYNTAX;
      assign_value(target, es.text + start, n, quoted, 38);
      target.advance();
      if (pos >= len) have = false;
    }
    if (d == SK_EOL) return 0;
  }
}

// ---- PAUSE ------------------------------------------------------------------------------

// PAUSE: back to the command loop in interactive mode (CONT goes on);
// a program named on the command line waits for a line instead.
int pause_wait() {
  if (wait_line(take_nothing, REPLY_MAX) < 0) {
    zd.restart_flag = RESTART_PAUSE;
    abandon_wait();
  }
  return 0;
}

int pause_stmt(int) {
  if (zd.interactive) {
    sys_call(TC_HALT);
    return 0;
  }
  return pause_wait();
}

// ---- resuming ------------------------------------------------------------------------------

void resume_input(int kind) {
  switch (kind) {
    case RESTART_PAUSE:
      pause_wait();
      return;
    case RESTART_INPUT:
      if (es.kind != RESTART_INPUT) return;
      es.kind = 0;
      input_engine(true);
      return;
    case RESTART_LINPUT:
    case RESTART_EDIT:
      if (es.kind != kind) return;
      es.kind = 0;
      line_wait(kind, true);
      return;
    default:
      return;  // WAITCR: the continue-wait ends with its caller
  }
}

const KwExecBind statement_ops[] = {
    {TK_INPUT, input_stmt},   {TK_LINPUT, linput_edit_stmt}, {TK_EDIT, linput_edit_stmt},
    {TK_LENTER, lenter_stmt}, {TK_XLENTER, lenter_stmt},     {TK_ENTER, enter_stmt},
    {TK_PAUSE, pause_stmt},
};

}  // namespace

int waitcr() {
  for (;;) {
    if (zd.trace >= 4)
      std::fprintf(stderr, "waitcr(): *thisline = %d, *nextline = %d\n", zd.thisline ? line_number(zd.thisline) : 0,
                   zd.nextline ? line_number(zd.nextline) : 0);
    if (zd.stop_request) return -1;
    const char *text;
    int n = crt_input_text(&text, REPLY_MAX, take_nothing);
    if (n >= 0) return 0;
    if (n != -1) {
      ttbeep();
      continue;
    }
    int action = event_ends_wait() ? intr_pending() : 0;
    if (zd.trace >= 4) std::fprintf(stderr, "waitcr(): stopf = %d, action = %d\n", zd.stop_request, action);
    if (action != 0 || zd.break_flag) return -1;
  }
}

void install_input(AreaInstaller &a) {
  a.statements(statement_ops);
  zd_hooks.resume_input = resume_input;
  zd_hooks.pause = [] { return pause_stmt(TK_PAUSE); };
}

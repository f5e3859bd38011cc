// The interactive command loop (idle.h).
//
// Recovery points: the command level (zd.cpp, command_level) guards the
// loop with its own point, run_jmp and idle_jmp; each round of the loop
// sets its own point as stmt_jmp, so that an error of a typed statement
// comes back here and the loop goes on.
#include "kernel/src/idle.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "crt/edit.h"
#include "crt/popup.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/errors.h"
#include "kernel/src/events.h"
#include "kernel/src/exec.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/progedit.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/terminate.h"
#include "kernel/src/zd.h"
#include "kernel/src/lineentry.h"
#include "parser/src/parser.h"
#include "platform/linesvc.h"

const char quit_popup_text[] =
    "[WARNING][Program changed !|You are about to \x84leave\x80|QV ZANDREL without saving|your current program.||"
    "Select QUIT to terminate|QV ZANDREL.][QUIT|CANCEL]";

namespace {

constexpr int INPUT_MAX = 512;

// The -status area: the text in inverse video.
void show_status(const char *text) {
  if (!zd.status) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x81%s\x80", text);
  show_text(buf);
  update_screen();
}

void show_error() {
  show_text(zd.ERRM);
  ring_bell();
  update_screen();
  zd.intr.error.pending = 0;
  zd.intr.halt.pending = 0;
}

// The interrupt signal handler of the command level: a user break.
extern "C" void on_interrupt(int sig) {
  signal(sig, on_interrupt);
  zd.break_flag = 1;
  line_services_raise(LS_BREAK);
  crt_interrupt();
}

// A syntax error of a typed line: the message, and the cursor back on the
// line at the offending column.
void show_syntax_error(const char *message, int column) {
  ring_bell();
  update_screen();
  show_text(message);
  if (tt_screen_used()) {
    crt_up();
    crt_up();
    crt_goto_col(column + 1);
    update_screen();
  }
}

// The position the program would go on from, when it lies in the current
// segment.
bool position_in_segment() { return zd.nextline && line_in_segment(zd.cur_segment, zd.nextline); }

[[noreturn]] void run_from_prompt() {
  zd.run_state = 1;
  long_jump(zd.loop_jmp, 0);
}

// The input was interrupted: an event arrived, or the STEP key was pressed.
void interrupted_input() {
  if (!zd.intr.halt.pending) {
    show_status("INTR");
    if (zd.trace > 4) std::fputs("idle()\n", stderr);
    int branch = intr_pending();
    if (!branch) return;
    if (branch == 2) zd.restart_flag = RESTART_IDLE;  // a GOSUB or CALL
    eol_events();
    zd.run_state = 1;
    if (zd.nextline) run_from_prompt();
    zd.run_state = 0;
    return;
  }
  show_status("STEP");
  zd.intr.halt.pending = 0;
  zd.break_flag = 0;
  zd.stop_request = 1;
  line_services_raise(LS_BREAK);
  if (zd.nextline) {
    if (!position_in_segment()) raise_error(E_ABNORMAL_END);
    run_from_prompt();
  }
  sys_call(TC_SCRATCHC_RUN);
  zd.stop_request = 1;
  line_services_raise(LS_BREAK);
  if (!zd.root_segment || zd.root_segment->codesz == 0) raise_error(E_ABNORMAL_END);
  zd.nextline = zd.code;
  list_to_sysprt(zd.cur_segment, zd.nextline);
  sys_call(TC_PRERUN);
  zd.loop_jmp = &zd.run_jmp;
}

// A typed immediate line that failed to compile as an implied LET is tried
// as the display of an expression.
void retry_as_ldisp(const char *text, int len) {
  static char buf[INPUT_MAX + 8];
  int n = std::snprintf(buf, sizeof buf, "LDISP %.*s", len, text);
  int r = syntax_command(buf, n, zd.space_dependent, nullptr);
  if (r == 0) return;
  if (r != E_BAD_COMMAND) raise_error(r);
  int column = line_entry_column() - 6;
  if (column < 0) column = 0;
  show_syntax_error(line_entry_message(), column);
}

// A program line: the parser took a line number, and the number stands
// apart from what follows it ("20 -5").  Digits that run straight into an
// expression are the expression's own ("2+3" shows 5).
bool program_line(const char *text, int len) {
  if (parsed_line_number() == 0) return false;
  int i = 0;
  while (i < len && text[i] == ' ') ++i;
  while (i < len && text[i] >= '0' && text[i] <= '9') ++i;
  return i == len || text[i] == ' ';
}

// Redirected input does not see the screen: a typed line starts on an empty
// line of its own, not behind the text a program left on the cursor line
// (PRINT "a"; at its end) nor over an earlier line that the cursor reached.
// A pretyped line (the AUTO number) is such a line already.
bool g_pretyped = false;
void start_typed_line() {
  bool pretyped = g_pretyped;
  g_pretyped = false;
  if (pretyped || !tt_text_input() || !curbp) return;
  auto holds_text = [] { return !is_header(curbp->b_dotp) && (curbp->b_doto != 0 || curbp->b_dotp->l_used); };
  if (!holds_text()) return;
  crt_next_line();
  if (holds_text()) line_open();
}

void one_round() {
  const char *text = nullptr;
  int len;
  start_typed_line();
  for (;;) {
    len = crt_input_line(&text, INPUT_MAX);
    if (len > 0) break;
    if (len == 0) continue;
    if (len == -2) {
      show_status("ADV STEP");
      int r = run_to_line(0);
      if (r) raise_error(r);
      continue;
    }
    if (len == -1) {
      interrupted_input();
      continue;
    }
    if (len == CRT_NO_MEMORY) raise_error(E_MEMORY);
    ring_bell();
  }
  zd.intr.error.pending = 0;
  zd.break_flag = 0;
  uint16_t *before = zd.nextline;
  int r = enter_prog_line(text, len);
  if (r < 0) {
    // Only a typed immediate line is retried: a program line that does not
    // compile keeps its own message (and is not run as a display).
    if (parsed_stmt_token() == TK_IMPLIED_LET && !program_line(text, len)) {
      retry_as_ldisp(text, len);
    } else {
      show_syntax_error(line_entry_message(), line_entry_column());
      return;
    }
  }
  if (zd.intr.error.pending) {
    show_text(zd.ERRM);
    ring_bell();
    zd.intr.error.pending = 0;
  }
  bool digit = len > 0 && text[0] >= '0' && text[0] <= '9';
  if (zd.stop_request && !digit && zd.nextline != before && position_in_segment())
    list_to_sysprt(zd.cur_segment, zd.nextline);
}

// The AUTO number offered on the next input line.
void offer_auto_number() {
  if (zd.auto_line > 32767) zd.auto_line = 0;
  if (!zd.auto_line) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%-5d ", zd.auto_line);
  pretype_line(buf);
}

// ---- Statements ---------------------------------------------------------------------

int sd_stmt(int) {
  zd.space_dependent = 1;
  return 0;
}

int si_stmt(int) {
  zd.space_dependent = 0;
  return 0;
}

int auto_stmt(int) {
  Operands in("AUTO: bad operands");
  int n = in.word();
  int32_t v[2] = {0, 10};
  for (int i = 0; i < n; ++i) {
    uint16_t w = in.word();
    if (i < 2) v[i] = w;
  }
  if (n == 0) v[0] = last_prog_line() + 10;
  if (v[1] < 1) return E_BAD_REPLACE_DELETE;
  zd.auto_line = v[0];
  zd.auto_step = v[1];
  return 0;
}

int qquit_stmt(int) {
  zd_call(ZR_SCREEN_REFRESH);
  zd.interactive = 0;
  sys_call(TC_SCRATCHP);
  return 0;
}

int quit_stmt(int) {
  if (zd.run_state == 1 || !zd.modified) return qquit_stmt(0);
  ring_bell();
  int button = 1;
  int r = popup_box(0, 0, quit_popup_text, 0, &button);
  if (r != 0) return 869 + r;
  if (button == 1) return qquit_stmt(0);
  return 0;
}

const KwExecBind statement_ops[] = {
    {TK_SD, sd_stmt},         {TK_SPACE_DEPENDENT, sd_stmt}, {TK_SI, si_stmt},
    {TK_SPACE_INDEPENDENT, si_stmt}, {TK_AUTO, auto_stmt},   {TK_QUIT, quit_stmt},
    {TK_QQUIT, qquit_stmt},
};

}  // namespace

void pretype_line(const char *text) {
  if (!curbp) return;
  if (curbp->b_doto != 0 || (!is_header(curbp->b_dotp) && curbp->b_dotp->l_used)) {
    if (!is_header(curbp->b_dotp)) crt_next_line();
  }
  line_open();
  crt_put_text(text, std::strlen(text));
  update_screen();
  g_pretyped = true;
}

void idle() {
  for (;;) {
    RecoveryPoint point{"command loop", 0};
    int value = 0;
    bool failed = guarded(point, value, [&] {
      zd.stmt_jmp = &point;
      zd.line_no = 0;
      zd.command_depth = 0;
      one_round();
    });
    zd.stmt_jmp = zd.outer_jmp;
    if (failed) show_error();
    offer_auto_number();
  }
}

void restart_idle() {
  zd.run_state = 0;
  if (zd.stdin_tty && zd.stdout_tty) signal(SIGINT, on_interrupt);
  zd.break_flag = 0;
  zd.stop_request = 0;
  command_level([] { idle(); });
  ZD_FAIL("restart_idle: the command level returned");
}

void install_idle(AreaInstaller &a) {
  a.statements(statement_ops);
  zd_hooks.restart_idle = restart_idle;
  // After an error or a halt the termination routine calls the loop
  // directly, so that the position (a SUB, a paused line) is kept.
  zd_hooks.idle = [] { idle(); };
}

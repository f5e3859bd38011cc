// The report writer: the report description read by BEGIN REPORT, the
// report statements and functions that print the report, and `rwutil`, the
// entry through which printing, calls, program edits and PRINTER IS reach
// it.
//
// Positions in the program (section lines, clauses, expressions) are kept
// as word offsets into the code of the segment that holds the description,
// -1 for none, so that moving code only shifts them (the line user below).
//
// A section (a header, trailer or report exit) is printed as a subroutine:
// do_block pushes a BLK_REPORT entry and runs the lines after the section
// statement with a nested execution loop, which ends when the next section
// statement executes (`section_end`).  Nothing is allocated per section or
// per detail line; the old-value buffers are sized at BEGIN REPORT.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/src/area.h"
#include "kernel/src/calls.h"
#include "kernel/src/control.h"
#include "base/errnum.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/input.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/progedit.h"
#include "kernel/src/recovery.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/using.h"
#include "kernel/src/values.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "outhnd/prthnd.h"
#include "parser/src/program.h"

namespace {

// Bounds the totals and counts arrays of a level. totals_on refuses a longer list, so the detail
// line loop up to `cnt` stays inside them.
constexpr int MAX_TOTAL = 50;
// Index 0 stands for the report as a whole (report header and trailer, grand totals); 1 to 9 are
// the break levels.
constexpr int LEVELS = 10;
constexpr int STRING_DEFAULT = 18;  // old-value characters of a string without maximum

// Section kinds of the BLK_REPORT entries.
enum SectionKind { K_PAGE_HEADER = 0, K_PAGE_TRAILER = 1, K_HEADER = 2, K_TRAILER = 3, K_EXIT = 4 };

// def_break picks the type once, at BEGIN REPORT. It decides which of old_int, old_real and
// old_str of the level holds the old value, so the comparison and OLDCV must go by it.
enum ControlType { C_NONE = 0, C_INT, C_REAL, C_STRING };

// A section statement: its line and where its clause (WITH ... / USING ...)
// begins, with the word that opens it (SK_RW_WITH, SK_RW_USING or SK_EOL).
struct Section {
  int32_t line = -1;
  int32_t clause = -1;
  int opener = SK_EOL;
  // Stays 0 when the description has no such section and is 1 for a section without WITH. The page
  // arithmetic can therefore subtract the page trailer's lines without asking whether there is a
  // trailer.
  int lines = 0;  // page header and trailer: WITH m LINES read at BEGIN REPORT
};

// One level of the report. Its control expression and totals list are kept as code offsets and
// evaluated anew at detail lines, while the old value, sums and counts are the state gathered
// between two breaks. Entry 0 never gets a break_expr, so the loops that look for a change pass
// over it.
struct Level {
  int32_t break_line = -1;
  int32_t break_expr = -1;
  int ctype = C_NONE;
  int32_t old_int = 0;
  DECNUM old_real{};
  std::string old_str;  // capacity: the buffer's character count
  int32_t old_len = 0;
  // The longest string the control expression may give; a longer one is raised as E_BREAK_LENGTH
  // instead of being cut.
  int32_t old_cap = 0;
  DECNUM by{};
  bool has_by = false;
  int32_t by_group = 0;
  Section header, trailer;
  int32_t totals_line = -1;
  int32_t totals_list = -1;  // the count word
  int cnt = 0;
  DECNUM totals[MAX_TOTAL];
  int32_t counts[MAX_TOTAL];
};

// The state of the one report that can be active. BEGIN REPORT resets it and fills it from the
// description, the report statements move it on, and shutdown clears `active`, which the entry
// points test first. An offset field added here must also go into report_fix, or it goes stale
// when the program is edited.
struct Report {
  int active = 0;
  CALL_ENV *env = nullptr;
  ProgramSegment *segment = nullptr;
  // The PRINTER IS device at BEGIN REPORT. Lines are counted on this device, and suppress(false)
  // switches back to it.
  int32_t stprsc = 8;
  // Set by the first DETAIL LINE, TRIGGER BREAK or TRIGGER PAGE BREAK through header(0), not by
  // BEGIN REPORT. An END REPORT before that prints no trailers.
  int started = 0;
  // 0 for none, 1 for END REPORT, 2 for STOP REPORT asked for while a section runs. The statement
  // that printed the section carries it out once the section has ended.
  int pending_end = 0;
  int32_t pending_next = -1;  // the line after the END or STOP REPORT that is pending
  int page_header_pending = 0;
  // A page_length of -1 means no PAGE LENGTH has been read yet, which the walk turns into 66 at
  // the end of the description; 0 means printing without pages.
  int page_length = -1, top = 2, bottom = 2, form_feed = 0;
  // The lines left for headers, details and trailers: page length less top, bottom and page
  // trailer lines. With 66, 2, 2 and a page trailer of 3 lines it is 59.
  int eff_page_length = 0;
  // Lines ended on the current page, the blank top lines included. Output raises it only through
  // line_ended_hook.
  int numline = 0;
  int detail_page_break = 0;
  int page_number = 0;
  int suppress_pages = 0;
  int suppressing = 0;
  int pages_printed = 0;
  int pause_after = 0;
  int last_break = 0;
  int left_margin = 0;
  int suppress_level = 0;
  int section_level = 0;
  int32_t detail_cond_line = -1, detail_cond = -1;
  Section page_header, page_trailer;
  Section exit;
  int32_t exit_expr = -1;
  // While it is 2, line_ended_hook allows lines down to the full page length. The page end needs
  // this to fill up and print where other output must not go.
  int page_end_mode = 0;
  int pending_from = 9;  // the trailer level a pending END REPORT goes on with
  int cur_kind = -1;     // the kind of the section being printed
  int32_t numdetail[LEVELS];
  int32_t numbreak[LEVELS];
  Level level[LEVELS];
  // The section being printed: its nested run and its return point.
  NestedRun *run = nullptr;
  // Points to a RecoveryPoint on do_block's stack frame, so it is valid only while that section
  // runs. BlockState puts the outer section's pointer back.
  RecoveryPoint *rep_jmp = nullptr;
};

Report rw;

// Fetches the segment's code address at each use. Offsets are turned into pointers only for the
// moment, since a pointer kept across a move of the code would dangle.
inline uint16_t *code() { return rw.segment ? rw.segment->code : zd.code; }
inline int32_t offset_of(const uint16_t *p) { return static_cast<int32_t>(p - code()); }
inline uint16_t *at(int32_t off) { return code() + off; }
inline bool paging() { return rw.page_length != 0; }

// The operand words of a line: past its statement token (and the extension
// prefix).
uint16_t *operands(uint16_t *l) {
  // With the token at index 3 the operands begin at index 4, or at 5 when index 3 holds the
  // extension prefix and the token proper follows it.
  int i = stmt_index(l);
  return l + i + (l[i] == TK_EXT_PREFIX ? 2 : 1);
}

// The next item of the statement as an INTEGER; its delimiter in *delim.
int32_t item_int(int *delim) {
  RES r;
  int d = xpxa_ref(&r);
  if (delim) *delim = d;
  int32_t v = 0;
  if (int e = res_int(r, &v)) raise_error(e);
  return v;
}

// The next item as a decimal.
void item_real(DECNUM *out, int *delim) {
  RES r;
  int d = xpxa_ref(&r);
  if (delim) *delim = d;
  uint32_t t = r.type & R_TYPE_MASK;
  // Arrays, structures and strings are turned away before the decimal member of the value union is
  // read.
  if ((r.type & (R_ARRAY | R_STRUCT)) || t == R_STRING || t == R_RSTRING) raise_error(E_NUMBER_REQUIRED);
  adjust_rval(&r);
  *out = r.v.d;
}

// A section statement's clause: after its leading item (closed by `delim`),
// or at its operands when it has none.
void record_clause(Section *s, bool lead, int delim) {
  // `delim` is the word that closed the leading item. It has already been consumed, so zd.line
  // stands just behind the opener, the same place the branch without a leading item reaches by
  // taking the word itself.
  if (lead) {
    s->opener = delim;
    s->clause = offset_of(zd.line);
    return;
  }
  Operands in("report section: bad clause");
  if (in.at(SK_RW_WITH) || in.at(SK_RW_USING)) {
    s->opener = in.word();
    s->clause = offset_of(zd.line);
  } else {
    s->opener = SK_EOL;
    s->clause = offset_of(zd.line);
  }
}

// Reads a clause: WITH m LINES into *m (left alone without WITH) and the
// position of the USING operand into *using_pos (-1 without USING).  The
// lines a report evaluates from a statement (clauses, control expressions)
// leave the statement's own position as it was.
void read_clause(const Section &s, int *m, int32_t *using_pos) {
  *using_pos = -1;
  uint16_t *saved = zd.thisline, *own = zd.line;
  // Both pointers must go to the section's line: the WITH count is an expression evaluated there,
  // not in the statement now running.
  zd.thisline = at(s.line);
  zd.line = at(s.clause);
  int opener = s.opener;
  if (opener == SK_RW_WITH) {
    int d;
    *m = item_int(&d);
    if (d != SK_RW_LINES) ZD_BAD_CODE("report: WITH without LINES");
    // USING may follow WITH m LINES. Changing the local `opener` lets the test below handle it
    // just like a clause that starts with USING.
    if (Operands("report: bad clause").take(SK_RW_USING)) opener = SK_RW_USING;
  }
  if (opener == SK_RW_USING) *using_pos = offset_of(zd.line);
  zd.thisline = saved;
  zd.line = own;
}

// ---- shutdown and suppression ------------------------------------------------------

void suppress(bool on) {
  pstatus_row &nul = pstatus_null_row();
  if (on) {
    if (dev_printer_is == SC_NULL) return;
    pstatus_row *row = pstatus_find(dev_printer_is);
    if (row) {
      // The null device takes over the printer's width only when nobody else is using it;
      // otherwise the width its present users rely on would change under them.
      if (nul.in_use == 0) nul.width = row->width;
      nul.margin = row->margin;
    } else if (nul.in_use == 0) {
      nul.width = crt_width;
      nul.margin = 0;
    }
    dev_printer_is = SC_NULL;
    ++nul.in_use;
    rw.suppressing = 1;
  } else {
    rw.suppressing = 0;
    // When PRINTER IS no longer names the null device there is nothing to switch back, and the use
    // count is left alone.
    if (dev_printer_is != SC_NULL || rw.stprsc == SC_NULL) return;
    dev_printer_is = rw.stprsc;
    nul.margin = 0;
    if (nul.in_use > 0) --nul.in_use;
  }
}

void set_margin_cols(int32_t columns) {
  if (rw.stprsc == SC_CRT) return;
  if (pstatus_row *row = pstatus_find(rw.stprsc)) row->margin = columns;
}

// Removes the report's outermost BLK_REPORT entry and everything newer from
// the block stack of the environment that began the report.
void unwind_frames() {
  // The stack of the environment that began the report is the live one only while that environment
  // runs. From within a deeper call it is found in the block_stack of the environment whose parent
  // it is.
  BlockEntry **stack = nullptr;
  if (zd.env == rw.env) {
    stack = &zd.block_stack;
  } else {
    for (CALL_ENV *e = zd.env; e; e = e->parent)
      if (e->parent == rw.env) {
        stack = &e->block_stack;
        break;
      }
  }
  if (!stack) return;
  BlockEntry *outer = nullptr;
  // The search does not stop at the first hit: the links run from newer to older, so the last
  // match is the outermost section, and removing it takes the nested ones along.
  for (BlockEntry *e = *stack; e; e = e->link)
    if (e->type == BLK_REPORT) outer = e;
  if (!outer) return;
  BlockEntry *saved = zd.block_stack;
  bool swap = stack != &zd.block_stack;
  // block_pop takes no stack argument and works on zd.block_stack, so the other environment's
  // stack is put there for the two calls. Its new top is then stored back and the running
  // environment's own stack restored.
  if (swap) zd.block_stack = *stack;
  block_pop(outer, 1);
  block_pop(outer, 0);
  if (swap) {
    *stack = zd.block_stack;
    zd.block_stack = saved;
  }
}

// Ends the report; `frames`: also removes its block-stack entries (not at
// the return of the level that began it, whose stack is already gone).
void shutdown(bool frames = true) {
  if (!rw.active) return;
  if (rw.suppressing) suppress(false);
  if (rw.left_margin) set_margin_cols(0);
  rw.active = 0;
  // Swapping with an empty string gives the buffer back, where clear() may keep its capacity.
  for (Level &l : rw.level) std::string().swap(l.old_str);
  rw.rep_jmp = nullptr;
  rw.run = nullptr;
  if (frames) unwind_frames();
  rw.env = nullptr;
}

// ---- paging --------------------------------------------------------------------------

int32_t report_device() { return dev_printer_is; }

// Brings the page to `line` with line feeds. The loop does not count for itself: each line feed
// comes back through line_ended_hook, which raises rw.numline. A page already at or past the line
// is left as it is.
void advance_to(int line) {
  if (rw.numline >= line) return;
  if (int e = out_text(nullptr, 0, report_device(), OUT_CR, 0, 0)) raise_error(e);
  while (rw.numline < line) {
    int before = rw.numline;
    if (int e = out_text(nullptr, 0, report_device(), OUT_LF, 0, 0)) raise_error(e);
    if (rw.numline == before) break;  // not counted: the output goes elsewhere
  }
}

void finish_page() {
  if (rw.form_feed) {
    if (int e = out_text(nullptr, 0, report_device(), OUT_PAGE, 0, 0)) raise_error(e);
    // The form feed stands for the remaining lines, so the count is set to a full page by hand.
    rw.numline = rw.page_length;
  } else {
    advance_to(rw.page_length);
  }
}

void do_block(int32_t line, int32_t using_pos, int kind, int level);

// Starts a page: counts it, prints the blank top lines, then runs the page header section if there
// is one. The first page does not come through here; header(0) counts that one itself.
void page_header() {
  if (!paging()) return;
  // A STOP REPORT asked for in the page trailer is still waiting, and the new page may never be
  // needed. The header is put off until need_lines is next asked for room, for instance by the
  // report exit section.
  if (rw.pending_end == 2) {
    rw.page_header_pending = 1;
    return;
  }
  ++rw.page_number;
  ++rw.pages_printed;
  if (rw.top) advance_to(rw.top);
  if (rw.page_header.line >= 0) {
    int m = 1;
    int32_t using_pos;
    read_clause(rw.page_header, &m, &using_pos);
    do_block(rw.page_header.line, using_pos, K_PAGE_HEADER, 0);
  }
  rw.detail_page_break = 0;
}

void page_trailer() {
  if (!paging()) return;
  rw.page_end_mode = 2;
  // On a page without lines the trailer section still runs, but there is no filling before or
  // after it.
  bool printed = rw.numline > 0;
  if (printed) advance_to(rw.page_length - rw.bottom - rw.page_trailer.lines);
  if (rw.page_trailer.line >= 0) {
    int m = 1;
    int32_t using_pos;
    read_clause(rw.page_trailer, &m, &using_pos);
    do_block(rw.page_trailer.line, using_pos, K_PAGE_TRAILER, 0);
  }
  if (printed) finish_page();
  rw.page_end_mode = 0;
  rw.numline = 0;
  if (rw.pause_after && !rw.suppressing && rw.pages_printed % rw.pause_after == 0) {
    if (waitcr() == -1) long_jump(zd.stmt_jmp, -1);
  }
  // Counts down one page of SUPPRESS PRINT FOR. Output returns after the last suppressed page has
  // been finished, so it resumes at the top of a page.
  if (rw.suppressing && rw.suppress_pages > 0 && --rw.suppress_pages == 0) suppress(false);
}

// Room for n lines on the page; a page break when there is none.  True when
// a page break happened.
bool need_lines(int kind, int n) {
  if (!paging()) return false;
  if (rw.page_header_pending && rw.pending_end != 2) {
    rw.page_header_pending = 0;
    page_header();
  }
  // The top lines are no part of the usable page. With a top of 2, 59 usable lines and numline 58,
  // 56 are used and 3 are left: a section of 3 lines fits, one of 4 starts a new page. While
  // numline is still below the top, the room is the whole usable page.
  int used = rw.numline - rw.top;
  int room = rw.eff_page_length - (used > 0 ? used : 0);
  if (zd.trace > 4) std::fprintf(stderr, "REQ: cnt = %d, numline = %d, left = %d\n", n, rw.numline, room);
  if (room >= n) return false;
  // RWINFO(6) returns this, so the trailer and header printed next can tell a break made by a
  // detail line (1) from one made by a section (0). page_header clears it when it has finished.
  rw.detail_page_break = kind;
  page_trailer();
  page_header();
  return true;
}

// A line ended on `select_code` (both output handlers call this).
void line_ended_hook(int32_t select_code) {
  if (!rw.active) return;
  // Output to other devices does not move the page. While printing is suppressed, lines sent to
  // the null device count in place of the report's own.
  if (select_code != rw.stprsc && !(rw.suppressing && select_code == SC_NULL)) return;
  ++rw.numline;
  if (zd.trace > 4) std::fprintf(stderr, "INC: numline = %d\n", rw.numline);
  if (!paging()) return;
  int limit = rw.page_length;
  if (rw.page_end_mode == 0) limit -= rw.page_trailer.lines;
  if (rw.page_end_mode != 2) limit -= rw.bottom;
  if (rw.numline > limit) {
    rw.numline = 1;
    set_error(E_PAGE_SPACE);
  }
}

// ---- sections --------------------------------------------------------------------------

// Restores the statement's position and recovery points when a section's
// run ends in any way.
// The section's BLK_REPORT entry is removed with everything newer.
struct BlockState {
  // The constructor copies the state before do_block changes any of it, and the destructor puts it
  // back, also when an exception leaves the section. Restoring rw.run tells later code whether an
  // outer section is still running.
  uint16_t *thisline, *line, *nextline;
  int32_t line_no;
  RecoveryPoint *stmt_jmp, *outer_jmp, *loop_jmp, *rep_jmp;
  NestedRun *run;
  int kind;
  BlockEntry *frame = nullptr;
  BlockState()
      : thisline(zd.thisline), line(zd.line), nextline(zd.nextline), line_no(zd.line_no), stmt_jmp(zd.stmt_jmp),
        outer_jmp(zd.outer_jmp), loop_jmp(zd.loop_jmp), rep_jmp(rw.rep_jmp), run(rw.run), kind(rw.cur_kind) {}
  ~BlockState() {
    bool ours = false;
    // The entry may already be gone, because ending the report inside the section removes the
    // report's entries. The stack is searched for it first, so that a removed entry is never
    // popped.
    for (BlockEntry *e = zd.block_stack; e && frame; e = e->link)
      if (e == frame) ours = true;
    if (ours) {
      block_pop(frame, 1);
      block_pop(frame, 0);
    }
    zd.thisline = thisline;
    zd.line = line;
    zd.line_no = line_no;
    zd.nextline = nextline;
    zd.stmt_jmp = stmt_jmp;
    zd.outer_jmp = outer_jmp;
    zd.loop_jmp = loop_jmp;
    rw.rep_jmp = rep_jmp;
    rw.run = run;
    rw.cur_kind = kind;
  }
  BlockState(const BlockState &) = delete;
  BlockState &operator=(const BlockState &) = delete;
};

void do_block(int32_t line, int32_t using_pos, int kind, int level) {
  // The block stack shows the sections now being printed. One of the same kind and level below
  // means the section led to itself, for example through a statement in its own lines, and would
  // otherwise recurse without end.
  for (BlockEntry *e = zd.block_stack; e; e = e->link)
    if (e->type == BLK_REPORT && e->u.report.w[0] == kind && e->u.report.w[1] == level) raise_error(E_REPORT_RECURSION);
  if (zd.trace > 4) std::fprintf(stderr, "do_block(stmt=%d, level=%d) -> call\n", kind, level);
  NestedRun run{0, nullptr};
  run.error_to_caller = ERRORS_TO_CALLER;
  int error = 0;
  {
    BlockState state;
    BlockEntry *frame = block_push(BLK_REPORT);
    if (!frame) raise_error(E_MEMORY);
    frame->u.report.w[0] = kind;
    frame->u.report.w[1] = level;
    frame->u.report.w[2] = zd.line_no;
    frame->u.report.line = zd.thisline;
    frame->u.report.pos = zd.line;
    state.frame = frame;
    RecoveryPoint back{"report section", 0};
    rw.rep_jmp = &back;
    rw.run = &run;
    rw.cur_kind = kind;
    uint16_t *l = at(line);
    // The USING list belongs to the section statement and prints before the section's lines, with
    // the position set to that statement for the evaluation.
    if (using_pos >= 0) {
      zd.thisline = l;
      zd.line = at(using_pos);
      out_using(dev_printer_is);
    }
    zd.nextline = next_line(l);
    int value = 0;
    // The nested loop ends in one of two ways: a statement sets run.done, or code deeper down
    // jumps to `back`. Both mean a normal end of the section, so the result and value of guarded
    // are not looked at.
    guarded(back, value, [&] { exec_nested(&run); });
    error = run.error;
  }
  if (zd.trace > 4) std::fprintf(stderr, "do_block(stmt=%d, level=%d) -> return\n", kind, level);
  // Raised only after the inner block has closed. By then BlockState has restored the position and
  // recovery points, so the error belongs to the statement that caused the section to print.
  if (error) raise_error(error);
}

// Sets the old value (and BY group) of a level from its control expression.
void store_old_value(Level &l) {
  if (l.break_expr < 0) return;
  uint16_t *own = zd.line;
  zd.line = at(l.break_expr);
  RES r;
  xpxa_ref(&r);
  zd.line = own;
  if (l.ctype == C_STRING) {
    uint32_t t = r.type & R_TYPE_MASK;
    if (t != R_STRING && t != R_RSTRING) raise_error(E_NUMBER_REQUIRED);
    if (r.v.s.len > l.old_cap) raise_error(E_BREAK_LENGTH);
    l.old_str.assign(str_chars(r), static_cast<size_t>(r.v.s.len));
    l.old_len = r.v.s.len;
    return;
  }
  uint32_t t = r.type & R_TYPE_MASK;
  if ((r.type & (R_ARRAY | R_STRUCT)) || t == R_STRING || t == R_RSTRING) raise_error(E_NUMBER_REQUIRED);
  if (l.ctype == C_INT) {
    l.old_int = res_to_int32(r);
    if (l.has_by) {
      DECNUM v, q;
      math_from_long(l.old_int, &v);
      chk_math(math_div(&v, &l.by, &q));
      l.by_group = real_to_int(&q);
    }
  } else {
    adjust_rval(&r);
    l.old_real = r.v.d;
    // The group is the quotient cut towards zero: with BY 10 the value 37.5 gives group 3. 39.9
    // stays in that group and 40 begins the next, while -5 and 5 both lie in group 0.
    if (l.has_by) {
      DECNUM q;
      chk_math(math_div(&r.v.d, &l.by, &q));
      DECNUM t0;
      math_trunc(&q, 0, &t0);
      l.by_group = real_to_int(&t0);
    }
  }
}

// True when the control value of level l changed.
bool control_changed(Level &l) {
  uint16_t *own = zd.line;
  zd.line = at(l.break_expr);
  RES r;
  xpxa_ref(&r);
  zd.line = own;
  uint32_t t = r.type & R_TYPE_MASK;
  if (l.ctype == C_STRING) {
    if (t != R_STRING && t != R_RSTRING) raise_error(E_NUMBER_REQUIRED);
    if (r.v.s.len > l.old_cap) raise_error(E_BREAK_LENGTH);
    // The lengths are compared first, so memcmp reads no more than both strings hold. Trailing
    // blanks count: a value that only gains a blank is a change.
    return r.v.s.len != l.old_len || std::memcmp(str_chars(r), l.old_str.data(), static_cast<size_t>(l.old_len)) != 0;
  }
  if ((r.type & (R_ARRAY | R_STRUCT)) || t == R_STRING || t == R_RSTRING) raise_error(E_NUMBER_REQUIRED);
  if (l.has_by) {
    DECNUM v, q, t0;
    if (l.ctype == C_INT) math_from_long(res_to_int32(r), &v);
    else {
      adjust_rval(&r);
      v = r.v.d;
    }
    chk_math(math_div(&v, &l.by, &q));
    math_trunc(&q, 0, &t0);
    return real_to_int(&t0) != l.by_group;
  }
  if (l.ctype == C_INT) return res_to_int32(r) != l.old_int;
  adjust_rval(&r);
  return math_cmp(&r.v.d, &l.old_real) != 0;
}

// Prints a header or trailer section of `level` (its WITH read now).
void print_section(const Section &s, int kind, int level) {
  // Without WITH a section asks for one line.
  int m = 1;
  int32_t using_pos;
  read_clause(s, &m, &using_pos);
  // A section longer than the usable page would not fit on a fresh page either, so it is refused
  // before a page break is made for it.
  if (m < 0 || (paging() && m > rw.eff_page_length)) raise_error(E_WITH_LINES);
  need_lines(0, m);
  do_block(s.line, using_pos, kind, level);
}

void header(int level);

void header_levels(int from) {
  for (int k = from; k < LEVELS; ++k) header(k);
}

void header(int level) {
  if (zd.trace > 4) std::fprintf(stderr, "header(lvl = %d)\n", level);
  if (level == 0) {
    // The old values of all levels are set before anything prints, so the report header and first
    // page header can already use OLDCV.
    for (int k = 1; k < LEVELS; ++k) store_old_value(rw.level[k]);
    rw.started = 1;
    if (paging() && rw.top) advance_to(rw.top);
    // The report header and the first page header print as level 1.
    rw.section_level = 1;
    // The grand totals are not reset here: clear_state zeroed them at BEGIN REPORT, and they run
    // on for the whole report.
    if (rw.level[0].header.line >= 0) print_section(rw.level[0].header, K_HEADER, 0);
    ++rw.page_number;
    ++rw.pages_printed;
    // When the report header left too little room, need_lines has already ended that page and
    // printed the page header on the next one. Printing it here as well would give it twice.
    if (rw.page_header.line >= 0 && !need_lines(0, rw.page_header.lines)) {
      int m = 1;
      int32_t using_pos;
      read_clause(rw.page_header, &m, &using_pos);
      do_block(rw.page_header.line, using_pos, K_PAGE_HEADER, 0);
    }
    rw.section_level = 0;
    header_levels(1);
    return;
  }
  Level &l = rw.level[level];
  // Runs after the trailers of the old group, which still needed the old value, totals and counts
  // that are now replaced.
  store_old_value(l);
  for (int j = 0; j < MAX_TOTAL; ++j) {
    math_zero(&l.totals[j]);
    l.counts[j] = 0;
  }
  rw.numdetail[level] = 0;
  // Also raised by the headers at the start of the report, so NUMBREAK is 1 during the first
  // group.
  ++rw.numbreak[level];
  // With SUPPRESS PRINT AT 3 the headers of levels 1 and 2 print and those from 3 on do not. Only
  // the printing is left out; the old value, totals and counters above are kept for all levels.
  if (l.header.line >= 0 && (rw.suppress_level == 0 || rw.suppress_level > level)) {
    rw.section_level = level;
    print_section(l.header, K_HEADER, level);
  }
  rw.section_level = 0;
}

void trailer(int level) {
  if (zd.trace > 4) std::fprintf(stderr, "trailer(): lvl = %d\n", level);
  Level &l = rw.level[level];
  if (l.trailer.line < 0 || !(rw.suppress_level == 0 || rw.suppress_level > level)) return;
  rw.section_level = level;
  print_section(l.trailer, K_TRAILER, level);
  rw.section_level = 0;
}

void trailers_down_to(int level) {
  for (int k = LEVELS - 1; k >= level; --k) {
    trailer(k);
    // A trailer may have ended the report or asked for its end. The remaining trailers are then
    // left to carry_out_pending.
    if (!rw.active || rw.pending_end) return;
  }
}

// ---- statements ---------------------------------------------------------------------

int check_active() {
  if (!rw.active) return E_REPORT_SCOPE;
  // Report statements work only in the environment that ran BEGIN REPORT, not in a subprogram
  // called from it.
  if (zd.env != rw.env) return E_REPORT_SCOPE;
  return 0;
}

// Inside a section: remember where to go on, mark the end pending and end
// the section.  Outside: go on after the statement that asked for it.
void end_request(int kind) {
  if (rw.run) {
    // The position is kept as an offset because the section's exit restores zd.nextline and would
    // lose it.
    rw.pending_next = zd.nextline ? offset_of(zd.nextline) : -1;
    rw.pending_end = kind;
    // Asked for in a trailer: the trailers above it have been printed.
    rw.pending_from = rw.cur_kind == K_TRAILER ? rw.section_level - 1 : LEVELS - 1;
    // When the statement runs directly under the section's own loop, setting `done` is enough.
    // From anything nested deeper a jump has to unwind to do_block first.
    if (zd.stmt_jmp == rw.run->line_point) {
      rw.run->done = 1;
      return;
    }
    long_jump(rw.rep_jmp, 0);
  }
  if (rw.pending_end) {
    if (rw.pending_next >= 0) zd.nextline = at(rw.pending_next);
    rw.pending_end = 0;
  }
}

int r_end(bool requested = true);
int r_stop(bool requested = true);

// END REPORT or STOP REPORT asked for inside a section printed by the
// statement now running: carried out now.
void carry_out_pending() {
  int kind = rw.pending_end;
  // While rw.run is set, this statement is itself part of a section, and the request waits for the
  // outer statement that printed it.
  if (!kind || rw.run) return;
  if (kind == 1) r_end(false);
  else r_stop(false);
}

int r_end(bool requested) {
  int from = LEVELS - 1;
  if (requested) {
    if (int e = check_active()) return e;
    end_request(1);
    if (rw.pending_end && rw.run) return 0;
  } else {
    if (rw.pending_next >= 0) zd.nextline = at(rw.pending_next);
    rw.pending_end = 0;
    from = rw.pending_from;
  }
  // LAST BREAK gives 10 in the sections printed by END REPORT, a value no break level can have.
  rw.last_break = 10;
  if (rw.started) {
    for (int k = from; k >= 0 && rw.active && !rw.pending_end; --k) trailer(k);
    // A STOP REPORT asked for in a trailer ends the report without the page end.
    if (rw.active && !rw.pending_end) page_trailer();
  }
  if (rw.pending_end && rw.pending_next >= 0) zd.nextline = at(rw.pending_next);
  rw.pending_end = 0;
  shutdown();
  return 0;
}

int r_stop(bool requested) {
  // Without an active report STOP REPORT does nothing, whereas END REPORT is an error.
  if (!rw.active) return 0;
  if (requested) {
    if (zd.env != rw.env) return E_REPORT_SCOPE;
    end_request(2);
    if (rw.pending_end && rw.run) return 0;
  } else {
    if (rw.pending_next >= 0) zd.nextline = at(rw.pending_next);
    rw.pending_end = 0;
  }
  if (rw.exit.line >= 0) {
    uint16_t *me = zd.thisline;
    zd.thisline = at(rw.exit.line);
    // The REPORT EXIT expression is evaluated now, at the stop, and not at BEGIN REPORT. Only when
    // it is not zero does the exit section print.
    zd.line = at(rw.exit_expr);
    RES r;
    int d = xpxa_ref(&r);
    zd.thisline = me;
    uint32_t t = r.type & R_TYPE_MASK;
    if (t == R_STRING || t == R_RSTRING) raise_error(E_NUMBER_REQUIRED);
    if (is_not_zero(&r)) {
      // The clause begins where the expression just evaluated ended, so it is filled into a copy,
      // with the closing delimiter as its opener.
      Section s = rw.exit;
      s.opener = d;
      s.clause = offset_of(zd.line);
      int m = 1;
      int32_t using_pos;
      read_clause(s, &m, &using_pos);
      if (m < 0 || (paging() && m > rw.eff_page_length)) raise_error(E_WITH_LINES);
      need_lines(0, m);
      do_block(rw.exit.line, using_pos, K_EXIT, 0);
      // The sheet is completed without running the page trailer section. Mode 2 is needed so that
      // the filling lines are not taken for an overflow.
      if (rw.started && paging()) {
        rw.page_end_mode = 2;
        finish_page();
        rw.page_end_mode = 0;
      }
    }
  }
  shutdown();
  return 0;
}

// END REPORT and STOP REPORT evaluate the report's other lines; their own
// words end where they stand.
int end_report_stmt(int) {
  uint16_t *own = zd.line;
  int e = r_end(true);
  zd.line = own;
  return e;
}

int stop_report_stmt(int) {
  uint16_t *own = zd.line;
  int e = r_stop(true);
  zd.line = own;
  return e;
}

// A break at level 2 prints the trailers 9 down to 2 and then the headers 2 up to 9. Levels below
// k keep their old values and totals. last_break is set first so that these sections can read it.
void break_at(int k) {
  rw.last_break = k;
  trailers_down_to(k);
  if (!rw.active || rw.pending_end) return;
  header_levels(k);
}

// The order of steps matters: start the report if needed, print breaks, make room on the page, add
// the totals, then print the line. Breaks and page changes come before the totals so that their
// trailers do not yet include this line. Level 0 skips the break test and the totals and only
// prints.
int detail_line_stmt(int) {
  if (int e = check_active()) return e;
  int d;
  int n = item_int(&d);
  if (n < 0 || n > 9) return E_LEVEL_RANGE;
  int m = 1;
  int32_t using_pos = -1;
  if (d == SK_RW_WITH) {
    m = item_int(&d);
    if (d != SK_RW_LINES) ZD_BAD_CODE("DETAIL LINE: WITH without LINES");
    if (m < 0 || (paging() && m > rw.eff_page_length)) return E_WITH_LINES;
    if (Operands("DETAIL LINE: bad clause").take(SK_RW_USING)) d = SK_RW_USING;
  }
  if (d == SK_RW_USING) using_pos = offset_of(zd.line);
  // The statement's own words end here or, with USING, where its list
  // ends; the report's other lines are evaluated from here on.
  uint16_t *me = zd.thisline, *own = zd.line;
  // Leaves zd.line at the end of this statement's own words whatever was evaluated meanwhile.
  // using_pos is still set when the USING list was not printed, and the list must then be skipped.
  auto done = [&] {
    zd.thisline = me;
    zd.line = own;
    if (using_pos >= 0) Operands("DETAIL LINE").skip_rest();  // the list not printed
    return 0;
  };
  // Stores the present control values as the old ones, so the first detail line does not itself
  // count as a change.
  if (!rw.started) header(0);
  if (n != 0 && rw.active && !rw.pending_end) {
    for (int k = 1; k < LEVELS; ++k) {
      Level &l = rw.level[k];
      if (l.break_expr < 0) continue;
      zd.thisline = at(l.break_line);
      bool changed = control_changed(l);
      zd.thisline = me;
      if (changed) {
        // The lowest changed level decides: its break also covers all higher levels, so the search
        // stops there.
        break_at(k);
        break;
      }
    }
  }
  zd.thisline = me;
  if (!rw.active) return done();
  bool suppressed = rw.suppress_level != 0;
  if (!suppressed && rw.detail_cond >= 0) {
    zd.thisline = at(rw.detail_cond_line);
    zd.line = at(rw.detail_cond);
    RES r;
    xpxa_ref(&r);
    zd.thisline = me;
    uint32_t t = r.type & R_TYPE_MASK;
    if (t == R_STRING || t == R_RSTRING) return E_NUMBER_REQUIRED;
    // PRINT DETAIL IF only keeps the line from printing; the totals and counters below are updated
    // all the same.
    suppressed = !is_not_zero(&r);
  }
  if (!suppressed && !rw.pending_end) need_lines(1, m);
  if (!rw.pending_end) {
    if (n != 0) {
      // Counted and summed before the line prints, so NUMDETAIL and TOTAL in its USING list
      // include this line. Entry 0 is never reset by a header and so covers the whole report.
      for (int k = 0; k < LEVELS; ++k) ++rw.numdetail[k];
      for (int k = 0; k < LEVELS; ++k) {
        Level &l = rw.level[k];
        if (l.totals_list < 0) continue;
        zd.thisline = at(l.totals_line);
        // The list begins with its count word, which is stepped over to reach the first
        // expression.
        zd.line = at(l.totals_list) + 1;
        for (int j = 0; j < l.cnt; ++j) {
          DECNUM v;
          item_real(&v, nullptr);
          chk_math(math_add(&l.totals[j], &v, &l.totals[j]));
          ++l.counts[j];
        }
        zd.thisline = me;
      }
    }
    if (using_pos >= 0 && !suppressed) {
      zd.thisline = me;
      zd.line = at(using_pos);
      out_using(dev_printer_is);
      // out_using has consumed the list, so the statement ends here, and clearing using_pos keeps
      // done() from skipping it a second time.
      own = zd.line;
      using_pos = -1;
    }
  }
  carry_out_pending();
  return done();
}

int trigger_break_stmt(int) {
  if (int e = check_active()) return e;
  int n = item_int(nullptr);
  if (n < 1 || n > 9) return E_LEVEL_RANGE;
  // The first trigger only starts the report: there is no earlier group whose trailers could be
  // printed.
  if (!rw.started) header(0);
  else break_at(n);
  carry_out_pending();
  return 0;
}

int trigger_page_stmt(int) {
  if (int e = check_active()) return e;
  if (!rw.started) {
    header(0);
  } else {
    rw.detail_page_break = 0;
    page_trailer();
    page_header();
  }
  carry_out_pending();
  return 0;
}

int numpage_stmt(int) {
  if (int e = check_active()) return e;
  // Renumbers the current page; page_header counts on from this value.
  rw.page_number = item_int(nullptr);
  return 0;
}

// The statements of a section's start, met while a section runs, end it.
int section_end_stmt(int) {
  // Without a running section the program has run into the description itself, which is an error.
  if (!rw.active || !rw.run) return E_REPORT_DESCRIPTION_EXECUTED;
  if (zd.stmt_jmp == rw.run->line_point) {
    // The loop goes on reading after this statement returns, so its words must be consumed. The
    // jump below leaves the statement and needs no such step.
    Operands("").skip_rest();  // the next section's words, read by BEGIN REPORT
    rw.run->done = 1;
    return 0;
  }
  long_jump(rw.rep_jmp, 0);
}

// REPORT HEADER reached in normal flow: go on after END REPORT DESCRIPTION.
int report_header_stmt(int) {
  if (rw.active && rw.run) return E_REPORT_DESCRIPTION_EXECUTED;
  uint16_t *end = find_block_end(TK_END_REPORT_DESCRIPTION, 0, 0, 0);
  if (!end) return E_NO_END_REPORT_DESCRIPTION;
  zd.nextline = next_line(end);
  return 0;
}

// ---- BEGIN REPORT ----------------------------------------------------------------

void def_break() {
  int d;
  int n = item_int(&d);
  if (n == 0) return;
  if (n < 1 || n > 9) raise_error(E_LEVEL_RANGE);
  Level &l = rw.level[n];
  if (l.break_expr >= 0) raise_error(E_REPORT_SECTION_DUPLICATE);
  if (d != SK_RW_WHEN) ZD_BAD_CODE("BREAK: no WHEN");
  l.break_line = offset_of(zd.thisline);
  l.break_expr = offset_of(zd.line);
  RES r{};
  int saved_errn = zd.ERRN;
  bool forgiven = false;
  {
    // A recovery point of its own lets a substring error in this trial evaluation be caught here,
    // since only the type is wanted. Other errors are passed on to the walk's recovery point.
    RecoveryPoint local{"BREAK type", 0};
    RecoveryPoint *saved = zd.stmt_jmp;
    zd.stmt_jmp = &local;
    int err = 0;
    if (guarded(local, err, [&] { d = xpxa_ref(&r); })) {
      zd.stmt_jmp = saved;
      if (err != E_SUBSTRING) long_jump(zd.stmt_jmp, err);
      // The forgiven error must leave no trace: the pending flag and ERRN are put back as they
      // were before the trial.
      zd.intr.error.pending = 0;
      zd.ERRN = saved_errn;
      forgiven = true;
    }
    zd.stmt_jmp = saved;
  }
  uint32_t t = r.type & R_TYPE_MASK;
  if (forgiven || (!(r.type & R_POINTER) && (t == R_STRING || t == R_RSTRING))) {
    l.ctype = C_STRING;
    // A string with a maximum of 40 gets room for 40 characters. Without a known maximum, or after
    // a forgiven error, the room is STRING_DEFAULT.
    l.old_cap = forgiven || r.v.s.maxlen <= 0 ? STRING_DEFAULT : r.v.s.maxlen;
    l.old_str.assign(static_cast<size_t>(l.old_cap), ' ');
    l.old_str.reserve(static_cast<size_t>(l.old_cap));
    l.old_len = l.old_cap;
  } else if (t == R_INTEGER || t == R_DINTEGER) {
    l.ctype = C_INT;
    l.old_int = 0;
  } else {
    l.ctype = C_REAL;
    math_zero(&l.old_real);
  }
  // The evaluation broke off inside the expression, so zd.line does not stand behind it and the
  // rest of the clause cannot be read.
  if (forgiven) return;
  if (d != SK_RW_CHANGES) ZD_BAD_CODE("BREAK: no CHANGES");
  if (Operands("BREAK: bad clause").take(SK_RW_BY)) {
    if (l.ctype == C_STRING) ZD_FAIL("def_break: BY for a string control");
    DECNUM by;
    item_real(&by, nullptr);
    // The BY value is a divisor at each comparison, so zero is refused here.
    if (math_sign(&by) == 0) raise_error(E_REPORT_VALUE);
    l.by = by;
    l.has_by = true;
  }
}

void totals_on(int level) {
  Level &l = rw.level[level];
  // The list is read where a detail line adds it up: here only its count.
  int n = Operands("TOTALS ON: no count").peek();
  if (n > MAX_TOTAL) raise_error(E_INCOMPATIBLE_FILE);
  l.cnt = n;
  l.totals_line = offset_of(zd.thisline);
  l.totals_list = offset_of(zd.line);
}

// `columns` is the number of blank columns, one less than the LEFT MARGIN value: a margin of 5
// passes 4 and needs a device wider than 4. A width of -1 is not checked. For a device other than
// the screen the margin is also set here, and shutdown sets it back to 0.
int check_margin(int32_t columns) {
  if (rw.stprsc == SC_CRT) {
    if (crt_width != -1 && crt_width <= columns) return E_LEFT_MARGIN;
    return 0;
  }
  pstatus_row *row = pstatus_find(rw.stprsc);
  if (row && row->width != -1 && row->width <= columns) return E_LEFT_MARGIN;
  if (row) row->margin = columns;
  return 0;
}

// Reads the description from `start` (the REPORT HEADER line) on.
void walk(uint16_t *start) {
  // The section that a TOTALS ON line would belong to: 0 for the report header, 1 to 9 for a
  // HEADER, 10 for a switched-off HEADER 0, and -1 where no totals may stand.
  int cur = 0;
  bool seen_len = false, seen_margin = false, seen_pause = false, seen_supfor = false, seen_supat = false;
  const uint16_t *end = zd.code + zd.cur_segment->codesz;
  for (uint16_t *l = start; l < end; l = next_line(l)) {
    zd.thisline = l;
    zd.line_no = line_number(l);
    int token = line_stmt_token(l);
    zd.line = operands(l);
    free_temp();
    switch (token) {
      case TK_REPORT_HEADER:
      case TK_PAGE_HEADER:
      case TK_PAGE_TRAILER: {
        Section *s = token == TK_REPORT_HEADER ? &rw.level[0].header
                     : token == TK_PAGE_HEADER ? &rw.page_header : &rw.page_trailer;
        if (s->line >= 0) raise_error(E_REPORT_SECTION_DUPLICATE);
        s->line = offset_of(l);
        record_clause(s, false, 0);
        int m = 1;
        int32_t using_pos;
        read_clause(*s, &m, &using_pos);
        if (m < 0) raise_error(E_WITH_LINES);
        // Kept for the page arithmetic. The clause is evaluated again when the section prints, but
        // the space reserved for the page trailer stays what it was here.
        s->lines = m;
        cur = token == TK_REPORT_HEADER ? 0 : -1;
        break;
      }
      case TK_REPORT_TRAILER: {
        Section *s = &rw.level[0].trailer;
        if (s->line >= 0) raise_error(E_REPORT_SECTION_DUPLICATE);
        s->line = offset_of(l);
        record_clause(s, false, 0);
        cur = -1;
        break;
      }
      case TK_HEADER:
      case TK_TRAILER: {
        int d;
        int n = item_int(&d);
        // Level 0 switches the section off. Its lines are not recorded, and a TOTALS ON after
        // HEADER 0 is ignored instead of being an error.
        if (n == 0) {
          cur = token == TK_HEADER ? 10 : -1;
          break;
        }
        if (n < 1 || n > 9) raise_error(E_LEVEL_RANGE);
        Section *s = token == TK_HEADER ? &rw.level[n].header : &rw.level[n].trailer;
        if (s->line >= 0) raise_error(E_REPORT_SECTION_DUPLICATE);
        s->line = offset_of(l);
        record_clause(s, true, d);
        cur = token == TK_HEADER ? n : -1;
        break;
      }
      case TK_REPORT_EXIT:
        if (rw.exit.line >= 0) raise_error(E_REPORT_SECTION_DUPLICATE);
        rw.exit.line = offset_of(l);
        rw.exit_expr = offset_of(zd.line);
        cur = -1;
        break;
      case TK_BREAK: def_break(); break;
      case TK_TOTALS_ON:
        if (cur == 10) break;
        if (cur < 1 || cur > 9) raise_error(E_TOTALS_POSITION);
        totals_on(cur);
        break;
      case TK_GRAND_TOTALS_ON:
        if (cur != 0) raise_error(E_TOTALS_POSITION);
        totals_on(0);
        break;
      case TK_PAGE_LENGTH: {
        if (seen_len) raise_error(E_REPORT_SECTION_DUPLICATE);
        int d;
        int n = item_int(&d);
        int top = 2, bottom = 2, ff = 0;
        if (d == SK_COMMA) {
          top = item_int(&d);
          if (d == SK_COMMA) bottom = item_int(&d);
        }
        if (d == SK_SEMI) ff = item_int(&d);
        if (n < 0) raise_error(E_REPORT_VALUE);
        if (top < 0 || bottom < 0) raise_error(E_PAGE_LENGTH_BLANKS);
        if (n != 0 && n < top + bottom) raise_error(E_PAGE_LENGTH_BLANKS);
        rw.page_length = n;
        rw.top = n ? top : 0;
        rw.bottom = n ? bottom : 0;
        rw.form_feed = ff;
        // A PAGE LENGTH of 0 does not count as the one allowed statement, so another may still
        // follow. PAUSE AFTER and the two SUPPRESS PRINT statements treat 0 the same way.
        seen_len = n != 0;
        break;
      }
      case TK_LEFT_MARGIN: {
        if (seen_margin) raise_error(E_REPORT_SECTION_DUPLICATE);
        int n = item_int(nullptr);
        if (n < 1 || n > 132) raise_error(E_LEFT_MARGIN);
        if (int e = check_margin(n - 1)) raise_error(e);
        rw.left_margin = n;
        seen_margin = true;
        break;
      }
      case TK_PAUSE_AFTER:
      case TK_SUPPRESS_PRINT_FOR: {
        bool &seen = token == TK_PAUSE_AFTER ? seen_pause : seen_supfor;
        if (seen) raise_error(E_REPORT_SECTION_DUPLICATE);
        int n = item_int(nullptr);
        if (n < 0) raise_error(E_REPORT_VALUE);
        seen = n != 0;
        if (token == TK_PAUSE_AFTER) {
          rw.pause_after = n;
        } else {
          rw.suppress_pages = n;
          // Takes effect during BEGIN REPORT, so the first page is already suppressed.
          if (n) suppress(true);
        }
        break;
      }
      case TK_SUPPRESS_PRINT_AT: {
        if (seen_supat) raise_error(E_REPORT_SECTION_DUPLICATE);
        int n = item_int(nullptr);
        if (n < 0 || n > 9) raise_error(E_LEVEL_RANGE);
        rw.suppress_level = n;
        seen_supat = n != 0;
        break;
      }
      case TK_PRINT_DETAIL_IF:
        if (rw.detail_cond >= 0) raise_error(E_REPORT_SECTION_DUPLICATE);
        rw.detail_cond_line = offset_of(l);
        rw.detail_cond = offset_of(zd.line);
        break;
      case TK_DETAIL_LINE: raise_error(E_DETAIL_LINE_IN_DESCRIPTION);
      case TK_END_REPORT_DESCRIPTION: {
        if (rw.page_length == -1) {
          rw.page_length = 66;
          rw.top = 2;
          rw.bottom = 2;
        }
        if (rw.page_length != 0) {
          // Worked out only here because PAGE LENGTH and PAGE TRAILER may come in either order.
          // The defaults without a page trailer give 66 - 2 - 2 = 62 lines; fewer than 3 is an
          // error.
          rw.eff_page_length = rw.page_length - rw.top - rw.bottom - rw.page_trailer.lines;
          if (rw.eff_page_length < 3) raise_error(E_PAGE_TOO_SHORT);
        } else {
          rw.eff_page_length = 0;
        }
        if (zd.trace > 4) {
          std::fprintf(stderr, "page = %d, top = %d, botm = %d\n", rw.page_length, rw.top, rw.bottom);
          std::fprintf(stderr, "eff_pg = %d, hd_lines = %d, tr_lines = %d\n", rw.eff_page_length,
                       rw.page_header.lines, rw.page_trailer.lines);
        }
        return;
      }
      default: break;
    }
  }
  raise_error(E_NO_END_REPORT_DESCRIPTION);
}

void clear_state() {
  rw = Report{};
  for (int k = 0; k < LEVELS; ++k) {
    rw.numdetail[k] = 0;
    rw.numbreak[k] = 0;
    for (int j = 0; j < MAX_TOTAL; ++j) {
      math_zero(&rw.level[k].totals[j]);
      rw.level[k].counts[j] = 0;
    }
  }
}

// Checks the reference, resets the state and walks the description under a recovery point of its
// own. Nothing prints yet. An error in the walk comes back here, so that a half-read report is
// shut down before the statement returns the error.
int begin_report_stmt(int) {
  uint16_t id = Operands("BEGIN REPORT: no line reference").word();
  if (!is_symtab_id(id)) ZD_BAD_CODE("BEGIN REPORT: no line reference");
  uint16_t *e = sym_entry(id);
  if (e[0] == SYM_UNRESOLVED) return E_LINE_NOT_FOUND;
  uint16_t *start = zd.code + e[0];
  if (line_stmt_token(start) != TK_REPORT_HEADER) return E_BEGIN_REPORT_HEADER;
  if (rw.active) return E_REPORT_ACTIVE;
  uint16_t *thisline = zd.thisline, *line = zd.line, *nextline = zd.nextline;
  int32_t line_no = zd.line_no;
  clear_state();
  rw.env = zd.env;
  // Must be set before the walk, since offsets are taken relative to this segment's code.
  rw.segment = zd.cur_segment;
  rw.stprsc = dev_printer_is;
  // Set before the walk because shutdown does nothing for an inactive report, and a failed walk
  // may already have changed the printer or its margin.
  rw.active = 1;
  RecoveryPoint local{"BEGIN REPORT", 0};
  RecoveryPoint *saved = zd.stmt_jmp;
  zd.stmt_jmp = &local;
  int err = 0;
  bool failed = guarded(local, err, [&] { walk(start); });
  zd.stmt_jmp = saved;
  zd.thisline = thisline;
  zd.line = line;
  zd.nextline = nextline;
  // An error of the walk carries the number of the description line.
  if (!failed) zd.line_no = line_no;
  if (failed) {
    shutdown();
    return err ? err : E_INCOMPATIBLE_FILE;
  }
  return 0;
}

// Setting statements met in normal flow do nothing.
int setting_stmt(int) {
  Operands("").skip_rest();  // read by BEGIN REPORT from the description
  return 0;
}

// ---- functions --------------------------------------------------------------------------

void int_res(RES *res, int32_t v) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = v;
}

void real_res(RES *res, const DECNUM &d) {
  res->type = R_REAL;
  res->id = 0;
  res->v.d = d;
}

int fn_last_break(int, RES *res) {
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  int_res(res, rw.last_break);
  return 0;
}

int fn_numpage(int, RES *res) {
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  int_res(res, rw.page_number);
  return 0;
}

int fn_numline(int, RES *res) {
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  int_res(res, rw.numline);
  return 0;
}

int fn_numbreak(int, RES *res) {
  int32_t l = get_int();
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  if (l < 1 || l > 9) raise_error(E_LEVEL_RANGE);
  int_res(res, rw.numbreak[l]);
  return 0;
}

int fn_numdetail(int, RES *res) {
  int32_t l = get_int();
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  // Level 0 is allowed here, unlike in NUMBREAK, and gives the count for the whole report.
  if (l < 0 || l > 9) raise_error(E_LEVEL_RANGE);
  int_res(res, rw.numdetail[l]);
  return 0;
}

Level &oldcv_level(bool want_string) {
  int32_t l = get_int();
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  if (l < 1 || l > 9) raise_error(E_LEVEL_RANGE);
  Level &lv = rw.level[l];
  if (lv.break_expr < 0) raise_error(E_OLDCV_LEVEL);
  // OLDCVS accepts only string controls and OLDCV only numeric ones, so each caller reads the
  // field that def_break chose.
  if ((lv.ctype == C_STRING) != want_string) raise_error(E_OLDCV_TYPE);
  return lv;
}

int fn_oldcv(int, RES *res) {
  Level &l = oldcv_level(false);
  if (l.ctype == C_INT) int_res(res, l.old_int);
  else real_res(res, l.old_real);
  return 0;
}

int fn_oldcvs(int, RES *res) {
  Level &l = oldcv_level(true);
  string_result(res, l.old_str.data(), l.old_len);
  return 0;
}

// TOTAL(l, j) and AVG(l, j): sum j of level l, or its average.
int fn_total_avg(int token, RES *res) {
  // Evaluation reads its item in place (eval.h).
  int n = *zd.line++;
  if (n != 2) {
    for (int i = 0; i < n; ++i) ++zd.line;
    raise_error(E_PARAM_COUNT);
  }
  int32_t l = get_int();
  int32_t j = get_int();
  if (!rw.active) raise_error(E_REPORT_SCOPE);
  if (l < 0 || l > 9) raise_error(E_LEVEL_RANGE);
  Level &lv = rw.level[l];
  if (lv.totals_list < 0) raise_error(E_TOTALS_NOT_ACTIVE);
  if (j < 1 || j > lv.cnt) raise_error(E_SEQUENCE_RANGE);
  DECNUM v = lv.totals[j - 1];
  if (token == SK_AVG) {
    // Before the first detail line of a group the average is 0 rather than a division by zero.
    // Otherwise a sum of 30 over 4 lines gives 7.5.
    if (lv.counts[j - 1] == 0) {
      math_zero(&v);
    } else {
      DECNUM c;
      math_from_long(lv.counts[j - 1], &c);
      chk_math(math_div(&lv.totals[j - 1], &c, &v));
    }
  }
  real_res(res, v);
  return 0;
}

// For a page of 66 lines with a bottom of 2, a page trailer of 3 and numline 40, value 4 is 26
// (lines to the end of the page) and value 5 is 21 (lines before the trailer). Without paging both
// are 0.
int rwinfo_value(int n) {
  switch (n) {
    case 0: return 0;
    case 1: return rw.page_length;
    case 2: return paging() ? rw.eff_page_length : 0;
    case 3: return rw.numline;
    case 4: return paging() ? rw.page_length - rw.numline : 0;
    case 5: return paging() ? rw.page_length - rw.numline - rw.bottom - rw.page_trailer.lines : 0;
    case 6: return rw.detail_page_break;
    case 7: return rw.page_number;
    case 8: return rw.suppressing ? rw.suppress_pages : 0;
    case 9: return rw.pages_printed;
    case 10: return rw.last_break;
    case 11: return rw.left_margin ? rw.left_margin : 1;
    case 12: return rw.section_level;
    default: return 0;
  }
}

int fn_rwinfo(int, RES *res) {
  int32_t n = get_int();
  if (n < 0 || n > 12) raise_error(E_REPORT_VALUE);
  // -1 tells the program that no report is active; the other report functions raise an error in
  // that case.
  int_res(res, rw.active ? rwinfo_value(n) : -1);
  return 0;
}

// ---- rwutil and the line user ----------------------------------------------------

int rwutil(int op) {
  if (!rw.active) return 0;
  switch (op) {
    case 1:
      if (zd.env == rw.env) {
        if (zd.trace > 4) std::fprintf(stderr, "rwutil() - terminating report writer\n");
        // Only the return of the environment that began the report ends it; returns from deeper
        // calls leave it running.
        shutdown(false);
      }
      return 0;
    case 2: return E_PRINTER_IS_IN_REPORT;
    case -1: shutdown(); return 0;
    default: return 0;
  }
}

bool covers(int32_t off, const uint16_t *line, ProgramSegment *seg) {
  if (off < 0) return false;
  const uint16_t *p = seg->code + off;
  // The end is exclusive: an offset at the first word of the next line is not covered.
  return p >= line && p < line + line_words(line);
}

int report_busy(ProgramSegment *seg, const uint16_t *line) {
  if (!rw.active || seg != rw.segment) return 0;
  const int32_t lines[] = {rw.detail_cond_line, rw.page_header.line, rw.page_trailer.line, rw.exit.line};
  for (int32_t off : lines)
    if (covers(off, line, seg)) return 1;
  for (const Level &l : rw.level)
    if (covers(l.header.line, line, seg) || covers(l.trailer.line, line, seg) || covers(l.break_line, line, seg) ||
        covers(l.totals_line, line, seg))
      return 1;
  return 0;
}

// Moves one offset for an edit at `offset` that adds `delta` words, or removes them when negative.
// Removing 10 words at 100 turns 105 into 100 and 120 into 110; inserting 10 at 100 turns 100 into
// 110 and leaves 99. -1 stays -1.
void fix_offset(int32_t *off, int32_t offset, int32_t delta) {
  if (*off < 0) return;
  if (delta < 0 && *off >= offset && *off < offset - delta) *off = offset;
  else if (*off > offset || (delta > 0 && *off == offset)) *off += delta;
}

void report_fix(ProgramSegment *seg, const uint16_t *, int32_t, int32_t offset, int32_t delta) {
  if (!rw.active || seg != rw.segment) return;
  int32_t *offs[] = {&rw.detail_cond_line, &rw.detail_cond, &rw.page_header.line, &rw.page_header.clause,
                     &rw.page_trailer.line, &rw.page_trailer.clause, &rw.exit.line, &rw.exit.clause,
                     &rw.exit_expr, &rw.pending_next};
  for (int32_t *p : offs) fix_offset(p, offset, delta);
  for (Level &l : rw.level) {
    int32_t *lo[] = {&l.break_line, &l.break_expr, &l.header.line, &l.header.clause, &l.trailer.line,
                     &l.trailer.clause, &l.totals_line, &l.totals_list};
    for (int32_t *p : lo) fix_offset(p, offset, delta);
  }
}

const LineUser report_user = {report_busy, report_fix, nullptr};

const KwExecBind statement_ops[] = {
    {TK_REPORT_HEADER, report_header_stmt},
    {TK_REPORT_TRAILER, section_end_stmt},
    {TK_PAGE_HEADER, section_end_stmt},
    {TK_PAGE_TRAILER, section_end_stmt},
    {TK_HEADER, section_end_stmt},
    {TK_TRAILER, section_end_stmt},
    {TK_REPORT_EXIT, section_end_stmt},
    {TK_END_REPORT_DESCRIPTION, section_end_stmt},
    {TK_DETAIL_LINE, detail_line_stmt},
    {TK_TRIGGER_BREAK, trigger_break_stmt},
    {TK_TRIGGER_PAGE_BREAK, trigger_page_stmt},
    {TK_NUMPAGE_EQ, numpage_stmt},
    {TK_END_REPORT, end_report_stmt},
    {TK_STOP_REPORT, stop_report_stmt},
    {TK_BEGIN_REPORT, begin_report_stmt},
    {TK_SUPPRESS_PRINT_AT, setting_stmt},
    {TK_PRINT_DETAIL_IF, setting_stmt},
    {TK_LEFT_MARGIN, setting_stmt},
    {TK_GRAND_TOTALS_ON, setting_stmt},
    {TK_TOTALS_ON, setting_stmt},
    {TK_PAGE_LENGTH, setting_stmt},
    {TK_BREAK, setting_stmt},
    {TK_PAUSE_AFTER, setting_stmt},
    {TK_SUPPRESS_PRINT_FOR, setting_stmt},
};

const SkwExecBind function_ops[] = {
    {SK_LAST_BREAK, fn_last_break}, {SK_NUMPAGE, fn_numpage},   {SK_NUMLINE, fn_numline},
    {SK_NUMBREAK, fn_numbreak},     {SK_NUMDETAIL, fn_numdetail}, {SK_OLDCVS, fn_oldcvs},
    {SK_OLDCV, fn_oldcv},           {SK_TOTAL, fn_total_avg},   {SK_AVG, fn_total_avg},
    {SK_RWINFO, fn_rwinfo},
};

}  // namespace

void install_report(AreaInstaller &a) {
  a.statements(statement_ops);
  a.operations(function_ops);
  a.routine(ZR_RWUTIL, rwutil);
  // Without this hook rw.numline would never advance, and the page breaks depend on it.
  out_env.line_ended = line_ended_hook;
  add_line_user(&report_user);
}

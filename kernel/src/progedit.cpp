// Program editing, listing and run commands (progedit.h).
#include "kernel/src/progedit.h"
#include "kernel/src/area.h"
#include "kernel/src/progstore.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "kernel/src/calls.h"
#include "kernel/src/control.h"
#include "kernel/src/errors.h"
#include "kernel/src/eval.h"
#include "kernel/src/exec.h"
#include "kernel/src/heap.h"
#include "kernel/src/idle.h"
#include "kernel/src/hooks.h"
#include "base/keywords.h"
#include "kernel/src/operands.h"
#include "kernel/src/segment.h"
#include "kernel/src/symbols.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"
#include "math/src/mathlayer.h"
#include "outhnd/outfe.h"
#include "kernel/src/lineentry.h"
#include "parser/src/lister.h"
#include "platform/linesvc.h"

namespace {

// Carries out the commands that list, renumber, delete and dump the stored program, and those that
// start or continue it. The program is a chain of segments from zd.root_segment, each a packed run
// of lines in one buffer, and other code holds raw pointers into those buffers. An edit therefore
// asks the registered line users whether a line is busy, moves the code, has the users adjust
// their pointers and then resolves the line references again. RUN, CONT and HOP end in a long jump
// into the run loop, with hop_line passing HOP's stop line to the check made while running.
constexpr int MAX_LINE_USERS = 8;
// Holds the pointers as given, not copies, so a registered LineUser has to outlive its use here.
// The first line_user_count places are filled.
const LineUser *line_users[MAX_LINE_USERS];
int line_user_count = 0;

// The HOP stop line (0: none).
int hop_line = 0;

const uint16_t *seg_end(const ProgramSegment *s) { return s->code + s->codesz; }

// The next line of the program after `*line`, across segments.
bool advance(ProgramSegment **seg, uint16_t **line) {
  *line = next_line(*line);
  // A loop rather than a single test, so that segments without code are passed over. At the end of
  // the program *seg is null and *line must not be used.
  while (*line >= seg_end(*seg)) {
    *seg = (*seg)->link;
    if (!*seg) return false;
    *line = (*seg)->code;
  }
  return true;
}

// The first line of the program numbered `number` or higher.
bool line_at_or_after(int number, ProgramSegment **seg, uint16_t **line) {
  // Takes the first match in chain order, which is the lowest such number as long as numbers
  // ascend through the program. On false the outputs are left as they were.
  for (ProgramSegment *s = zd.root_segment; s; s = s->link)
    for (uint16_t *l = s->code; l && l < seg_end(s); l = next_line(l))
      if (line_number(l) >= number) {
        *seg = s;
        *line = l;
        return true;
      }
  return false;
}

// The last line of the program.
bool last_line(ProgramSegment **seg, uint16_t **line) {
  bool any = false;
  for (ProgramSegment *s = zd.root_segment; s; s = s->link)
    for (uint16_t *l = s->code; l && l < seg_end(s); l = next_line(l)) {
      *seg = s;
      *line = l;
      any = true;
    }
  return any;
}

// The statement's words end here (a trailing comment follows, or nothing).
bool at_statement_end() {
  Operands in("operands");
  return !in.more() || in.at(SK_EOL);
}

}  // namespace

int res_int(const RES &r, int32_t *out) {
  uint32_t t = r.type & R_TYPE_MASK;
  DECNUM d;
  if (r.type & R_POINTER) {
    if (t == R_INTEGER || t == R_DINTEGER) {
      *out = static_cast<int32_t>(zd.memory[r.v.i]);
      return 0;
    }
    // Copied out with memcpy because the heap is an array of 32-bit words, not of DECNUM objects.
    std::memcpy(&d, &zd.memory[r.v.i], sizeof d);
  } else if (t == R_INTEGER || t == R_DINTEGER) {
    *out = r.v.i;
    return 0;
  } else if (t == R_REAL || t == R_SHORT) {
    d = r.v.d;
  } else {
    return E_NUMBER_REQUIRED;
  }
  // A number that does not convert to a long gives E_BAD_VALUE; operands that are not numbers have
  // already left with E_NUMBER_REQUIRED.
  return math_to_long(&d, out) ? E_BAD_VALUE : 0;
}

namespace {

// The line number of a line-reference symbol of the current segment; for a
// label, the line it names (0 when unresolved).  *seg/*line receive the
// label's line.
int lref_number(uint16_t id, ProgramSegment **seg = nullptr, uint16_t **line = nullptr) {
  const uint16_t *e = sym_entry(id);
  uint16_t sub = e[1] & INFO_LREF_MASK;
  // A reference by number returns the stored number without checking that such a line exists, and
  // leaves *seg and *line alone. Callers that need the line have to look it up.
  if (sub == INFO_LLINE) return e[2];
  if (sub != INFO_LLABEL) ZD_BAD_CODE("line reference expected");
  ProgramSegment *s;
  uint16_t *l;
  // The label's name starts at the entry's third word, hence the length less 2.
  if (!find_label(e + 2, sym_entry_words(e[1]) - 2, &s, &l)) return 0;
  if (seg) *seg = s;
  if (line) *line = l;
  return line_number(l);
}

// The line of exactly that number in `seg`, or null.
uint16_t *exact_line(ProgramSegment *seg, int number) {
  if (!seg) return nullptr;
  for (uint16_t *l = seg->code; l && l < seg_end(seg); l = next_line(l))
    if (line_number(l) == number) return l;
  return nullptr;
}

// A line-reference operand that must name a line of the current segment.
uint16_t *lref_in_current(uint16_t id) {
  const uint16_t *e = sym_entry(id);
  if ((e[1] & INFO_LREF_MASK) == INFO_LLABEL) {
    ProgramSegment *s = nullptr;
    uint16_t *l = nullptr;
    // A label is searched through the whole program, so one found in another segment has to be
    // turned down here.
    if (!lref_number(id, &s, &l) || s != zd.cur_segment) return nullptr;
    return l;
  }
  return exact_line(zd.cur_segment, e[2]);
}

int out_line(const char *text) { return sysprt_line(text); }

// ---- The control-flow code's saved positions ---------------------------------------

// The GOSUB and CALL lines, their return lines, loop heads and ends.
bool points_into(const uint16_t *p, const uint16_t *line) { return p && p >= line && p < line + line_words(line); }

// Each kind of block keeps its positions in different members of the union, so the type decides
// which ones are compared. A position anywhere within the line counts, since some point into the
// middle of a statement.
bool block_busy(const BlockEntry *stack, const uint16_t *line) {
  for (const BlockEntry *e = stack; e; e = e->link) {
    switch (e->type) {
      case BLK_GOSUB:
        if (points_into(e->u.gosub.ret, line) || points_into(e->u.gosub.line, line) ||
            points_into(e->u.gosub.thisline, line))
          return true;
        break;
      case BLK_FOR:
        if (points_into(e->u.loop.line, line)) return true;
        break;
      case BLK_REPORT:
        if (points_into(e->u.report.line, line) || points_into(e->u.report.pos, line)) return true;
        break;
      default:
        if (points_into(e->u.blk.line, line) || points_into(e->u.blk.end, line)) return true;
        break;
    }
  }
  return false;
}

int control_busy(ProgramSegment *seg, const uint16_t *line) {
  // The current segment's open blocks hang on zd.block_stack; those of suspended callers hang on
  // their CALL_ENV, walked below. A recursive segment can appear several times in that chain.
  if (seg == zd.cur_segment && block_busy(zd.block_stack, line)) return 1;
  for (const CALL_ENV *e = zd.env; e; e = e->parent) {
    if (e->segment != seg) continue;
    if (block_busy(e->block_stack, line)) return 1;
    if (points_into(e->nextline, line) || points_into(e->thisline, line) || points_into(e->line, line))
      return 1;
  }
  return 0;
}

void control_fix(ProgramSegment *seg, const uint16_t *old_code, int32_t old_size, int32_t offset, int32_t delta) {
  fix_call_ptrs(seg, old_code, old_size, offset, delta);
}

int number_at(const ProgramSegment *s, const uint16_t *p) {
  // Returns 0, which no listed line uses, for a null pointer or one outside the code. Otherwise p
  // may point anywhere within the line.
  if (!s || !p || p >= s->code + s->codesz) return 0;
  for (const uint16_t *l = s->code; l < s->code + s->codesz; l = next_line(l))
    if (p >= l && p < next_line(l)) return line_number(l);
  return 0;
}

const char *seg_title(const ProgramSegment *s);

void dump_blocks(int level, const BlockEntry *stack, ProgramSegment *seg, int (*out)(const char *)) {
  char buf[160];
  for (const BlockEntry *e = stack; e; e = e->link) {
    int start = 0, end = 0;
    char detail[64] = "";
    switch (e->type) {
      case BLK_GOSUB:
        start = number_at(seg, e->u.gosub.thisline);
        end = number_at(seg, e->u.gosub.ret);
        break;
      case BLK_FOR: {
        start = number_at(seg, e->u.loop.line);
        char name[40] = "";
        // The loop variable's offset is checked against the symbol table before its name is read;
        // if it does not fit, the name stays blank.
        if (is_symtab_id(e->u.loop.id) && seg && symtab_offset(e->u.loop.id) + 2 <= seg->symsz)
          sym_name(seg->symtab + symtab_offset(e->u.loop.id), name, sizeof name);
        std::snprintf(detail, sizeof detail, " %s", name);
        break;
      }
      case BLK_REPORT:
        start = number_at(seg, e->u.report.line);
        break;
      default:
        start = number_at(seg, e->u.blk.line);
        end = number_at(seg, e->u.blk.end);
        break;
    }
    std::snprintf(buf, sizeof buf, "%3d %-20s %-8s %5d %5d%s", level, seg_title(seg), block_type_name(e->type),
                  start, end, detail);
    // A nonzero result from the output routine ends the dump of this level.
    if (out(buf)) return;
  }
}

// Level 0 is the current segment, and each CALL_ENV outward adds one. A limit of 1 shows levels 0
// and 1, a limit of 0 only the current one, and a negative limit shows them all.
void control_dump_stack(int levels, int (*out)(const char *)) {
  int level = 0;
  dump_blocks(level, zd.block_stack, zd.cur_segment, out);
  for (const CALL_ENV *e = zd.env; e && (levels < 0 || level < levels); e = e->parent)
    dump_blocks(++level, e->block_stack, e->segment, out);
}

const LineUser control_user = {control_busy, control_fix, control_dump_stack};

// ---- Renumbering -------------------------------------------------------------------

bool is_line_ref(uint16_t info) { return (info & INFO_LREF_MASK) == INFO_LLINE; }

// Calls f for the entries of a segment's symbol table in order. The length is read before the call
// and a damaged one ends the walk quietly. There is no early exit, so a caller that is done has to
// ignore the remaining calls.
template <class F>
void for_entries(ProgramSegment *s, F &&f) {
  for (int32_t o = 0; o + 1 < s->symsz;) {
    uint16_t *e = s->symtab + o;
    int len = sym_entry_words(e[1]);
    if (len < 2 || o + len > s->symsz) break;
    f(e);
    o += len;
  }
}

// ---- INDENT -----------------------------------------------------------------------------

int indent_stmt(int) {
  Operands in("INDENT: bad operands");
  // The first word is the number of operands. All of them are read, but only the first two count.
  int n = in.word();
  int32_t v[2] = {0, 0};
  for (int i = 0; i < n; ++i) {
    uint16_t w = in.word();
    if (i < 2) v[i] = w;
  }
  int start = v[0], step = v[1];
  if (start < 0 || start > 20 || step < 0 || step > 5) return E_BAD_VALUE;
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) {
    // Nesting starts afresh in each segment, so one unbalanced block does not shift the following
    // subprograms.
    int level = 0;
    for (uint16_t *l = s->code; l < seg_end(s); l = next_line(l)) {
      uint16_t tok = line_stmt_token(l);
      const KeywordRow *row = pkeywd_lookup(tok);
      if (!row) return E_UNKNOWN_KEYWORD;
      // Closing is applied before the column is computed and opening after it, so a statement that
      // does both lines up with its block's head. With start 5 and step 2, a block's head is at 5,
      // its body at 7 and its end at 5 again.
      if ((row->flags & KF_CLOSES) && level > 0) --level;
      int col = start + level * step;
      if (col > 80) col = 80;
      // The column is the high byte of the second word; the low byte is kept. The cap at 80 above
      // makes it fit.
      if (tok != TK_BANG) l[1] = uint16_t((l[1] & 0xFF) | (col << 8));
      if (row->flags & KF_OPENS) {
        // A DEF FN that heads a segment of its own has a body to indent. Anywhere else it is a
        // complete one-line definition and opens nothing.
        bool one_line_fn = tok == TK_DEF_FN && !(l == s->code && s != zd.root_segment);
        if (!one_line_fn) ++level;
      }
    }
  }
  return 0;
}

// ---- REN -----------------------------------------------------------------------------------

int ren_stmt(int) {
  Operands in("REN: bad operands");
  int n = in.word();
  // First number and step. REN 100 replaces only the first of them and gives 100, 110, 120.
  int32_t v[2] = {10, 10};
  for (int i = 0; i < n; ++i) {
    uint16_t w = in.word();
    if (i < 2) v[i] = w;
  }
  return renumber_list(zd.root_segment, v[0], v[1]);
}

// ---- LIST and FETCH --------------------------------------------------------------------------

int list_stmt(int) {
  Operands in("LIST: bad operands");
  char pattern[256];
  int plen = -1;
  // An optional literal comes before the numbers and limits the output to lines containing it;
  // plen stays -1 when there is none, so an empty literal still counts as given.
  if (in.at_literal()) {
    const uint16_t *packed;
    plen = in.literal(&packed);
    unpack_text(pattern, packed, plen);
    pattern[plen] = 0;
  }
  // Count word: 1 from; 2 from, to; 3 from; count.
  int n = in.count(3);
  int32_t w[2] = {0, 0};
  // The count word is a form, not a number of words: form 3 is followed by two words, the starting
  // line and a count.
  for (int i = 0; i < (n == 3 ? 2 : n); ++i) {
    uint16_t x = in.word();
    if (i < 2) w[i] = x;
  }
  int from = n >= 1 ? w[0] : 0;
  // 32767 is the highest line number renumber_list allows, so it stands for no upper limit.
  int to = n == 2 ? w[1] : 32767;
  int count = n == 3 ? w[1] : -1;
  if (n == 2 && to < from) return E_LINE_ORDER;
  ProgramSegment *seg;
  uint16_t *line;
  if (!line_at_or_after(from, &seg, &line)) return 0;
  // `listed` counts the lines looked at, not those printed: with a count of 10 and a pattern, ten
  // lines are searched and only the matching ones appear.
  for (int listed = 0; line_number(line) <= to && (count < 0 || listed < count); ++listed) {
    const char *text = list_line(seg, line, 0);
    // The match is made on the text as it is listed, not on the tokens.
    if (plen < 0 || std::strstr(text, pattern)) {
      int r = out_line(text);
      if (r) return r;
    }
    if (!advance(&seg, &line)) break;
  }
  return 0;
}

int fetch_stmt(int) {
  Operands in("FETCH: bad operands");
  int n = in.count(1);
  ProgramSegment *seg = nullptr;
  uint16_t *line = nullptr;
  if (n) {
    uint16_t id = in.lref();
    const uint16_t *e = sym_entry(id);
    // A label must exist, while a number settles for the next higher line and, past the end, for
    // the last line of the program. Without an operand the line to be executed next is taken, or
    // failing that the first line of the main program.
    if ((e[1] & INFO_LREF_MASK) == INFO_LLABEL) {
      if (!lref_number(id, &seg, &line)) return E_LINE_NOT_FOUND;
    } else if (!line_at_or_after(e[2], &seg, &line) && !last_line(&seg, &line)) {
      return 0;
    }
  } else if (zd.nextline && line_in_segment(zd.cur_segment, zd.nextline)) {
    seg = zd.cur_segment;
    line = zd.nextline;
  } else if (zd.root_segment && zd.root_segment->codesz) {
    seg = zd.root_segment;
    line = seg->code;
  }
  if (!seg || !line || line >= seg_end(seg)) return 0;
  pretype_line(list_line(seg, line, 0));
  return 0;
}

// ---- DEL ------------------------------------------------------------------------------------

int del_stmt(int) {
  Operands in("DEL: bad operands");
  int n = in.word();
  int nums[2] = {0, 0};
  for (int i = 0; i < n; ++i) {
    uint16_t id = in.lref();
    if (i < 2) {
      // Labels become numbers here, so the rest works on a range of numbers that may span
      // segments.
      nums[i] = lref_number(id);
      if (!nums[i]) return E_LINE_NOT_FOUND;
    }
  }
  if (n == 0) return 0;
  // A single operand makes a range of one line.
  int from = nums[0], to = n >= 2 ? nums[1] : nums[0];
  if (to < from) return E_LINE_ORDER;
  ProgramSegment *seg;
  uint16_t *line;
  if (!line_at_or_after(from, &seg, &line)) return 0;
  return del_lines(seg, line, from, to);
}

int del_sub_stmt(int) {
  Operands in("DEL SUB: bad operands");
  uint16_t id = in.symbol();
  bool to_end = false;
  if (in.take(SK_TO)) {
    in.expect(SK_END);
    to_end = true;
  }
  ProgramSegment *seg = find_subprogram(sym_entry(id));
  if (!seg) return E_UNDEFINED_FN_SUB;
  // Both loops check all segments concerned before the first is deleted, so a refusal leaves the
  // program whole. The first looks for active calls, the second asks the line users about each
  // header line.
  for (ProgramSegment *s = seg; s; s = to_end ? s->link : nullptr)
    if (s->active_count) return E_BUSY_LINE;
  for (ProgramSegment *s = seg; s; s = to_end ? s->link : nullptr)
    for (int i = 0; i < line_user_count; ++i)
      if (line_users[i]->busy && s->codesz && line_users[i]->busy(s, s->code)) return E_BUSY_LINE;
  for (;;) {
    // Read before the deletion, after which seg must not be touched.
    ProgramSegment *next = seg->link;
    // The current segment is about to go, so control returns to the main program with no line to
    // continue at.
    if (seg == zd.cur_segment) {
      set_cur_segment(zd.root_segment);
      zd.nextline = nullptr;
    }
    zd__del_segment(seg);
    if (!to_end || !next) break;
    seg = next;
  }
  zd.modified = 1;
  return 0;
}

// ---- RUN, CONT, HOP -----------------------------------------------------------------------------

[[noreturn]] void enter_run() {
  zd.run_state = 1;
  // Does not return to the statement, so whatever the caller has to do must be done before this.
  long_jump(&zd.run_jmp, 0);
}

int run_stmt(int) {
  Operands in("RUN: bad operands");
  int n = in.count(3);
  // The forms with two or three operands run a named program; what follows deals with the program
  // in memory.
  if (n == 2 || n == 3) return run_named_program();
  int number = 0;
  if (n) {
    uint16_t id = in.lref();
    uint16_t *l = nullptr;
    const uint16_t *e = sym_entry(id);
    if ((e[1] & INFO_LREF_MASK) == INFO_LLABEL) {
      ProgramSegment *s = nullptr;
      // RUN can start only in the main program, so a label in a subprogram is refused.
      if (!lref_number(id, &s, &l) || s != zd.root_segment) return E_LINE_NOT_FOUND;
    } else {
      l = exact_line(zd.root_segment, e[2]);
      if (!l) return E_LINE_NOT_FOUND;
    }
    // The number is kept instead of the pointer, and the line is looked up again after the
    // variables have been cleared and the prerun is done.
    number = line_number(l);
  } else if (!zd.root_segment || zd.root_segment->codesz == 0) {
    return E_ABNORMAL_END;
  }
  zd.run_state = 1;
  zd_call(ZR_SCREEN_REFRESH);
  // Drops the stop line of an earlier HOP, which would otherwise halt this run.
  hop_line = 0;
  sys_call(TC_SCRATCHC_RUN);
  sys_call(TC_PRERUN);
  if (number) zd.nextline = exact_line(zd.cur_segment, number);
  if (!zd.nextline) return E_ABNORMAL_END;
  enter_run();
}

// The line CONT and HOP continue at: the given one or the next one.
int cont_target(int n, uint16_t id, uint16_t **target) {
  if (n) {
    *target = lref_in_current(id);
    return *target ? 0 : E_LINE_NOT_FOUND;
  }
  // Without an operand there must be a next line, and it must still lie in the current segment.
  if (!zd.nextline || !line_in_segment(zd.cur_segment, zd.nextline)) return E_ABNORMAL_END;
  *target = zd.nextline;
  return 0;
}

// Continues the program at `target` (a line of the current segment).
[[noreturn]] void continue_at(uint16_t *target) {
  // Three cases meet here. With nothing to resume, the line's number is remembered across the
  // prerun and looked up again. If a waiting statement was interrupted and the target is still the
  // next line, the waiting statement itself is repeated. Otherwise the run goes on at the target,
  // as when CONT names another line.
  if (zd.restart_flag == RESTART_NONE) {
    // Nothing to resume: the run state is set up afresh.
    int number = line_number(target);
    ProgramSegment *seg = zd.cur_segment;
    sys_call(TC_SCRATCHC_RUN);
    sys_call(TC_PRERUN);
    target = exact_line(seg == zd.cur_segment ? seg : zd.cur_segment, number);
    if (!target) raise_error(E_ABNORMAL_END);
  } else if (zd.restart_flag >= RESTART_PAUSE && zd.restart_flag != RESTART_IDLE && zd.thisline &&
             line_in_segment(zd.cur_segment, zd.thisline) && target == zd.nextline) {
    // A statement that was waiting when the run stopped runs again.
    target = zd.thisline;
  }
  zd.nextline = target;
  enter_run();
}

int cont_stmt(int) {
  Operands in("CONT: bad operands");
  int n = in.count(1);
  uint16_t id = n ? in.lref() : 0;
  uint16_t *target;
  int r = cont_target(n, id, &target);
  // Errors leave before the screen or the stop request has been touched.
  if (r) return r;
  zd_call(ZR_SCREEN_REFRESH);
  zd.stop_request = 0;  // CONT leaves single-stepping
  continue_at(target);
}

int hop_stmt(int) {
  Operands in("HOP: bad operands");
  int n = in.count(1);
  int stop = 0;
  if (n) {
    uint16_t id = in.lref();
    stop = lref_number(id);
    if (!stop) return E_LINE_NOT_FOUND;
    ProgramSegment *s;
    uint16_t *l;
    // Needed because lref_number returns the number of a line reference even if no such line
    // exists.
    if (!find_line(stop, &s, &l, 1)) return E_LINE_NOT_FOUND;
  }
  return run_to_line(stop);
}

// ---- FORCE ERROR, LASTLINE, unavailable ----------------------------------------------------------

int force_error_stmt(int) {
  RES r;
  xpxa_ref(&r);
  int32_t n = 0;
  int e = res_int(r, &n);
  if (e) return e;
  // The operand's value becomes the statement's result and is thus reported like an error of that
  // number; 0 has no effect.
  return n;
}

int lastline_fn(int, RES *res) {
  res->type = R_INTEGER;
  res->id = 0;
  res->v.i = last_prog_line();
  return 0;
}

// ---- DUMP -----------------------------------------------------------------------------------------

uint32_t identity(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// A segment with fewer than four words of code is too short for its name to be read and shows as a
// question mark.
const char *seg_title(const ProgramSegment *s) {
  if (!s) return "";
  if (s == zd.root_segment) return "MAIN";
  if (s->codesz < 4) return "?";
  return segname(s);
}

int dump_segments_stmt(int) {
  int32_t with_file = 0;
  if (!at_statement_end()) {
    RES r;
    xpxa_ref(&r);
    int e = res_int(r, &with_file);
    if (e) return e;
  }
  int rc = 0;
  // Keeps the first output error and skips the printing after it, so the code below need not test
  // each line.
  auto out = [&](const char *t) {
    if (!rc) rc = out_line(t);
  };
  out("Type/Name            Address  Line  Exec CodeAdr  Code  SymAdr   Sym   Fl");
  out("-------------------- -------- ----- ---- -------- ----- -------- ----- --");
  long total = 0, code = 0, sym = 0;
  char buf[512];
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) {
    int first = s->codesz ? line_number(s->code) : 0;
    // Sizes are stored in 16-bit words and doubled to show bytes.
    int n = std::snprintf(buf, sizeof buf, "%-20s %08" PRIx32 " %5d %4d %08" PRIx32 " %5d %08" PRIx32 " %5d %2x",
                          seg_title(s), identity(s), first, s->active_count, identity(s->code), s->codesz * 2,
                          identity(s->symtab), s->symsz * 2, unsigned(s->flags));
    // The file name is added only if the fixed part fitted, since snprintf returns the length it
    // wanted rather than what it wrote.
    if (with_file && s->fname && n > 0 && size_t(n) < sizeof buf)
      std::snprintf(buf + n, sizeof buf - size_t(n), " %s (#%d)", s->fname, s->number);
    out(buf);
    code += s->codesz * 2L;
    sym += s->symsz * 2L;
  }
  total = code + sym;
  std::snprintf(buf, sizeof buf, "** Total = %7ld %28s %7ld        %7ld", total, "", code, sym);
  out(buf);
  std::snprintf(buf, sizeof buf, "Current Segment = %s (0x%08" PRIx32 ")", seg_title(zd.cur_segment),
                identity(zd.cur_segment));
  out(buf);
  return rc;
}

const char *type_name(int kind) {
  switch (kind) {
    case SYM_STRING: return "STRING";
    case SYM_REAL: return "REAL";
    case SYM_SHORT: return "SHORT";
    case SYM_INTEGER: return "INTEGER";
    case SYM_DINTEGER: return "DINTEGER";
    default: return "TYPE";
  }
}

int dump_variables_stmt(int) {
  int rc = 0;
  auto out = [&](const char *t) {
    if (!rc) rc = out_line(t);
  };
  char buf[600];
  std::snprintf(buf, sizeof buf, "Size=%d, Avail=%d, Used=%d, Com=%d, Temp=%d", int(zd.heap.size),
                int(zd.heap.avail), int(zd.heap.used), int(zd.heap.com), int(zd.heap.temp));
  out(buf);
  out("Name             Type     Adr  Dimension");
  out("---------------- -------- ---- ---------");
  std::snprintf(buf, sizeof buf, "Current Segment = %s", seg_title(zd.cur_segment));
  out(buf);
  if (!zd.cur_segment) return rc;
  for_entries(zd.cur_segment, [&](uint16_t *e) {
    int kind = sym_ptype(e[1]);
    // Leaves out line references and other entries that are not variables.
    if (kind < SYM_DINTEGER || kind > SYM_UTYPE) return;
    char name[40];
    sym_name(e, name, sizeof name);
    int n = std::snprintf(buf, sizeof buf, "%-16s %-8s %04x ", name, type_name(kind), unsigned(e[0]));
    int32_t index = e[0];
    int32_t bounds = 0;
    // A value of 0 means the variable has no block yet; then only name, type and address are
    // shown.
    if (index && n > 0 && get_block(index, &bounds, nullptr)) {
      uint32_t h = zd.memory[index];
      int dims = hb_dims(h);
      int32_t maxlen = 0;
      int32_t p = bounds;
      // In a string block the maximum length comes ahead of the bounds, so p has to step over it
      // first.
      if (hb_type(h) == T_STRING) maxlen = int32_t(zd.memory[p++]);
      if (dims) {
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "(");
        for (int d = 0; d < dims; ++d) {
          // Blocks hold lower bound and count, while the listing shows both bounds: 1 with 10
          // elements appears as 1:10.
          long lo = int32_t(zd.memory[p + 2 * d]), cnt = int32_t(zd.memory[p + 2 * d + 1]);
          n += std::snprintf(buf + n, sizeof buf - size_t(n), "%s%ld:%ld", d ? "," : "", lo, lo + cnt - 1);
        }
        n += std::snprintf(buf + n, sizeof buf - size_t(n), ")");
      }
      if (hb_type(h) == T_STRING) std::snprintf(buf + n, sizeof buf - size_t(n), "[%d]", int(maxlen));
    }
    out(buf);
  });
  return rc;
}

int dump_stack_stmt(int) {
  int32_t levels = -1;
  if (!at_statement_end()) {
    RES r;
    xpxa_ref(&r);
    int e = res_int(r, &levels);
    if (e) return e;
  }
  int rc = out_line("Lvl Segment              Type     SLine Eline");
  if (!rc) rc = out_line("--- -------------------- -------- ----- -----");
  // Each registered line user may add its own part; those without a dump routine are passed over.
  for (int i = 0; i < line_user_count && !rc; ++i)
    if (line_users[i]->dump_stack) line_users[i]->dump_stack(levels, out_line);
  return rc;
}

const char *branch_name(uint16_t kind) {
  switch (kind) {
    case INTR_CALL: return "CALL";
    case INTR_GOTO: return "GOTO";
    case INTR_GOSUB: return "GOSUB";
    default: return "?";
  }
}

int intr_line(const char *kind, bool pending, uint16_t branch, uint16_t target, ProgramSegment *seg) {
  char buf[160];
  if (!branch) {
    std::snprintf(buf, sizeof buf, "%-10s   NOT ACTIVE", kind);
  } else {
    char text[64] = "";
    bool live = false;
    // The segment may have been deleted since the branch was set up, so it is looked for in the
    // chain by address and read only when found there.
    for (ProgramSegment *s = zd.root_segment; s; s = s->link) live = live || s == seg;
    if (live) sym_text(seg, target, text);
    std::snprintf(buf, sizeof buf, "%-10s %c %-5s %-15s %s", kind, pending ? '*' : ' ', branch_name(branch), text,
                  live ? seg_title(seg) : "");
  }
  return out_line(buf);
}

int dump_intr_stmt(int) {
  const IntrState &in = zd.intr;
  int rc = intr_line("HALT", in.halt.pending, in.halt.kind, in.halt.target, in.halt.segment);
  if (!rc) rc = intr_line("ERROR", in.error.pending, in.error.kind, in.error.target, in.error.segment);
  if (!rc) rc = intr_line("SIGNAL", in.signal.pending, in.signal.kind, in.signal.target, in.signal.segment);
  char kind[24];
  for (int i = 0; i < MAX_INTR && !rc; ++i) {
    // Slots 0 to 23 are KEY #1 to #24. The next ones, up to the delay slot, are INPUT from #1, so
    // slot 24 gives 24 - 23 = 1. Those after the delay slot are numbered from INTR_SPECIAL0.
    if (i < 24)
      std::snprintf(kind, sizeof kind, "KEY #%d", i + 1);
    else if (i < INTR_DELAY_SLOT)
      std::snprintf(kind, sizeof kind, "INPUT #%d", i - 23);
    else if (i == INTR_DELAY_SLOT)
      std::snprintf(kind, sizeof kind, "DELAY");
    else
      std::snprintf(kind, sizeof kind, "KEYBD #%d", i - INTR_SPECIAL0 + 1);
    const INTR_SLOT &s = in.slot[i];
    rc = intr_line(kind, s.pending, s.kind, s.target, s.segment);
  }
  return rc;
}

// ---- Hooks ----------------------------------------------------------------------------------------

void hook_list_line(const uint16_t *line) {
  if (!line) {
    sysprt_line("");
    return;
  }
  list_to_sysprt(zd.cur_segment, line);
}

void hook_chk_line(ProgramSegment *seg, uint16_t *line, int replacing) { chk_line_deletable(seg, line, replacing); }

// DEL SUB and DEL FN share one handler, because both delete a segment found by its name symbol;
// CONT and CONTINUE are the same statement.
const KwExecBind statement_ops[] = {
    {TK_LIST, list_stmt},
    {TK_FETCH, fetch_stmt},
    {TK_INDENT, indent_stmt},
    {TK_REN, ren_stmt},
    {TK_DEL, del_stmt},
    {TK_DEL_SUB, del_sub_stmt},
    {TK_DEL_FN, del_sub_stmt},
    {TK_RUN, run_stmt},
    {TK_CONT, cont_stmt},
    {TK_CONTINUE, cont_stmt},
    {TK_HOP, hop_stmt},
    {TK_FORCE_ERROR, force_error_stmt},
    {TK_DUMP_SEGMENTS, dump_segments_stmt},
    {TK_DUMP_VARIABLES, dump_variables_stmt},
    {TK_DUMP_STACK, dump_stack_stmt},
    {TK_DUMP_INTR, dump_intr_stmt},
    {TK_SEND_SIGNAL_HASH, exec_unavailable},
    {TK_EDITOR, exec_unavailable},
    {TK_RCS_GET, exec_unavailable},
    {TK_RCS_SAVE, exec_unavailable},
    {TK_RCS_MERGE, exec_unavailable},
    {TK_ON_INPUT_HASH, exec_unavailable},
    {TK_OFF_INPUT_HASH, exec_unavailable},
};

void hook_code_moved(ProgramSegment *seg, const uint16_t *old_code, int32_t old_size, int32_t offset,
                     int32_t old_len, int32_t delta) {
  // The users receive the offset of the last word of the old text: a line of 6 words at offset 40
  // gives 45. For a pure insertion old_len is 0 and they get the word before it, 39.
  for (int i = 0; i < line_user_count; ++i)
    if (line_users[i]->fix) line_users[i]->fix(seg, old_code, old_size, offset + old_len - 1, delta);
}

// ERRM$ and the segment dump name a SUB or FN segment as the lister does:
// "SUB Name", "FN  Name" or "FN$ Name".  The main segment has no name there.
void hook_segname(ProgramSegment *seg, char *buf, int size) {
  if (!seg || seg == zd.root_segment || seg->codesz < 4)
    buf[0] = 0;
  else
    std::snprintf(buf, static_cast<size_t>(size), "%s", segname(seg));
}

}  // namespace

// ---- Shared operations ---------------------------------------------------------------------------------

void add_line_user(const LineUser *user) {
  // Registering the same user twice has no effect, so its pointers are not adjusted twice for one
  // edit.
  for (int i = 0; i < line_user_count; ++i)
    if (line_users[i] == user) return;
  if (line_user_count == MAX_LINE_USERS) ZD_FAIL("add_line_user: too many users");
  line_users[line_user_count++] = user;
}

int sysprt_line(const char *text) { return out_dev(text, int32_t(std::strlen(text)), SC_SYSTEM_PRINTER); }

int list_to_sysprt(ProgramSegment *seg, const uint16_t *line) { return sysprt_line(list_line(seg, line, 0)); }

int seg_last_line(const ProgramSegment *seg) {
  int last = 0;
  for (const uint16_t *l = seg->code; l && l < seg->code + seg->codesz; l = next_line(l)) last = line_number(l);
  return last;
}

int last_prog_line() {
  int last = 0;
  // The last segment that has code wins, so empty segments at the end do not hide the number. An
  // empty program gives 0.
  for (ProgramSegment *s = zd.root_segment; s; s = s->link)
    if (s->codesz) last = seg_last_line(s);
  return last;
}

void chk_line_deletable(ProgramSegment *seg, uint16_t *line, int replacing) {
  // The header of an active subprogram may be replaced but not deleted.
  if (seg != zd.root_segment && line == seg->code && seg->active_count && !replacing) raise_error(E_BUSY_LINE);
  // Asked for replacing as well as deleting. This raises the error rather than returning it, so
  // callers must check before they begin to change anything.
  for (int i = 0; i < line_user_count; ++i)
    if (line_users[i]->busy && line_users[i]->busy(seg, line)) raise_error(E_BUSY_LINE);
}

void fix_line_ptr(uint16_t **p, ProgramSegment *seg, const uint16_t *old_code, int32_t offset, int32_t delta) {
  if (!*p) return;
  // Compared as integers, since old_code may be a buffer that is no longer in use.
  uintptr_t a = reinterpret_cast<uintptr_t>(*p), base = reinterpret_cast<uintptr_t>(old_code);
  // Expects codesz to hold the new size already: after deleting 10 of 100 words it is 90, and 90 -
  // (-10) gives back 100.
  int32_t old_size = seg->codesz - delta;
  // A pointer outside the old code belongs elsewhere and stays as it is; the position just past
  // the end is still adjusted.
  if (a < base || a > base + sizeof(uint16_t) * size_t(old_size)) return;
  int32_t off = int32_t((a - base) / sizeof(uint16_t));
  // Deleting 10 words at offset 40 turns 45 into 40 and 60 into 50, while 30 stays. Inserting 5
  // words at 40 moves a pointer at exactly 40 on to 45, so it stays with its old line.
  if (delta < 0 && off >= offset && off < offset - delta)
    off = offset;
  else if (off > offset || (delta > 0 && off == offset))
    off += delta;
  *p = seg->code + off;
}

// Call this when the code has moved and codesz is updated, with the old base address. The global
// positions belong to the current segment and are touched only for that one; the line users are
// told about every segment.
void fix_line_ptrs(ProgramSegment *seg, const uint16_t *old_code, int32_t offset, int32_t delta) {
  line_generation_advance();
  if (seg == zd.cur_segment) {
    fix_line_ptr(&zd.thisline, seg, old_code, offset, delta);
    fix_line_ptr(&zd.nextline.value, seg, old_code, offset, delta);
    fix_line_ptr(&zd.line, seg, old_code, offset, delta);
    if (zd.datachr) {
      uintptr_t a = reinterpret_cast<uintptr_t>(zd.datachr), base = reinterpret_cast<uintptr_t>(old_code);
      // If the DATA item being read was deleted, reading from it is given up. This has to come
      // before fix_line_ptr, which would move the pointer to whatever follows the gap. Offsets are
      // doubled because the addresses are in bytes.
      if (delta < 0 && a >= base + 2u * size_t(offset) && a < base + 2u * size_t(offset - delta)) {
        zd.datachr = nullptr;
        zd.datacnt = 0;
      }
    }
    fix_line_ptr(&zd.datachr, seg, old_code, offset, delta);
    fix_line_ptr(&zd.dataptr, seg, old_code, offset, delta);
    zd.code = seg->code;
  }
  int32_t old_size = seg->codesz - delta;
  // For a deletion of 10 words at 40 the users get 49, the last word removed; for an insertion
  // they get the word before it.
  int32_t old_len = delta < 0 ? -delta : 0;
  for (int i = 0; i < line_user_count; ++i)
    if (line_users[i]->fix) line_users[i]->fix(seg, old_code, old_size, offset + old_len - 1, delta);
}

void resolve_segment_refs(ProgramSegment *seg) {
  line_generation_advance();
  // Each line or label reference is marked unresolved and then searched for from the start of the
  // code. A reference whose line was deleted therefore ends up unresolved instead of keeping an
  // old offset.
  for_entries(seg, [&](uint16_t *e) {
    if (sym_ptype(e[1]) != SYM_LREF) return;
    int t = sym_lref_type(e[1]);
    if (t != LLINE && t != LLABEL) return;
    int32_t o = int32_t(e - seg->symtab);
    e[0] = SYM_UNRESOLVED;
    for (int32_t l = 0; l < seg->codesz; l += line_words(seg->code + l)) {
      const uint16_t *line = seg->code + l;
      if (line_words(line) < 3) break;
      // A label line names its symbol by table position, so label and entry are compared by offset
      // and not by text.
      bool hit = t == LLINE ? line_number(line) == e[2] : line_has_label(line) && symtab_offset(line[2]) == o;
      if (hit) {
        e[0] = uint16_t(l);
        break;
      }
    }
  });
}

bool find_label(const uint16_t *name, int words, ProgramSegment **seg, uint16_t **line) {
  for (ProgramSegment *s = zd.root_segment; s; s = s->link) {
    bool found = false;
    for_entries(s, [&](uint16_t *e) {
      // for_entries cannot stop early, so `found` keeps later entries from replacing the first
      // hit. Comparing the lengths first keeps the memcmp below within the entry.
      if (found || (e[1] & INFO_LREF_MASK) != INFO_LLABEL || sym_entry_words(e[1]) - 2 != words) return;
      if (std::memcmp(e + 2, name, sizeof(uint16_t) * size_t(words)) != 0) return;
      int32_t o = int32_t(e - s->symtab);
      // An entry in the symbol table is not enough, as it may belong to a mere reference; some
      // line must actually carry the label.
      for (uint16_t *l = s->code; l < seg_end(s); l = next_line(l)) {
        if (line_has_label(l) && symtab_offset(l[2]) == o) {
          *seg = s;
          *line = l;
          found = true;
          return;
        }
      }
    });
    if (found) return true;
  }
  return false;
}

int renumber_list(ProgramSegment *head, int start, int step) {
  if (start < 1 || start > 32767 || step < 1) return E_BAD_REPLACE_DELETE;
  int64_t count = 0;
  for (ProgramSegment *s = head; s; s = s->link)
    for (uint16_t *l = s->code; l < seg_end(s); l = next_line(l)) ++count;
  // Checks the last number before anything changes. With 10 and 10, 3276 lines end at 10 + 3275 *
  // 10 = 32760 and pass, while 3277 lines would reach 32770 and are refused.
  if (count && int64_t(start) + (count - 1) * int64_t(step) > 32767) return E_BAD_REPLACE_DELETE;
  for (ProgramSegment *s = head; s; s = s->link)
    for_entries(s, [](uint16_t *e) {
      if (is_line_ref(e[1])) e[1] |= INFO_REN_MARK;
    });
  int number = start;
  std::vector<uint16_t *> others;
  for (ProgramSegment *s = head; s; s = s->link) {
    others.clear();
    for (ProgramSegment *o = head; o; o = o->link) {
      if (o == s) continue;
      for_entries(o, [&](uint16_t *e) {
        // A reference that its own segment cannot resolve may mean a line in this one, so it is
        // renumbered along with it. Resolved ones belong to their own segment and are left out.
        if (is_line_ref(e[1]) && (e[1] & INFO_REN_MARK) && e[0] == SYM_UNRESOLVED) others.push_back(e);
      });
    }
    for (uint16_t *l = s->code; l < seg_end(s); l = next_line(l)) {
      int old = line_number(l);
      auto renumber_ref = [&](uint16_t *e) {
        if (is_line_ref(e[1]) && (e[1] & INFO_REN_MARK) && e[2] == old) {
          e[2] = uint16_t(number);
          e[1] &= uint16_t(~INFO_REN_MARK);
        }
      };
      for_entries(s, renumber_ref);
      for (uint16_t *e : others) renumber_ref(e);
      // Bit 15 of the first word is not part of the number and is kept.
      l[0] = uint16_t((l[0] & 0x8000) | number);
      number += step;
    }
  }
  // References to lines that do not exist still carry the mark here; they keep their number and
  // lose the mark.
  for (ProgramSegment *s = head; s; s = s->link)
    for_entries(s, [](uint16_t *e) {
      if (is_line_ref(e[1])) e[1] &= uint16_t(~INFO_REN_MARK);
    });
  // The function also works on a chain that is not the program in memory, and then the program
  // does not count as modified.
  if (head == zd.root_segment) zd.modified = 1;
  return 0;
}

int del_lines(ProgramSegment *segment, uint16_t *line, int from, int to) {
  if (to < from) return E_LINE_ORDER;
  // First pass: everything is checked before anything changes.
  ProgramSegment *s = segment;
  uint16_t *l = line;
  for (; s; s = s->link, l = s ? s->code : nullptr) {
    bool done = false;
    for (; l && l < seg_end(s); l = next_line(l)) {
      if (line_number(l) > to) {
        done = true;
        break;
      }
      if (s != zd.root_segment && l == s->code && seg_last_line(s) > to) return E_BAD_REPLACE_DELETE;
      chk_line_deletable(s, l, 0);
    }
    if (done) break;
  }
  // Second pass.
  for (s = segment; s;) {
    // Read first, because the segment may be deleted below.
    ProgramSegment *next = s->link;
    l = s == segment ? line : s->code;
    if (l >= seg_end(s)) {
      s = next;
      continue;
    }
    if (line_number(l) > to) break;
    if (s != zd.root_segment && l == s->code) {
      // The header is in the range, so the whole segment is.
      if (s == zd.cur_segment) {
        // Neither the current line nor the next one may keep pointing into the deleted segment.
        set_cur_segment(zd.root_segment);
        zd.nextline = zd.thisline = nullptr;
      }
      zd__del_segment(s);
      s = next;
      continue;
    }
    int32_t ofs = int32_t(l - s->code);
    uint16_t *end = l;
    while (end < seg_end(s) && line_number(end) <= to) {
      // Called while the line is still in place, before the memmove overwrites it.
      if (zd_hooks.line_deleted) zd_hooks.line_deleted(s, end);
      end = next_line(end);
    }
    int32_t len = int32_t(end - l);
    int32_t rest = int32_t(seg_end(s) - end);
    std::memmove(l, end, sizeof(uint16_t) * size_t(rest));
    // The size is reduced before fix_line_ptrs, which works out the old size from it. The old base
    // passed there is s->code itself, as the code was closed up in place. The references come
    // last, once the code has its final form.
    s->codesz -= len;
    line_generation_advance();
    fix_line_ptrs(s, s->code, ofs, -len);
    shrink_code(s);
    resolve_segment_refs(s);
    // A line above `to` is left in this segment, so no later segment can be in the range.
    if (rest > 0) break;  // lines above `to` remain here
    s = next;
  }
  zd.modified = 1;
  return 0;
}

int run_to_line(int stop) {
  if (!zd.nextline || !line_in_segment(zd.cur_segment, zd.nextline)) return E_ABNORMAL_END;
  zd.stop_request = 0;
  if (!stop) {
    const uint16_t *after = next_line(zd.nextline);
    // By default the stop is the line that follows in the text, so a CALL or GOSUB on the current
    // line runs through. On the last line of the segment there is none, and 0 sets no stop.
    stop = after < zd.code + zd.cur_segment->codesz ? line_number(after) : 0;
  }
  // Must be set before the jump in continue_at, which does not return here.
  hop_line = stop;
  line_services_raise(LS_CHECKS);
  int r = list_to_sysprt(zd.cur_segment, zd.nextline);
  if (r) return r;
  zd_call(ZR_SCREEN_REFRESH);
  continue_at(zd.nextline);
}

bool hop_idle() { return hop_line == 0; }

void hop_check() {
  if (!hop_line || !zd.nextline) return;
  // Numbers are compared only when the next line lies in the current segment's code.
  if (!line_in_segment(zd.cur_segment, zd.nextline)) return;
  if (line_number(zd.nextline) != hop_line) return;
  // The stop works once: it is cleared as it is reached, and the stop request then halts the run
  // before that line.
  hop_line = 0;
  zd.stop_request = 1;
}

void install_progedit(AreaInstaller &a) {
  add_line_user(&control_user);
  zd_hooks.segname = hook_segname;
  zd_hooks.line_code_moved = hook_code_moved;
  a.statements(statement_ops);
  a.operation(SK_LASTLINE, lastline_fn);
  zd_hooks.list_line = hook_list_line;
  // The HOP check is put in only if no other trace check is installed; its idle test goes with it,
  // so both come from the same owner.
  if (!zd_hooks.trace_checks) {
    zd_hooks.trace_checks = hop_check;
    zd_hooks.trace_checks_idle = hop_idle;
  }
  zd_hooks.chk_line_deletable = hook_chk_line;
}

// Decoded lines: the execution loop's second form of a program line.
//
// The first time a line runs under the current line generation (see
// program.h), it is decoded into its statement's execute operation and, for
// the common statements (assignments of expressions, one-line IF with a
// line target), its expression operations with their operands resolved:
// each symbol to a heap cell or a ready constant value, each operation to
// its routine.  While the generation stays the same the line then runs from
// that form, with the same results, errors and side effects as from its
// words; a line that cannot be decoded runs from its words as before.  The
// tokenized program is never changed.
//
// Each segment has a table of one entry per line, reached through a slot
// index per code word; the table is built when a segment is prepared for
// running (outside the loop), and entries are decoded into an area sized to
// the segment's code that is reused when the generation changes.
#pragma once

#include <cstdint>

#include "kernel/src/zd.h"

struct DECNUM;
struct ProgramSegment;
struct RES;
struct RecoveryPoint;

// The value routines decoded operations call (values.h), set by the areas
// that own them; an operation whose routine is not set is not decoded.
struct LineValueOps {
  void (*nval_of)(RES *res) = nullptr;
  void (*arith)(int token, RES *a, RES *b, RES *res) = nullptr;
  void (*ncompare)(int token, RES *a, RES *b, RES *res) = nullptr;
  void (*nassign)(RES *target, RES *value, RES *res) = nullptr;
  // The numeric functions of REAL arguments (realfn.h): the routine of a
  // token and its argument count, null for any other token; `stored`: the
  // routine for a result stored straight into a REAL variable.
  using RealFn = int (*)(int token, const DECNUM *args, DECNUM *out);
  RealFn (*real_fn_of)(int token, int *nargs, bool stored) = nullptr;
  // V = LOG(X) and V = SIN(X), COS(X) of a whole X into a REAL variable
  // (realfn.h: log_whole_stored, trig_whole_stored), null while not set.
  using WholeFn = bool (*)(int token, const DECNUM *a, DECNUM *out);
  WholeFn log_whole = nullptr, trig_whole = nullptr;
  // The same of a whole X given as its integer (an X kept in binary,
  // bincell.h): the value the routines above give for its decimal.
  using IntFn = bool (*)(int token, int64_t a, DECNUM *out);
  IntFn log_int = nullptr, trig_int = nullptr;
};
extern LineValueOps line_value_ops;

// The string assignments' decoded form (strline.h), set by the area that
// owns it; while it is not set, string items run through their operations.
struct StrArea;
struct LineStringOps {
  // The forms' area of a code of `codesz` words (null: none), made when
  // its table is.
  StrArea *(*make)(int32_t codesz) = nullptr;
  // The string operations that end an assignment item of `count`
  // operations, op[i] the word of the i-th one's token: decoded into the
  // area, the index of the first of them in *tail; the form's index, or -1
  // when the item does not end in a string assignment of that form.
  int32_t (*decode)(StrArea *area, uint16_t *const *op, int count, int *tail) = nullptr;
  // Runs the form `at`, the item's earlier operations run.
  void (*run)(const StrArea *area, int32_t at) = nullptr;
  // What the form `at` reads besides literals, its own results, string
  // variables' records and numeric constants and cells: the STR_READS_*
  // bits, `cell` a numeric cell asked about.
  int (*reads)(const StrArea *area, int32_t at, int32_t cell) = nullptr;
  void (*release)(StrArea *area) = nullptr;
};
extern LineStringOps line_string_ops;
// An operand read through get_sval or get_int (a word the form did not
// resolve); an earlier result of the item other than the last one before
// the form; the numeric cell asked about.
enum : int { STR_READS_ROUTINE = 1, STR_READS_EARLIER = 2, STR_READS_CELL = 4 };

// Builds, or keeps when the code is unchanged, the decoded-line table of
// `seg`; the entries decode again when first run.  With the environment
// variable ZAND_DECODE=off (a testing aid) it builds none: every line then
// runs from its words.
void line_cache_prepare(ProgramSegment *seg);

// The forms of decoded lines (decoded/forms.def), for tests.
//
// ZAND_DECODE (a testing aid) also takes a list of forms, each with a
// leading '-' (ZAND_DECODE=-INT_LET,-NEXT_INT): those forms, and the forms
// below them, are never taken; their lines take their parent's form.
// line_cache_configure sets the same from `spec` (null: every form on),
// in place of the environment; false when a name is not a form's (the
// others still apply).  ZAND_DECODE_HITS=file counts the lines run of each
// form and appends the counts to the file at exit, a line "NAME count" per
// form that ran.
bool line_cache_configure(const char *spec);
int line_cache_forms();
const char *line_cache_form_name(int form);
int line_cache_form_parent(int form);  // -1: a root
// Counting on (the counts cleared) or off; the counts, null while off.
void line_cache_count_forms(bool on);
const uint64_t *line_cache_form_hits();
// The form the line numbered line_no of `seg` (0: the entry after the last
// line) took when it was last decoded; -1 when it never was.
int line_cache_form_of(const ProgramSegment *seg, int32_t line_no);

// Frees the table of `seg`.
void line_cache_release(ProgramSegment *seg);

// What the table of `seg` holds (for tests), of the generation its area was
// last used under: its lines, those decoded, those of them decoded into
// operations or a control statement's form (not only their statement's
// routine), and those that did not fit the decoded area; `strings`: those
// of the items in the string assignments' form.
struct LineCacheStats {
  int32_t lines = 0, decoded = 0, items = 0, full = 0, strings = 0;
};
LineCacheStats line_cache_stats(const ProgramSegment *seg);

// Whether the lines after `for_line` up to `next_line` (the body of a FOR
// loop of the current segment, its NEXT at next_line) read the REAL cell
// `cell` only through the binary chains, and stay in the body but through
// NEXT: each decoded under the current generation into a kind whose every
// read of the cell is a chain's, no GOSUB, RETURN or statement, every jump
// to a line of the body.  The decoded NEXT may then keep the loop's counter
// in binary (bincell.h).  1: yes; 0: no; -1: not known yet, a line of the
// body not decoded under the current generation (not yet run since the
// generation changed, as when the body's first run made its variables).
int line_cache_loop_reads_binary(const uint16_t *for_line, const uint16_t *next_line, int32_t cell);

// Runs lines from their decoded forms one after another, from zd.nextline,
// while the loop would go on to the next without a look at the services:
// none is active, no remote debugger, the nested run whose `done` flag is
// `done` (null: none) not done, the position in the segment.  Each line
// runs with zd.stmt_jmp at `line_point`.  False when it stopped at a line
// without a decoded form, before running it (the caller runs exec_line).
bool exec_decoded_lines(RecoveryPoint *line_point, const int *done);

// While decoded lines run back to back, zd.thisline is the only per-line
// state kept up to date (line_state_lazy, zd.h, is then true); line_no,
// command_depth, restart_flag and nextline are what they would be at that
// line (what exec_line sets) only once line_state_derive has written them.
// The routines that read them while such a line runs (the error, the
// variable trace) call line_state_now first.
void line_state_derive();
inline void line_state_now() {
  if (line_state_lazy) line_state_derive();
}

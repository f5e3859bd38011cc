// Program editing, listing and run commands: LIST, FETCH, INDENT, REN,
// DEL, DEL SUB and DEL FN, RUN, CONT, HOP, FORCE ERROR, LASTLINE and the
// DUMP commands, with the rules that keep a running or paused program
// consistent while its lines change: a line in use may not be removed, and
// every saved code pointer follows the code when it moves.
//
// Listings and diagnostics go to the SYSTEM PRINTER IS device (-4).
#pragma once

#include <cstdint>

struct ProgramSegment;
struct RES;

// Another area that keeps positions in program code (block stack and call
// frames, the report writer, the remote debugger) registers how to check
// and correct them.
struct LineUser {
  // Non-zero when `line` of `seg` may not be removed.
  int (*busy)(ProgramSegment *seg, const uint16_t *line);
  // The code of `seg` moved from `old_code` (`old_size` words) to
  // seg->code, and every position beyond word `offset` of the old array
  // moved by `delta` words (positions up to `offset` keep their place).
  void (*fix)(ProgramSegment *seg, const uint16_t *old_code, int32_t old_size, int32_t offset, int32_t delta);
  // Blocks of the block stack for DUMP STACK (up to `levels`, all when
  // negative): one line each through `out`.
  void (*dump_stack)(int levels, int (*out)(const char *text));
};
void add_line_user(const LineUser *user);
// The block stacks and call frames of the control-flow code are always
// checked and corrected.

// Number of the last line of the last segment that has lines (0: none).
int last_prog_line();
int seg_last_line(const ProgramSegment *seg);

// Raises error 42 when `line` may not be removed (see the rules in
// progedit.cpp); `replacing` when it is replaced by a line of that number.
void chk_line_deletable(ProgramSegment *seg, uint16_t *line, int replacing);

// Deletes the lines numbered from..to, starting at `line` of `segment`
// (the first line not below `from`), through the following segments.
// 0 or an error number; nothing changes on an error.
int del_lines(ProgramSegment *segment, uint16_t *line, int from, int to);

// Corrects every saved pointer into the code of `seg` (see LineUser::fix).
void fix_line_ptrs(ProgramSegment *seg, const uint16_t *old_code, int32_t offset, int32_t delta);
// One pointer of that kind (null stays null).
void fix_line_ptr(uint16_t **p, ProgramSegment *seg, const uint16_t *old_code, int32_t offset, int32_t delta);

// Resolves the line-number references and labels of a segment to the word
// offsets of their lines (0xFFFF when absent).
void resolve_segment_refs(ProgramSegment *seg);

// Renumbers the segments of the list from `head` as one sequence: error 40
// (nothing changed) when a number would pass 32767.
int renumber_list(ProgramSegment *head, int start, int step);

// The line of a label named by the entry (`name`, `words` name words) in
// any segment; false when no segment has it resolved.
bool find_label(const uint16_t *name, int words, ProgramSegment **seg, uint16_t **line);

// Single step: stops before the line numbered `stop` (0: the line after the
// current one), listing the line about to run; continues as CONT.
int run_to_line(int stop);
// Before every line: requests a break at the HOP stop line.
void hop_check();
// No HOP stop line is set.
bool hop_idle();

// An INTEGER from a numeric value record (a value or a reference) into
// *out: 0, 11 for a string, 19 when it does not convert.
int res_int(const RES &r, int32_t *out);

// Writes one line of text to the SYSTEM PRINTER IS device.
int sysprt_line(const char *text);
// Lists one line of the current segment to the SYSTEM PRINTER IS device.
int list_to_sysprt(ProgramSegment *seg, const uint16_t *line);

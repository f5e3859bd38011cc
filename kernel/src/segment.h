// Program segments at run time: the chain from the root segment, line
// lookup, code insertion and deletion, symbol-table growth, the segment dump,
// and the symbol-access routines that statements use to reach variables.
#pragma once

#include <cstdint>

#include "parser/src/program.h"

// Makes `seg` current (code and symtab cached in zd).
void set_cur_segment(ProgramSegment *seg);

// True when `line` lies inside the code of `seg`.
bool line_in_segment(const ProgramSegment *seg, const uint16_t *line);

// Frees every segment; root and current become null.
void free_segments();

// Clears every segment's activation count.
void clear_activation_counts();

// The name of a segment for messages: the name of the SUB or FN that its
// first line defines ("" for the main program).
void segment_name(ProgramSegment *seg, char *buf, int size);

// The SUB/FN segment whose first statement defines the symbol `entry` (an
// entry of the current symbol table of kind LNFUN, LSFUN or LSUB), or null.
ProgramSegment *find_subprogram(const uint16_t *entry);

ProgramSegment *last_segment();

// The first line whose number is >= lno, searching the segments in order.
// Returns whether that line carries exactly lno.  See program segments.
bool find_line(int lno, ProgramSegment **seg, uint16_t **line, int exact);

// Removes the line at word offset `ofs`.  With `shrink`, an emptied segment
// other than the root is deleted, else the code array is cut to size.
void del_code(ProgramSegment *seg, int32_t ofs, int shrink);

// Gives the words of the code array beyond the segment's lines back (after
// lines were deleted), moving the interpreter's positions when the array
// moves; when that cannot be done the array stays as it was.
void shrink_code(ProgramSegment *seg);

// Inserts `line` at word offset `ofs`; error 2 beyond 32767 words.
void ins_code(ProgramSegment *seg, int32_t ofs, const uint16_t *line);

// Appends n words to the symbol table; error 2 beyond 32767 words.
void append_symtab(ProgramSegment *seg, const uint16_t *words, int32_t n);

// Writes the segment list to standard error.
void dump_seglist(const char *title);

// Display and output statements (DISP, PRINT, LDISP), the printer and
// volume statements (PRINTER IS, SYSTEM PRINTER IS, PRINT ALL IS, MASS
// STORAGE IS, READ LABEL, REQUEST, RELEASE, PRINTER SYNC, CRTCOLS=,
// CRTLINES=) and their functions (PNTR, MAPPNTR$, MAPFNAME$, MAPVOL$,
// MMSPEC$, LDSPEC$, CRTCOLS, CRTLINES, ERRMSG$).  The operations are bound
// into the keyword rows from this module; the device set-up, reset and exit
// routines go into the subsystem table from here as well.
#pragma once

#include <cstdint>

struct RES;

// Result type of the output-list functions (TAB, SPA, LIN, PAGE) and of the
// printer words (WIDTH, SIZE, TRANSPARENT, STDOUT, STDERR, TTY, CONSOLE):
// v.w[0] holds the token, v.w[1] the count or value.  Only the statements
// of this module read such results.
constexpr uint32_t R_OUTWORD = 0x1E;

// The list executor of DISP, PRINT and LDISP: reads the list from the
// current statement and writes it to `select_code`.  Raises the first error.
void out_list(int32_t select_code, bool line_mode);

// A value the command loop shows for a typed expression: line mode, select
// code 8, with a line end.  Returns 0 or an output error.
int idisp(const RES *value);

// The heap cell of a numeric variable given by an item of a statement whose
// operands are compiled as values (a reference, or a value that names its
// variable); *type receives its type.  Anything else is error 999.
int32_t numeric_cell(const RES &r, uint32_t *type);

// The output text of one number as the lists write it: the standard number
// format, then one blank.  Returns the length.
int format_number(const RES *value, char *buf);

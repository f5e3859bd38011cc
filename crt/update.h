// Screen update internals, exposed for the screen layer's own users (softkey
// area, popups) and for tests.
#pragma once

#include "crt/port.h"
#include "crt/screen.h"

int screen_reframe();
int update_rows();
// Draws the cells of lp from position `from` (at least the window offset
// for the first line) into the rows starting at `row`, `rows` rows at most,
// clearing the rest of each row.
void draw_line(int row, const ScreenLine *lp, int from, int first_pos, int rows);
void mymove(int row, int col);
// Console character and attributes of a cell.
PortCell crt_port_cell(uint16_t cell);
// Diagnostic status row on row 0 (off at start).
extern bool crt_status_row;
// Forgets what the last update drew, so that the next one draws every row.
void update_forget();

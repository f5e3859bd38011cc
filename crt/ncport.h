// The curses port on ncursesw.
#pragma once

#include "crt/port.h"

// Starts curses on the terminal's descriptors; nullptr on failure.
CursesPort *ncurses_port_start(int in_fd, int out_fd);
// Ends curses (the terminal returns to its shell modes) and shows the cursor.
void ncurses_port_stop();
// After the terminal's window changed its size: repaints the whole screen
// (interpreter thread; a wait for a key calls it when woken).
void ncurses_port_follow_window();

// Writes cells into a curses window (a WINDOW *) at row, col, as the port
// draws them into the text screen: the dialog windows draw through it.
void ncurses_draw_cells(void *window, int row, int col, const PortCell *cells, int n);

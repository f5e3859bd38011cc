// The curses port on ncursesw.
#pragma once

#include "crt/port.h"

// Starts curses on the terminal's descriptors; nullptr on failure.
CursesPort *ncurses_port_start(int in_fd, int out_fd);
// Ends curses (the terminal returns to its shell modes) and shows the cursor.
void ncurses_port_stop();

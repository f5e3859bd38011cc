// The interactive command loop: reads lines from the screen editor and
// hands them to line entry (a numbered line is stored, any other runs at
// once), shows errors, retries a failed implied LET as LDISP, offers AUTO
// line numbering and single-stepping, and serves SD/SI, AUTO, QUIT and
// QQUIT.  It is left only by jumps into the execution loop (RUN, CONT,
// STEP, event branches) and re-entered through the command level's
// recovery points.
#pragma once

// The command level's entry for a start without a program; never returns.
[[noreturn]] void restart_idle();

// The loop itself; never returns.
[[noreturn]] void idle();

// Puts text on a new screen line as if typed, so that the next line input
// starts with it (AUTO numbers, FETCH).
void pretype_line(const char *text);

// The QUIT confirmation text.
extern const char quit_popup_text[];

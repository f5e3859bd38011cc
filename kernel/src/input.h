// Keyboard input statements: INPUT (and MAT INPUT through it), LINPUT,
// EDIT, LENTER, XLENTER, ENTER and PAUSE.  Their operations are bound into
// the keyword rows from input.cpp, which also fills the events' hook that
// resumes an interrupted wait.
#pragma once

// The continue-wait of the report writer's PAUSE AFTER: waits for a line to
// be entered.  Returns 0 when one was, -1 when a stop was requested or an
// event (or a break) ended the wait; the event is then served after the
// statement.
int waitcr();

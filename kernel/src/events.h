// End-of-line events: raising, the end-of-line processing and the event
// statements (ON/OFF KEY, ON/OFF KEYBD, ON/OFF HALT, ERROR and SIGNAL,
// DISABLE, ENABLE, WAIT, SLEEP, CURKEY, LASTKEY).
//
// Raising an event only marks it pending in the event record `zd.intr`
// (intr.h) of the call level that binds it; the execution loop takes pending
// events after each line (eol_events) and statements that wait poll for them
// (intr_pending) and give up their wait when one arrives.  Raising happens on
// the interpreter thread only: console keys become events when the
// interpreter reads them, the timer thread and the signal handlers only set
// their flags and wake the interpreter.
#pragma once

#include <cstdint>

struct ProgramSegment;

// Connects the execution loop (end-of-line events, ON ERROR, call-level
// changes, resumed waits) and the terminal layer (HALT, special keys,
// timers, softkeys while no softkey layer is present) to the events.
// Start-up does it when it clears the event state.
void events_install();

// HALT pending (user break by key 0 or KEY_BREAK, HALT softkey): wakes any
// wait.
void intr_halt();

// Softkey k (0..23) pressed: when slot k has a branch at some call level or
// key k has a label, raises slot k and returns 1; else 0.
int intr_softkey(int k);

// The slot of input port `port` (11..20), type 0..2.
int intr_port_slot(int port, int type);

// Special key `code` (0..511) mapped to entry `idx` (1..32): raises slot
// 54 + idx when it is bound to that code at this or an enclosing call level
// and returns 1; else 0.
int special_key_int(int code, int idx);

// Marks slot n pending at the nearest call level that binds it (see the
// source); an event that no level binds is dropped.
void raise_slot(int n);

// 1 when the current level binds slot n, 2 when an enclosing level does, 0
// otherwise.
int slot_active(int n);

// Polls the console and the timers, then reports the branch that would be
// taken next: 0 none, 1 a GOTO-like branch (or HALT without ON HALT), 2 a
// GOSUB or CALL.
int intr_pending();

// The end-of-line processing: console poll, expired timers, HALT, SIGNAL,
// then the pending slot of highest priority (ties to the highest slot
// number).  Called by the execution loop after every line without a pending
// error, and by the command loop.
void eol_events();
// True when eol_events has nothing to do.
bool eol_events_idle();

// Takes the ON ERROR branch (the execution loop, after a line that left an
// error pending): 0, or the error of a failing branch.
int on_error_branch();

// Takes an event branch: GOSUB, GOTO or the event CALL of segment `seg`, at
// priority `prio` (0: the level is kept).  Returns 0 or the branch's error
// (49 for an unknown kind).
int on_intr(int kind, int target, ProgramSegment *seg, int prio);

// Event state of a call level changed (1: a call entered, 0: it returned):
// special-key mappings rebuilt from the KEYBD slots, the delay timer
// re-synchronised, changed softkey labels redrawn.
void intr_level_sync(int entering);

// Redraws the softkey labels whose bits are set in zd.sfk_changed.
void sfk_labels_redraw();

// The wait of WAIT and SLEEP (also used by PAUSE-like waits): waits up to
// `ms` milliseconds (negative: without a limit) until the break flag, the
// time or an event ends it.  Returns 1 when the time ran out, 0 otherwise.
int intr_wait(int32_t ms);

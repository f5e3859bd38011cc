// Software timers of the interpreter, ON DELAY and OFF DELAY.
//
// Up to ten timers in milliseconds.  A background thread sleeps until the
// earliest deadline and then only raises the expiry flag and wakes the
// interpreter; the interpreter thread fires the expired timer itself when it
// next polls (vtimer_poll: at each line end, in the wait loops and while
// reading keys): it sets the timer's completion flag, calls its callback and
// re-arms a periodic timer.  ON DELAY runs one periodic timer that raises the
// DELAY event (slot 54); WAIT and SLEEP use one-shot timers with a
// completion flag.
//
// Only the interpreter thread calls these functions.  The thread touches the
// armed wake-up time and the expiry flag, both under the thread's lock or as
// an atomic, and nothing else.
#pragma once

#include <cstdint>

constexpr int MAX_VTIMER = 10;

using VtimerCallback = void (*)(int arg);

// Starts a timer of `ms` milliseconds (periodic: every `ms`).  `*flag` is
// cleared now and set to 1 when the timer fires (null: no flag); `callback`
// (may be null) is called with `arg` each time it fires.  Returns the timer
// index 0..9, or -1 when no timer is free or the timer thread cannot be
// created ("Failed to create background timer thread" on standard error).
int vtimer_start(int32_t ms, int periodic, int *flag, VtimerCallback callback, int arg);

// Stops an active timer: returns the milliseconds that were left (0 when it
// was due), or -1 when `index` names no active timer.
int32_t vtimer_stop(int index);

// When the expiry flag is set: clears it and fires the due timer.
void vtimer_poll();

// The expiry flag (set by the timer thread, cleared only by vtimer_poll).
bool vtimer_expired();

// Milliseconds until the earliest active deadline (0 when one is due), or -1
// when no timer is active.  Waits use it as their time-out, so that a timer
// fires on time even when no wake-up reaches the wait.
int32_t vtimer_next_ms();

// Number of active timers.
int vtimer_active();

// Delay-timer synchronisation: stops the ON DELAY timer when it runs and
// (force, or no call level binds the DELAY slot any more).
void timer_callback(int force);

// The index of the ON DELAY timer, or -1 when none runs.
int delay_timer_index();

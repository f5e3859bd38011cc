// Terminating signals (SIGTERM, and SIGINT where it ends the process).
//
// The handler only records the signal and wakes: every wait that may block
// for long (redirected input, pipes to and from commands, the end of a
// child) polls the wake-up descriptor beside its own and, once a signal is
// recorded, calls act(), the terminal layer's termination, which does not
// return.  The execution loop looks at pending() between lines.
//
// Where neither comes round in time (a long single statement, a call that
// cannot be woken such as a terminal that takes no output, or a clean-up
// that blocks), a watchdog thread armed by the first signal ends the process
// after the grace time the emergency way: the terminal restored, the
// message, the exit status.
#pragma once

namespace termsig {

// Creates the wake-up descriptor and the watchdog (once).  `act` ends the
// process for the recorded signal; `emergency` does it without the
// interpreter (async-signal-safe calls only) and must not return.
void setup(void (*act)(), void (*emergency)(int signo));

// Async-signal-safe: records the first terminating signal, wakes the waits
// and arms the watchdog.
void record(int signo);

// The recorded signal, 0 when none.
int pending();

// Ends the process for the recorded signal (act) when there is one.
void act_if_pending();

// The termination has shown its message and only leaves now: the watchdog
// stays quiet.
void disarm();

// `f` (async-signal-safe) runs just before the watchdog or a second signal
// ends the process the emergency way: the removal of a file that must not
// outlive the process.
void last_words(void (*f)());
// Runs the function given to last_words, once.
void say_last_words();

// Time the interpreter has to act on a signal before the watchdog does.
constexpr int GRACE_MS = 60;

// Waits until `fd` has `events` (poll events) or a terminating signal is
// recorded, which is acted on (it does not return then).  timeout_ms -1
// waits without limit.  Returns the fd's revents (0 at the time-out), or -1
// with errno when the poll fails.
int wait_fd(int fd, short events, int timeout_ms);

// Waits for the child process `pid` to end like waitpid, acting on a
// terminating signal that arrives meanwhile.  Returns waitpid's result.
int wait_child(int pid, int *status);

}  // namespace termsig

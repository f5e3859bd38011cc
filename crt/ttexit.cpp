// The exit routine tt_exit: the one way the interpreter ends the process once
// the terminal may be open.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "crt/crtenv.h"
#include "crt/tt.h"
#include "platform/termsig.h"

namespace {
// Counts the entries to tt_exit. It is already above 0 while ttclose and exit_cleanup run, so a
// call that comes back from either is seen as a re-entry and does not start the clean-up a second
// time.
int g_entered = 0;
}

bool tt_terminating() { return g_entered > 0; }

[[noreturn]] static void abort_process() {
  if (crt_env.print_segments) crt_env.print_segments();
  std::fflush(stdout);
  std::fflush(stderr);
  // The default action is put back first, so that a handler set for SIGABRT does not catch the
  // abort.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

void tt_exit(int code, const char *message) {
  const char *prog = crt_env.progname ? crt_env.progname : "zandcore";
  const bool first = g_entered++ == 0;
  if (!first) {
    std::fprintf(stderr, "\n%s: %s\n", prog, message ? message : "");
    std::fprintf(stderr, "terminate() re-entered!\n");
  }
  const int trace = crt_trace();
  if (trace) std::fprintf(stderr, "terminating ...");
  // Both are read before ttclose, so the choices below rest on the terminal as it was at entry.
  const bool screen = tt_screen_used();
  const bool interactive = tt_interactive();
  if (tt_is_open()) ttclose();
  if (first && crt_env.exit_cleanup) crt_env.exit_cleanup();
  if (trace) std::fprintf(stderr, " done\n");
  if (message) {
    std::fprintf(stderr, "\n%s: %s\n", prog, message);
    if (screen && trace) std::fprintf(stdout, "\n%s: %s\n", prog, message);
  }
  termsig::disarm();
  // A code of -3 ends with status 3 when the answer is not y, end of input included.
  if (code < 0) {
    if (interactive) {
      std::fprintf(stdout, "\nDump core (y/[n]) ? ");
      std::fflush(stdout);
      int c = std::getchar();
      if (c == 'y' || c == 'Y') abort_process();
    } else {
      abort_process();
    }
    std::fflush(stdout);
    std::exit(-code);
  }
  std::fflush(stdout);
  std::exit(code);
}

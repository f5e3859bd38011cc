// Ending the process (terminate.h).
#include "kernel/src/terminate.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "crt/crtenv.h"
#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"


void exit_cleanup() {
  zd_call(ZR_EXIT_DLL);
  zd_call(ZR_EXIT_FILES);
  zd_call(ZR_EXIT_DB);
  zd_call(ZR_EXIT_DEVICE);
}

void fatal_exit(const char *message) {
  if (tt_is_open()) ttclose();
  std::fprintf(stderr, "\n%s\n", zd.ERRM);
  std::fprintf(stderr, "%s: %s\n", PROGNAME, message);
  terminate(1, nullptr);
}

void sys_beep() {
  if (isatty(STDOUT_FILENO)) {
    std::fputc('\a', stdout);
    std::fflush(stdout);
  }
}

void link_terminal_env() {
  crt_env.progname = PROGNAME;
  crt_env.stdin_tty = zd.stdin_tty != 0;
  crt_env.stdout_tty = zd.stdout_tty != 0;
  crt_env.trace_level = [] { return zd.trace; };
  crt_env.exit_cleanup = exit_cleanup;
  crt_env.print_segments = [] { dump_seglist(nullptr); };
}

// Ending the process (terminate.h).
#include "kernel/src/terminate.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "kernel/src/hooks.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"

void exit_cleanup() {
  zd_call(ZR_EXIT_SFA);
  zd_call(ZR_EXIT_DLL);
  zd_call(ZR_EXIT_FILES);
  zd_call(ZR_EXIT_DB);
  zd_call(ZR_EXIT_DEVICE);
}

void fatal_exit(const char *message) {
  // The terminal is closed before anything is written, so the two lines do not land on a screen it
  // still controls.
  if (zd_hooks.terminal_close) zd_hooks.terminal_close();
  std::fprintf(stderr, "\n%s\n", zd.ERRM);
  std::fprintf(stderr, "%s: %s\n", PROGNAME, message);
  // The message is already written, so null keeps it from being printed twice.
  exit_process(1, nullptr);
}

void exit_process(int code, const char *message) {
  if (zd_hooks.exit_process) zd_hooks.exit_process(code, message);
  // Reached only without a hook, or when the hook returns.
  exit_cleanup();
  if (message) std::fprintf(stderr, "\n%s: %s\n", PROGNAME, message);
  std::fflush(stdout);
  // A negative code loses its sign: -2 exits with 2.
  std::exit(code < 0 ? -code : code);
}

void sys_beep() {
  if (isatty(STDOUT_FILENO)) {
    std::fputc('\a', stdout);
    std::fflush(stdout);
  }
}

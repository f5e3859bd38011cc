// Ending the process (terminate.h).
#include "kernel/src/terminate.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/zd.h"

namespace {
int terminating;
}

void exit_cleanup() {
  zd_call(ZR_EXIT_DLL);
  zd_call(ZR_EXIT_FILES);
  zd_call(ZR_EXIT_DB);
  zd_call(ZR_EXIT_DEVICE);
}

void terminate(int code, const char *message) {
  if (terminating++) {
    std::fprintf(stderr, "\n%s: %s\n", PROGNAME, message ? message : "");
    std::fputs("terminate() re-entered!\n", stderr);
  }
  if (zd.trace) std::fputs("terminating ...", stderr);
  if (zd_hooks.ttclose) zd_hooks.ttclose();
  exit_cleanup();
  if (zd.trace) std::fputs(" done\n", stderr);
  if (message) std::fprintf(stderr, "\n%s: %s\n", PROGNAME, message);
  if (code < 0) {
    bool dump = true;
    if (zd.stdin_tty) {
      std::fputs("\nDump core (y/[n]) ? ", stderr);
      std::fflush(stderr);
      int c = std::getchar();
      dump = c == 'y' || c == 'Y';
    }
    if (dump) {
      dump_seglist(nullptr);
      std::fflush(nullptr);
      std::abort();
    }
    code = -code;
  }
  std::exit(code);
}

void fatal_exit(const char *message) {
  if (zd_hooks.ttclose) zd_hooks.ttclose();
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

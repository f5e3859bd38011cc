// Error recording and raising (errors.h).
#include "kernel/src/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/src/hooks.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "platform/linesvc.h"

namespace {

// The message defaults table: message number, buffer, default text.
struct MessageDefault {
  int number;
  char *buffer;
  const char *text;
};

}  // namespace

// Copies through a "%s" format, so the percent signs in the texts stay as they are and a long text
// is cut at ERRFMT_SIZE. The row numbered -1 ends the loop.
void init_message_defaults() {
  const MessageDefault table[] = {
      {100, zd.errfmt[0], "ERROR %d"},
      {101, zd.errfmt[1], "ERROR %d IN LINE %d"},
      {102, zd.errfmt[2], "ERROR %d IN LINE %d (%s)"},
      {200, zd.improper_response, "IMPROPER RESPONSE"},
      {-1, nullptr, nullptr},
  };
  for (const MessageDefault *m = table; m->number != -1; ++m)
    std::snprintf(m->buffer, ERRFMT_SIZE, "%s", m->text);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void set_error(int n) {
  // The state of a decoded line that raises the error, as its handling
  // reads it.
  if (line_state_lazy) {
    line_state_derive();
    line_state_lazy = false;
  }
  zd.intr.error.pending = 1;
  line_services_raise(LS_ERROR);
  zd.ERRN = n;
  zd.ERRL = zd.line_no;
  // An empty first format is taken as defaults not yet loaded, so an early error still gets its
  // text. The call rewrites the whole table, the improper-response text included.
  if (zd.errfmt[0][0] == 0) init_message_defaults();
  if (zd.line_no == 0) {
    std::snprintf(zd.ERRM, sizeof zd.ERRM, zd.errfmt[0], n);
  } else if (zd.cur_segment == zd.root_segment) {
    std::snprintf(zd.ERRM, sizeof zd.ERRM, zd.errfmt[1], n, int(zd.line_no));
  } else {
    char name[40];
    segment_name(zd.cur_segment, name, sizeof name);
    std::snprintf(zd.ERRM, sizeof zd.ERRM, zd.errfmt[2], n, int(zd.line_no), name);
  }
}
#pragma GCC diagnostic pop

void raise_error(int n) {
  set_error(n);
  update_screen();
  if (zd.trace) {
    std::fputs(zd.ERRM, stderr);
    std::fputc('\n', stderr);
  }
  // Nothing after the jump runs, here or in the callers up to the recovery point, so the error
  // state and the message must be complete before it.
  long_jump(zd.stmt_jmp, n);
}

void raise_memory_overflow() { raise_error(E_MEMORY); }

void zd_bad_code(const char *what) {
  if (zd.trace) std::fprintf(stderr, "Damaged line: %s\n", what);
  raise_error(E_INCOMPATIBLE_FILE);
}

void zd_assert_fail(const char *what, const char *file, int line) {
  // Output still buffered for stdout goes out first, so it comes before the message; abort is not
  // relied on to flush either stream.
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

// The terminal area: the terminal layer's part in the interpreter's
// start-up and resets (the screen handler of select code 8, the screen
// reset and refresh of the termination codes, the special-key table, key
// polling, the console poll between statements until the end-of-line events
// take it over), the screen hooks, and the ending of the process.
#include "kernel/src/crtlink.h"

#include <cstring>

#include "crt/console.h"
#include "crt/crtenv.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "kernel/src/area.h"
#include "kernel/src/hooks.h"
#include "kernel/src/segment.h"
#include "kernel/src/subsys.h"
#include "kernel/src/terminate.h"
#include "kernel/src/zd.h"
#include "crt/crthnd.h"
#include "outhnd/outfe.h"
#include "outhnd/prthnd.h"

namespace {

// Console poll of the end-of-line processing.  The events area's own
// end-of-line routine calls tt_poll() first and replaces this one.
void eol_console_poll() { tt_poll(); }

void screen_text(const char *text) { out_crt(text, int32_t(std::strlen(text))); }

int terminal_setup(int) {
  crthnd_install();
  prt_locale_utf8 = console_utf8();
  if (!zd_hooks.eol_events) zd_hooks.eol_events = eol_console_poll;
  if (tt_screen_used() && !zd_hooks.screen_text) zd_hooks.screen_text = screen_text;
  return 0;
}

int key_polling(int on) {
  ttasync(on != 0);
  return 0;
}

int special_keys(int) {
  kbd_special_clear();
  return 0;
}

int screen_reset_routine(int) {
  screen_reset();
  return 0;
}

int screen_refresh_routine(int) {
  screen_update_mode(true);
  return 0;
}

}  // namespace

void link_terminal_env() {
  crt_env.stdin_tty = zd.stdin_tty != 0;
  crt_env.stdout_tty = zd.stdout_tty != 0;
}

void install_terminal(AreaInstaller &a) {
  crt_env.progname = PROGNAME;
  crt_env.trace_level = [] { return zd.trace; };
  crt_env.exit_cleanup = exit_cleanup;
  crt_env.print_segments = [] { dump_seglist(nullptr); };
  crt_env.program_running = [] { return zd.run_state == 1; };
  zd_hooks.screen_update = screen_update;
  zd_hooks.beep = ttbeep;
  zd_hooks.terminal_close = [] {
    if (tt_is_open()) ttclose();
  };
  zd_hooks.exit_process = tt_exit;
  a.routine(ZR_TERMINAL_SETUP, terminal_setup);
  a.routine(ZR_KEY_POLLING, key_polling);
  a.routine(ZR_SPECIAL_KEYS, special_keys);
  a.routine(ZR_SCREEN_RESET, screen_reset_routine);
  a.routine(ZR_SCREEN_REFRESH, screen_refresh_routine);
}

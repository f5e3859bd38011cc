// The terminal layer's part in the interpreter's start-up and resets: the
// screen handler of select code 8, the screen reset and refresh of the
// termination codes, the special-key table, key polling, and the console
// poll between statements until the end-of-line events take it over.
#include <cstring>

#include "crt/screen.h"
#include "crt/tt.h"
#include "kernel/src/hooks.h"
#include "kernel/src/subsys.h"
#include "outhnd/crthnd.h"
#include "outhnd/outfe.h"

namespace {

// Console poll of the end-of-line processing.  The events area's own
// end-of-line routine calls tt_poll() first and replaces this one.
void eol_console_poll() { tt_poll(); }

void screen_text(const char *text) { out_crt(text, int32_t(std::strlen(text))); }

int terminal_setup(int) {
  crthnd_install();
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

ZD_ROUTINE(ZR_TERMINAL_SETUP, terminal_setup);
ZD_ROUTINE(ZR_KEY_POLLING, key_polling);
ZD_ROUTINE(ZR_SPECIAL_KEYS, special_keys);
ZD_ROUTINE(ZR_SCREEN_RESET, screen_reset_routine);
ZD_ROUTINE(ZR_SCREEN_REFRESH, screen_refresh_routine);

}  // namespace

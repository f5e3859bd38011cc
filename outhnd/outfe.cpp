/*
 * Routes each piece of text by its resolved select code, either to the hooks for the screen or to
 * the printer handler. The public calls reduce to out_dispatch, except that out_text_line goes
 * straight to prthnd_line for a printer. The caller sets out_req.raw and out_dispatch fills the
 * rest of out_req, which must be complete before a screen hook runs because those hooks take no
 * arguments. An error from the PRINT ALL echo ends the request before it is drawn.
 */
#include "outhnd/outfe.h"

#include "outhnd/prthnd.h"

OutRequest out_req;
OutEnv out_env;

int32_t dev_printer_is = SC_CRT;
int32_t dev_system_printer = SC_CRT;
int32_t dev_print_all = SC_CRT;
int32_t crt_width = 80;
int32_t print_all_status = 0;

namespace {

// Echoes the current screen request to the PRINT ALL device.
int out_print_all() {
  if (print_all_status != 0) {
    // The previous echo failed: let this one request reach the screen
    // unechoed, so that the message about the failure can be shown.
    print_all_status = 0;
    return 0;
  }
  if (dev_print_all == SC_CRT) return 0;
  // A raw request is echoed as a whole line even when it came with OUT_NOEOL, so out_crt_raw(text,
  // -5) puts five characters and a line end on the PRINT ALL device.
  int32_t control = out_req.raw ? static_cast<int32_t>(OUT_EOL) : out_req.control;
  print_all_status = prthnd_out(out_req.text, out_req.length, dev_print_all, control, out_req.fit,
                                out_req.display);
  return print_all_status;
}

int out_printer() {
  if (out_req.control == OUT_CR || out_req.control == OUT_LF || out_req.control == OUT_PAGE)
    out_req.length = 0;
  return prthnd_out(out_req.text, out_req.length, out_req.target, out_req.control, out_req.fit,
                    out_req.display);
}

int out_dispatch(const char *text, int32_t length, int32_t select_code, int32_t control,
                 int32_t fit, int32_t display) {
  out_req.target = out_resolve(select_code);
  out_req.text = text;
  out_req.length = length;
  out_req.control = control;
  out_req.fit = fit;
  out_req.display = display;
  if (out_req.target != SC_CRT) return out_printer();
  if (control == OUT_CR || control == OUT_LF || control == OUT_PAGE) out_req.length = 0;
  // An empty display-mode piece without a line end has no effect, so it returns before the copy
  // and the echo.
  if (control == OUT_NOEOL && out_req.length == 0 && display == 1) return 0;
  // The copy comes before the echo, so a failing PRINT ALL device cannot keep the request from it.
  if (out_env.screen_copy) out_env.screen_copy();
  if (int rc = out_print_all(); rc != 0) return rc;
  return out_env.screen ? out_env.screen() : 0;
}

}  // namespace

// Resolves one step only: the assigned device is returned as it stands, not looked up again.
int32_t out_resolve(int32_t select_code) {
  switch (select_code) {
    case SC_PRINT_ALL: return dev_print_all;
    case SC_SYSTEM_PRINTER: return dev_system_printer;
    case SC_PRINTER_IS: return dev_printer_is;
    default: return select_code;
  }
}

int out_text(const char *text, int32_t length, int32_t select_code, int32_t control, int32_t fit,
             int32_t display) {
  // out_dispatch leaves raw alone, so a 1 left by out_crt_raw would turn this request's control
  // into OUT_EOL in the echo.
  out_req.raw = 0;
  return out_dispatch(text, length, select_code, control, fit, display);
}

int out_text_line(const char *text, int32_t length, int32_t select_code, int32_t display) {
  const int32_t target = out_resolve(select_code);
  if (target == SC_CRT) {
    // If the text fails, its error is returned and the line end is not sent.
    if (int rc = out_text(text, length, select_code, OUT_NOEOL, 0, display)) return rc;
    return out_text(nullptr, 0, select_code, OUT_EOL, 0, display);
  }
  out_req.raw = 0;
  out_req.target = target;
  out_req.text = text;
  out_req.length = length;
  out_req.control = OUT_EOL;
  out_req.fit = 0;
  out_req.display = display;
  return prthnd_line(text, length, target, display);
}

int out_dev_len(const char *text, int32_t length, int32_t select_code, int32_t display) {
  // Length 0 takes the other branch and ends the line, so an empty piece cannot ask for OUT_NOEOL
  // here.
  if (length < 0) return out_text(text, -length, select_code, OUT_NOEOL, 0, display);
  return out_text(text, length, select_code, OUT_EOL, 0, display);
}

int out_dev(const char *text, int32_t length, int32_t select_code) {
  return out_dev_len(text, length, select_code, 0);
}

int out_dev_echo(const char *text, int32_t length, int32_t select_code) {
  return out_dev_len(text, length, select_code, 1);
}

int out_crt_mode(const char *text, int32_t length, int32_t display) {
  return out_dev_len(text, length, SC_CRT, display);
}

int out_crt(const char *text, int32_t length) { return out_crt_mode(text, length, 0); }

int out_crt_input(const char *text, int32_t length) { return out_crt_mode(text, length, 1); }

int out_crt_raw(const char *text, int32_t length) {
  out_req.raw = 1;
  if (length < 0) return out_dispatch(text, -length, SC_CRT, OUT_NOEOL, 0, 0);
  return out_dispatch(text, length, SC_CRT, OUT_EOL, 0, 0);
}

void out_screen_reset() {
  if (out_env.screen_reset) out_env.screen_reset();
}

void out_line_ended(int32_t select_code) {
  if (out_env.line_ended) out_env.line_ended(select_code);
}

void out_screen_size(int32_t *cols, int32_t *lines) {
  if (out_env.screen_size) {
    out_env.screen_size(cols, lines);
    return;
  }
  *cols = 80;
  *lines = 24;
}

int out_screen_resize(int32_t cols, int32_t lines) {
  return out_env.screen_resize ? out_env.screen_resize(cols, lines) : -1;
}

// Output front end: every piece of text the interpreter shows or prints
// passes through here, addressed by a select code.  The front end resolves
// the pseudo select codes to the devices currently assigned by PRINTER IS,
// SYSTEM PRINTER IS and PRINT ALL IS, hands screen output (select code 8) to
// the screen handler and everything else to the printer handler, and copies
// screen output to the PRINT ALL device.  It keeps no buffers: each call
// fills the one request record that the handlers read.
//
// Every entry point returns 0 or an interpreter error number; none raises.
// Only the interpreter thread calls the front end.
#pragma once

#include <cstdint>

// Control codes: what follows the text of a request.
enum OutControl : int32_t {
  OUT_EOL = 0,    // end the line
  OUT_ZONE = 1,   // move to the next 20-column zone
  OUT_NOEOL = 2,  // nothing: the next output continues the line
  OUT_SPA = 3,    // n blanks (n in the length argument, no text)
  OUT_CR = 4,     // carriage return only
  OUT_LF = 5,     // line feed only
  OUT_PAGE = 6,   // new page
  OUT_TAB = 7,    // to column n (n in the length argument, no text)
};

constexpr int32_t OUT_ZONE_WIDTH = 20;

// Select codes.
constexpr int32_t SC_CRT = 8;              // the screen
constexpr int32_t SC_NULL = 9;             // null printer: formatted, then discarded
constexpr int32_t SC_RESERVED = 10;        // cannot be assigned
constexpr int32_t SC_PRINTER_IS = -3;      // the current PRINTER IS device
constexpr int32_t SC_SYSTEM_PRINTER = -4;  // the current SYSTEM PRINTER IS device
constexpr int32_t SC_PRINT_ALL = -5;       // the current PRINT ALL IS device
constexpr int32_t SC_STDOUT = -6;
constexpr int32_t SC_STDERR = -7;
constexpr int32_t SC_TTY = -8;
constexpr int32_t SC_CONSOLE = -9;

// The request record, filled anew by every call.
struct OutRequest {
  int32_t target;    // select code after resolution
  const char *text;
  int32_t length;    // text length, or the count of OUT_SPA and OUT_TAB
  int32_t display;   // 1 display mode (at the cursor), 0 line mode
  int32_t fit;       // 1: one formatted number that must not be split
  int32_t raw;       // set only by out_crt_raw
  int32_t control;   // OutControl
};
extern OutRequest out_req;

// The three device assignments (real select codes; 8 at set-up), the CRT
// width for display-mode screen output (80 at set-up, -1 unlimited) and the
// result of the last echo to the PRINT ALL device.
extern int32_t dev_printer_is;
extern int32_t dev_system_printer;
extern int32_t dev_print_all;
extern int32_t crt_width;
extern int32_t print_all_status;

// Select code 8, line mode.
int out_crt(const char *text, int32_t length);
// Select code 8, display mode (input prompts).
int out_crt_input(const char *text, int32_t length);
int out_crt_mode(const char *text, int32_t length, int32_t display);
// Line mode to a select code.
int out_dev(const char *text, int32_t length, int32_t select_code);
// Display mode to a select code (PRINT USING).
int out_dev_echo(const char *text, int32_t length, int32_t select_code);
// A negative length sends the text of that length with OUT_NOEOL, otherwise
// the text with OUT_EOL.
int out_dev_len(const char *text, int32_t length, int32_t select_code, int32_t display);
// The general request.
int out_text(const char *text, int32_t length, int32_t select_code, int32_t control, int32_t fit,
             int32_t display);
// The text and then a line end: as the two requests out_text(text,
// OUT_NOEOL) and out_text(no text, OUT_EOL), in one to a printer.
int out_text_line(const char *text, int32_t length, int32_t select_code, int32_t display);
// Raw screen line (messages): negative length OUT_NOEOL, otherwise OUT_EOL.
int out_crt_raw(const char *text, int32_t length);

// Resolves a pseudo select code (-3, -4, -5) to its device; others unchanged.
int32_t out_resolve(int32_t select_code);

// What the output front end needs from the screen and the report writer, as
// hooks that the areas above fill in.  Each may be left empty.
struct OutEnv {
  // The screen handler: called for every request to select code 8 (after
  // the PRINT ALL echo); it reads out_req and returns 0 or an error number.
  // The reset clears its continuation state (device set-up and reset).
  // Empty: screen output is not drawn, as when standard output is not a
  // terminal.
  int (*screen)() = nullptr;
  void (*screen_reset)() = nullptr;
  // A copy of every request to select code 8, whether or not the screen
  // draws it (the remote debugger's output messages); it reads out_req.
  void (*screen_copy)() = nullptr;
  // Line counting for the report writer: both handlers call out_line_ended
  // with the select code after each line feed they write.
  void (*line_ended)(int32_t select_code) = nullptr;
  // The terminal's screen size and resize (CRTCOLS, CRTLINES and their
  // statements), 0 or -1.  Empty: 80 columns by 24 lines, the size without
  // a screen, and a resize is refused (-1).
  void (*screen_size)(int32_t *cols, int32_t *lines) = nullptr;
  int (*screen_resize)(int32_t cols, int32_t lines) = nullptr;
};

extern OutEnv out_env;

void out_screen_reset();
void out_line_ended(int32_t select_code);
void out_screen_size(int32_t *cols, int32_t *lines);
int out_screen_resize(int32_t cols, int32_t lines);

/*
 * Implements the screen port on top of ncurses. Starting it opens a curses screen on copies of the
 * caller's descriptors and creates the one port object, through which cells are converted to
 * curses characters and drawn; stopping it restores the terminal and frees that object. Cells
 * become wide characters on a UTF-8 console and single bytes otherwise. A change of window size
 * only sets a flag in the signal handler, and the next refresh acts on it.
 */
#include "crt/ncport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#ifndef NCURSES_WIDECHAR
// Has to be defined before <curses.h> is read, or the wide-character calls used below may not be
// declared.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "crt/codepage.h"
#include "crt/console.h"
#include "crt/tables.h"

namespace {

// The terminal's window changed its size.  The screen keeps the size it
// started with (curses is not told, so its picture of the screen stays
// whole); the next refresh repaints the terminal from that picture, so that
// rows the window cut off or gave back show what they hold.
volatile sig_atomic_t g_window_changed = 0;

// Curses attributes of the four port attribute bits, by table (every
// drawn cell goes through here).
struct AttrTable {
  attr_t a[16];
  constexpr AttrTable() : a() {
    for (int i = 0; i < 16; ++i) {
      attr_t r = A_NORMAL;
      if (i & PA_REVERSE) r |= A_REVERSE;
      if (i & PA_BLINK) r |= A_BLINK;
      if (i & PA_UNDERLINE) r |= A_UNDERLINE;
      if (i & PA_DIM) r |= A_DIM;
      a[i] = r;
    }
  }
};
constexpr AttrTable attr_table;

// The mask keeps the index inside the table; higher attribute bits are ignored.
inline attr_t attrs_of(uint16_t a) { return attr_table.a[a & 15]; }

// Owns the curses screen and both streams. The two cell buffers only grow and are reused from one
// draw to the next.
class NcursesPort final : public CursesPort {
 public:
  NcursesPort(SCREEN *s, FILE *in, FILE *out, bool utf8) : screen_(s), in_(in), out_(out), utf8_(utf8) {}
  ~NcursesPort() override {
    // The screen goes first because it still refers to the streams.
    if (screen_) delscreen(screen_);
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }
  void stop() {
    curs_set(1);
    endwin();
  }
  int lines() const override { return LINES; }
  int cols() const override { return COLS; }
  void draw(int row, int col, const PortCell *cells, int n) override { draw_into(stdscr, row, col, cells, n); }
  // Draws n cells from the given position. These curses calls neither wrap nor advance the cursor,
  // and cells beyond the right edge are dropped.
  void draw_into(WINDOW *win, int row, int col, const PortCell *cells, int n) {
    if (utf8_) {
      if (wide_.size() < size_t(n) + 1) wide_.resize(size_t(n) + 1);
      for (int i = 0; i < n; ++i) {
        wchar_t w[2] = {glyph(cells[i].ch), 0};
        setcchar(&wide_[size_t(i)], w, attrs_of(cells[i].attr), 0, nullptr);
      }
      mvwadd_wchnstr(win, row, col, wide_.data(), n);
    } else {
      if (narrow_.size() < size_t(n) + 1) narrow_.resize(size_t(n) + 1);
      chtype *out = narrow_.data();
      for (int i = 0; i < n; ++i) {
        uint32_t ch = cells[i].ch;
        chtype c = chtype(ch & 0xFF);
        // Line-drawing characters come from the terminal's own alternate set, whose table has 128
        // entries, hence the 7-bit mask.
        if (ch & CH_ALT) c = NCURSES_ACS(int(ch & 0x7F));
        else if (c < 32) c = ' ';
        out[i] = c | attrs_of(cells[i].attr);
      }
      narrow_[size_t(n)] = 0;
      mvwaddchnstr(win, row, col, narrow_.data(), n);
    }
  }
  void clear_to_eol(int row, int col) override {
    wmove(stdscr, row, col);
    wclrtoeol(stdscr);
  }
  void insert_rows(int row, int n) override {
    wmove(stdscr, row, 0);
    winsdelln(stdscr, n);
  }
  void delete_rows(int row, int n) override {
    wmove(stdscr, row, 0);
    winsdelln(stdscr, -n);
  }
  void move(int row, int col) override { wmove(stdscr, row, col); }
  void refresh() override {
    if (g_window_changed) {
      // Cleared before painting, so that a further change during the repaint is kept for the next
      // refresh.
      g_window_changed = 0;
      clearok(curscr, TRUE);
    }
    wrefresh(stdscr);
  }
  void touch() override { touchwin(stdscr); }
  void redraw() override {
    // Makes curses clear the terminal and send everything again, whereas touch() merely marks the
    // rows as changed for a later refresh.
    clearok(curscr, TRUE);
    wrefresh(stdscr);
  }
  void cursor(int state) override { curs_set(state); }
  void beep() override { ::beep(); }

 private:
  // The wide character of a console character.
  wchar_t glyph(uint32_t ch) const {
    int c = int(ch & 0xFF);
    if (ch & CH_ALT) {
      uint32_t u = acs_to_unicode(c);
      return wchar_t(u ? u : uint32_t(c));
    }
    // Control characters would have no single-cell picture, so they are shown as blanks; codes
    // without a Unicode value become '?'.
    if (c < 32 || c == 127) return L' ';
    uint32_t u = codepage_to_unicode(c);
    return u ? wchar_t(u) : L'?';
  }

  SCREEN *screen_;
  FILE *in_, *out_;
  bool utf8_;
  std::vector<cchar_t> wide_;
  std::vector<chtype> narrow_;
};

NcursesPort *g_port = nullptr;

extern "C" void window_changed(int) {
  g_window_changed = 1;
  console_wake();
}

// Installed before curses starts, which then leaves the signal to it.
void catch_window_changes(bool on) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on ? window_changed : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  // Lets system calls that can be restarted carry on after the signal instead of failing with
  // EINTR.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace

// Returns nullptr, with streams closed and the signal handler removed, if the terminal cannot be
// set up. The port belongs to this module: callers end it with ncurses_port_stop() and must not
// delete it.
CursesPort *ncurses_port_start(int in_fd, int out_fd) {
  // Duplicated so that closing the streams later leaves the caller's descriptors open.
  FILE *in = fdopen(dup(in_fd), "r");
  FILE *out = fdopen(dup(out_fd), "w");
  if (!in || !out) {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return nullptr;
  }
  catch_window_changes(true);
  SCREEN *s = newterm(nullptr, out, in);
  if (!s) {
    catch_window_changes(false);
    std::fclose(in);
    std::fclose(out);
    return nullptr;
  }
  set_term(s);
  // Ctrl-C and similar keys now arrive as input bytes instead of raising signals.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // Stops curses from breaking off a refresh when input is waiting.
  typeahead(-1);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  g_port = new NcursesPort(s, in, out, console_utf8());
  return g_port;
}

// Does nothing without a port, so a second call is harmless. endwin() must run while the screen
// still exists, hence stop() before the delete.
void ncurses_port_stop() {
  if (!g_port) return;
  g_port->stop();
  delete g_port;
  g_port = nullptr;
  catch_window_changes(false);
  g_window_changed = 0;
}

// Repaints after a window change even when nothing new has been drawn; refresh() clears the flag,
// so repeated calls cost little.
void ncurses_port_follow_window() {
  if (g_port && g_window_changed) g_port->refresh();
}

// `window` must point to a curses WINDOW. Without a running port the call is ignored.
void ncurses_draw_cells(void *window, int row, int col, const PortCell *cells, int n) {
  if (g_port) g_port->draw_into(static_cast<WINDOW *>(window), row, col, cells, n);
}

// The dialog windows on ncurses: a curses window per dialog over stdscr,
// drawn through the screen layer's cell writer.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "crt/ncport.h"
#include "dlg/dlgscreen.h"

namespace {

// Adapts curses windows to the window and screen interfaces of the dialogs. Cells are first drawn
// into a window, stage copies it to the virtual screen of curses, and update sends everything
// staged to the terminal at once. Where windows overlap, the one staged last shows.
class NcWindow final : public DlgWindow {
 public:
  explicit NcWindow(WINDOW *w) : w_(w) {}
  ~NcWindow() override { delwin(w_); }
  void put(int row, int col, const PortCell *cells, int n) override { ncurses_draw_cells(w_, row, col, cells, n); }
  void move(int row, int col) override { wmove(w_, row, col); }
  void touch() override { touchwin(w_); }
  void stage() override { wnoutrefresh(w_); }
  void clear_ok() override { clearok(w_, TRUE); }

 private:
  WINDOW *w_;
};

class NcScreen final : public DlgScreen {
 public:
  int lines() const override { return LINES; }
  int cols() const override { return COLS; }
  DlgWindow *open(int x, int y, int w, int h) override {
    // newwin takes height before width and row before column.
    WINDOW *win = newwin(h, w, y, x);
    if (!win) return nullptr;
    leaveok(win, FALSE);
    scrollok(win, FALSE);
    // The caller owns the window until it passes it to close.
    return new NcWindow(win);
  }
  void close(DlgWindow *window) override { delete window; }
  void text_touch() override {
    touchwin(stdscr);
    wnoutrefresh(stdscr);
  }
  void update() override { doupdate(); }
};

}  // namespace

DlgScreen *dlg_curses_screen() {
  static NcScreen screen;
  return &screen;
}

// The dialog toolkit's view of curses: one window per shown dialog over the
// text screen.  The terminal installs the ncurses implementation when the
// screen is used; tests install a recording one.  With none installed the
// screen is 80 by 24 and no window is made.
#pragma once

#include "crt/port.h"

class DlgWindow {
 public:
  virtual ~DlgWindow() = default;
  // Writes n cells at row, col of the window (within one row).
  virtual void put(int row, int col, const PortCell *cells, int n) = 0;
  // The window's cursor (where the terminal cursor goes when it is staged last).
  virtual void move(int row, int col) = 0;
  // Marks every line of the window as changed.
  virtual void touch() = 0;
  // Copies the window's changes to the virtual screen, to be shown by update.
  virtual void stage() = 0;
  // The next update repaints the whole terminal.
  virtual void clear_ok() = 0;
};

class DlgScreen {
 public:
  virtual ~DlgScreen() = default;
  virtual int lines() const = 0;
  virtual int cols() const = 0;
  // A window at screen column x, row y of w by h cells; nullptr when curses
  // cannot make it.
  virtual DlgWindow *open(int x, int y, int w, int h) = 0;
  virtual void close(DlgWindow *window) = 0;
  // Marks the whole text screen as changed and stages it.
  virtual void text_touch() = 0;
  // Shows what was staged.
  virtual void update() = 0;
};

// The window layer in use, or nullptr when the screen is not used.
extern DlgScreen *dlg_screen;

// The ncurses window layer on the terminal that the screen layer started.
DlgScreen *dlg_curses_screen();

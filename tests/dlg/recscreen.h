// A recording stand-in for the dialog windows: each window keeps its
// cells, staging copies the changed ones onto one screen grid over a text
// layer, and every operation is counted, so that tests can check both the
// picture and how much was drawn.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dlg/dlgscreen.h"

class RecScreen;

class RecWindow final : public DlgWindow {
 public:
  // Every cell starts dirty, so the first stage() covers the window's whole area, even where
  // nothing was put.
  RecWindow(RecScreen *s, int x, int y, int w, int h)
      : screen_(s), x(x), y(y), w(w), h(h), cells_(size_t(w * h), PortCell{' ', 0}), dirty_(size_t(w * h), true) {}
  void put(int row, int col, const PortCell *cells, int n) override;
  void move(int row, int col) override {
    cur_row = row;
    cur_col = col;
  }
  void touch() override { std::fill(dirty_.begin(), dirty_.end(), true); }
  void stage() override;
  void clear_ok() override { ++clear_oks; }

  const PortCell &at(int row, int col) const { return cells_[size_t(row * w + col)]; }

  RecScreen *screen_;
  int x, y, w, h;
  int cur_row = 0, cur_col = 0, clear_oks = 0;

 private:
  std::vector<PortCell> cells_;
  std::vector<bool> dirty_;
};

class RecScreen final : public DlgScreen {
 public:
  // text_ is copied from grid_, which works because grid_ is declared first.
  RecScreen(int lines = 24, int cols = 80)
      : lines_(lines), cols_(cols), grid_(size_t(lines * cols), PortCell{' ', 0}), text_(grid_) {}
  int lines() const override { return lines_; }
  int cols() const override { return cols_; }
  DlgWindow *open(int x, int y, int w, int h) override {
    // Lets a test make opening fail; a refused open is not counted.
    if (fail_open) return nullptr;
    auto win = std::make_unique<RecWindow>(this, x, y, w, h);
    RecWindow *p = win.get();
    windows.push_back(std::move(win));
    ++opens;
    return p;
  }
  // Destroys the window, so the caller's pointer is dead afterwards. Its cells stay in the grid
  // until text_touch() or another window overwrites them.
  void close(DlgWindow *window) override {
    ++closes;
    windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const auto &p) { return p.get() == window; }),
                  windows.end());
  }
  // Wipes the windows from the picture too. Cells staged earlier are no longer dirty, so a window
  // needs touch() and stage() to show again.
  void text_touch() override {
    ++text_touches;
    grid_ = text_;
  }
  // The window staged last decides the cursor; with no window open it stays where it was.
  void update() override {
    ++updates;
    if (!windows.empty()) {
      cursor_row = last_staged_row;
      cursor_col = last_staged_col;
    }
  }

  // The screen row as text (console characters as bytes), trailing blanks removed.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) s += char(grid_[size_t(r * cols_ + c)].ch & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  const PortCell &at(int r, int c) const { return grid_[size_t(r * cols_ + c)]; }
  // The text layer (what the screen layer drew).
  void text_row(int r, const std::string &s) {
    // Pads or cuts the string to the screen width. The grid shows it only after text_touch().
    for (int c = 0; c < cols_; ++c) text_[size_t(r * cols_ + c)] = PortCell{uint32_t(c < int(s.size()) ? s[size_t(c)] : ' '), 0};
  }
  // Leaves the cursor fields and each window's clear_oks alone.
  void reset_counts() { cells_put = puts = updates = opens = closes = text_touches = out_of_bounds = 0; }

  std::vector<std::unique_ptr<RecWindow>> windows;
  int cells_put = 0, puts = 0, updates = 0, opens = 0, closes = 0, text_touches = 0, out_of_bounds = 0;
  int cursor_row = -1, cursor_col = -1, last_staged_row = -1, last_staged_col = -1;
  bool fail_open = false;
  std::vector<PortCell> &grid() { return grid_; }

 private:
  friend class RecWindow;
  int lines_, cols_;
  std::vector<PortCell> grid_, text_;
};

inline void RecWindow::put(int row, int col, const PortCell *cells, int n) {
  ++screen_->puts;
  // A run that does not fit is dropped whole, not clipped: with w 10, col 8 and n 3 end at 11. It
  // still counts in puts, but not in cells_put.
  if (row < 0 || row >= h || col < 0 || col + n > w || n <= 0) {
    ++screen_->out_of_bounds;
    return;
  }
  screen_->cells_put += n;
  for (int i = 0; i < n; ++i) {
    cells_[size_t(row * w + col + i)] = cells[i];
    dirty_[size_t(row * w + col + i)] = true;
  }
}

inline void RecWindow::stage() {
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      size_t k = size_t(r * w + c);
      if (!dirty_[k]) continue;
      int sr = y + r, sc = x + c;
      // Parts off the screen are skipped: at x 70 on 80 columns, window columns 0 to 9 show and
      // column 10 does not. Skipped cells lose their dirty mark as well.
      if (sr >= 0 && sr < screen_->lines_ && sc >= 0 && sc < screen_->cols_)
        screen_->grid_[size_t(sr * screen_->cols_ + sc)] = cells_[k];
      dirty_[k] = false;
    }
  // Recorded even when no cell was dirty, so the order of staging alone settles the cursor for
  // update().
  screen_->last_staged_row = y + cur_row;
  screen_->last_staged_col = x + cur_col;
}

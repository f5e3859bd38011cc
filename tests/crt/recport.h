// A recording stand-in for the curses port: keeps a grid of what would be on
// the screen and counts the operations, so that tests can check both the
// picture and how it was drawn.
#pragma once

#include <string>
#include <vector>

#include "crt/port.h"

// Applies drawing, clearing and row moves to a grid in memory and logs them as they happen. Row
// inserts and deletes go into ops as text, the rows drawn into drawn_rows, and the other calls
// into counters or last-seen values. A test prepares the picture, calls reset_counts(), runs an
// update, then reads text() for the result and the logs for how it was reached.
class RecordingPort : public CursesPort {
 public:
  RecordingPort(int lines, int cols) : lines_(lines), cols_(cols), grid_(size_t(lines), blank_row()) {}
  int lines() const override { return lines_; }
  int cols() const override { return cols_; }
  void draw(int row, int col, const PortCell *cells, int n) override {
    ++draws;
    drawn_rows.push_back(row);
    // Cells past the right edge are dropped. The row is not checked, so it must lie inside the
    // grid.
    for (int i = 0; i < n && col + i < cols_; ++i) grid_[size_t(row)][size_t(col + i)] = cells[i];
  }
  void clear_to_eol(int row, int col) override {
    ++clears;
    for (int c = col; c < cols_; ++c) grid_[size_t(row)][size_t(c)] = PortCell{' ', 0};
  }
  void insert_rows(int row, int n) override {
    ops.push_back("ins " + std::to_string(row) + " " + std::to_string(n));
    // Each pass pushes the bottom row off, so the grid keeps its height. On 24 rows, "del 0 1"
    // followed by "ins 20 1" leaves rows 21 to 23 where they were.
    for (int i = 0; i < n; ++i) {
      grid_.insert(grid_.begin() + row, blank_row());
      grid_.pop_back();
    }
  }
  void delete_rows(int row, int n) override {
    ops.push_back("del " + std::to_string(row) + " " + std::to_string(n));
    for (int i = 0; i < n; ++i) {
      grid_.erase(grid_.begin() + row);
      grid_.push_back(blank_row());
    }
  }
  void move(int row, int col) override {
    cur_row = row;
    cur_col = col;
  }
  void refresh() override { ++refreshes; }
  void touch() override { ++touches; }
  void redraw() override { ++redraws; }
  void cursor(int state) override { cursor_state = state; }
  void beep() override { ++beeps; }

  // Row text (console characters as bytes) and attributes.
  std::string text(int row) const {
    std::string s;
    for (const PortCell &c : grid_[size_t(row)]) s += char(c.ch & 0xFF);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  const PortCell &at(int row, int col) const { return grid_[size_t(row)][size_t(col)]; }
  void set_row_text(int row, const std::string &s) {
    for (int c = 0; c < cols_; ++c) grid_[size_t(row)][size_t(c)] = PortCell{uint32_t(c < int(s.size()) ? s[size_t(c)] : ' '), 0};
  }
  // The grid and the last cursor position stay as they are.
  void reset_counts() {
    draws = clears = refreshes = touches = redraws = beeps = 0;
    ops.clear();
    drawn_rows.clear();
  }

  int draws = 0, clears = 0, refreshes = 0, touches = 0, redraws = 0, beeps = 0;
  int cur_row = -1, cur_col = -1, cursor_state = -1;
  std::vector<std::string> ops;
  std::vector<int> drawn_rows;

 private:
  std::vector<PortCell> blank_row() const { return std::vector<PortCell>(size_t(cols_), PortCell{' ', 0}); }
  // Declared before grid_, because the constructor fills grid_ through blank_row(), which reads
  // cols_.
  int lines_, cols_;
  std::vector<std::vector<PortCell>> grid_;
};

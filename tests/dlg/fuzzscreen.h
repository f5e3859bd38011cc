// The window layer of the dialog fuzz targets: every write is checked
// against its window and nothing else is kept, so that an input costs the
// toolkit's own drawing and no copy of cells.  One screen serves every
// input; its windows are those the toolkit holds open.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "dlg/dlgscreen.h"

class BoundsScreen final : public DlgScreen {
 public:
  int lines() const override { return 24; }
  int cols() const override { return 80; }
  DlgWindow *open(int, int, int w, int h) override {
    windows_.push_back(std::make_unique<Window>(this, w, h));
    return windows_.back().get();
  }
  void close(DlgWindow *window) override {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](const auto &p) { return p.get() == window; }),
                   windows_.end());
  }
  void text_touch() override {}
  void update() override {}

  // A write fell outside its window (or wrote no cell).
  bool out_of_bounds = false;

 private:
  struct Window final : DlgWindow {
    Window(BoundsScreen *s, int w, int h) : screen(s), w(w), h(h) {}
    void put(int row, int col, const PortCell *, int n) override {
      if (row < 0 || row >= h || col < 0 || col + n > w || n <= 0) screen->out_of_bounds = true;
    }
    void move(int, int) override {}
    void touch() override {}
    void stage() override {}
    void clear_ok() override {}
    BoundsScreen *screen;
    int w, h;
  };
  std::vector<std::unique_ptr<Window>> windows_;
};

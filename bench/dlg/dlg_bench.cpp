// Dialog drawing into curses on /dev/null: a dialog of 40 controls drawn
// whole by the toolkit, against the same cells written with plain ncurses
// calls; and how many cells a focus move draws again.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "crt/codepage.h"
#include "crt/console.h"
#include "crt/ncport.h"
#include "crt/tables.h"
#include "dlg/dialog.h"
#include "dlg/dlgscreen.h"
#include "dlg/object.h"

namespace {

// The window layer on ncurses, recording every put (for the plain replay)
// and counting cells.
struct Put {
  int row, col;
  std::vector<PortCell> cells;
};

class CountingWindow final : public DlgWindow {
 public:
  CountingWindow(DlgWindow *w, std::vector<Put> *rec, long *cells) : w_(w), rec_(rec), cells_(cells) {}
  ~CountingWindow() override { delete w_; }
  void put(int row, int col, const PortCell *c, int n) override {
    *cells_ += n;
    if (rec_) rec_->push_back(Put{row, col, std::vector<PortCell>(c, c + n)});
    w_->put(row, col, c, n);
  }
  void move(int row, int col) override { w_->move(row, col); }
  void touch() override { w_->touch(); }
  void stage() override { w_->stage(); }
  void clear_ok() override { w_->clear_ok(); }
  DlgWindow *w_;
  std::vector<Put> *rec_;
  long *cells_;
};

class CountingScreen final : public DlgScreen {
 public:
  explicit CountingScreen(DlgScreen *s) : s_(s) {}
  int lines() const override { return s_->lines(); }
  int cols() const override { return s_->cols(); }
  DlgWindow *open(int x, int y, int w, int h) override {
    DlgWindow *win = s_->open(x, y, w, h);
    return win ? new CountingWindow(win, record, &cells) : nullptr;
  }
  void close(DlgWindow *w) override { delete w; }
  void text_touch() override { s_->text_touch(); }
  void update() override { s_->update(); }
  DlgScreen *s_;
  std::vector<Put> *record = nullptr;
  long cells = 0;
};

CountingScreen *screen() {
  static CountingScreen *s = [] {
    setenv("TERM", "xterm", 0);
    int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    if (!ncurses_port_start(in, out)) std::abort();
    codepage_select(850);
    tables_init(0);
    tables_init(1);
    return new CountingScreen(dlg_curses_screen());
  }();
  return s;
}

// A dialog of 40 controls: 10 rows of a label, a check box, a radio button
// and a push button.
void build(bool counting = true) {
  dm_delete_all();
  CountingScreen *s = screen();
  dlg_screen = counting ? static_cast<DlgScreen *>(s) : s->s_;
  dm_new("d", "dialog");
  dm_set("d.w", DialogValue::integer(78));
  dm_set("d.h", DialogValue::integer(22));
  dm_set("d.title", DialogValue::string("Forty controls"));
  for (int i = 0; i < 10; ++i) {
    std::string n = std::to_string(i);
    auto make = [&](const char *kind, const std::string &name, int x, const char *text) {
      std::string p = "d." + name + n;
      dm_new(p.c_str(), kind);
      dm_set((p + ".x").c_str(), DialogValue::integer(x));
      dm_set((p + ".y").c_str(), DialogValue::integer(1 + 2 * i));
      dm_set((p + ".text").c_str(), DialogValue::string(text));
    };
    make("statictext", "l", 2, "Label of the row");
    make("checkbox", "c", 22, "&Checked item");
    make("radiobutton", "r", 42, "&Radio choice");
    make("pushbutton", "b", 62, "&Button");
  }
}

void BM_ToolkitDraw(benchmark::State &state) {
  build(false);
  DialogObject *top = dm_find("d");
  dm_draw("d");
  for (auto _ : state) {
    dm_mark(top, RD_ALL);
    dm_draw_object(top);
    dm_show_window(top->row);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToolkitDraw);

// The same cells, recorded from one drawing, written with ncurses calls.
void BM_PlainNcurses(benchmark::State &state) {
  build();
  std::vector<Put> rec;
  screen()->record = &rec;
  dm_draw("d");
  screen()->record = nullptr;
  // Only the cells of one whole drawing (the first put of the window on).
  WINDOW *w = newwin(22, 78, 1, 1);
  // The port draws narrow characters unless the terminal works in UTF-8.
  bool wide = console_utf8();
  std::vector<std::vector<chtype>> narrow;
  for (const Put &p : rec) {
    std::vector<chtype> c(p.cells.size() + 1);
    for (size_t i = 0; i < p.cells.size(); ++i) {
      chtype ch = p.cells[i].ch & 0xFF;
      if (p.cells[i].attr & PA_REVERSE) ch |= A_REVERSE;
      if (p.cells[i].attr & PA_UNDERLINE) ch |= A_UNDERLINE;
      c[i] = ch;
    }
    narrow.push_back(std::move(c));
  }
  std::vector<std::vector<cchar_t>> rows;
  for (const Put &p : rec) {
    std::vector<cchar_t> cc(p.cells.size() + 1);
    for (size_t i = 0; i < p.cells.size(); ++i) {
      wchar_t ch[2] = {wchar_t(codepage_to_unicode(int(p.cells[i].ch & 0xFF))), 0};
      if (!ch[0]) ch[0] = L' ';
      attr_t a = (p.cells[i].attr & PA_REVERSE) ? A_REVERSE : A_NORMAL;
      if (p.cells[i].attr & PA_UNDERLINE) a |= A_UNDERLINE;
      setcchar(&cc[i], ch, a, 0, nullptr);
    }
    rows.push_back(std::move(cc));
  }
  for (auto _ : state) {
    for (size_t k = 0; k < rec.size(); ++k) {
      int n = int(rec[k].cells.size());
      if (wide) mvwadd_wchnstr(w, rec[k].row, rec[k].col, rows[k].data(), n);
      else mvwaddchnstr(w, rec[k].row, rec[k].col, narrow[k].data(), n);
    }
    wmove(w, 1, 1);
    wnoutrefresh(w);
    doupdate();
  }
  delwin(w);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainNcurses);

// A focus move draws the two controls it concerns: the counters are the
// cells of one whole drawing and of one focus move.
void BM_FocusMove(benchmark::State &state) {
  build();
  DialogObject *top = dm_find("d");
  screen()->cells = 0;
  dm_draw("d");
  long whole = screen()->cells;
  DialogObject *a = dm_find("d.b0"), *b = dm_find("d.b1");
  dm_set_focus(a);
  dm_draw_object(top);
  screen()->cells = 0;
  long moves = 0;
  for (auto _ : state) {
    dm_set_focus(moves % 2 ? a : b);
    dm_draw_object(top);
    dm_show_window(top->row);
    ++moves;
  }
  state.counters["cells_whole"] = double(whole);
  state.counters["cells_per_move"] = double(screen()->cells) / double(moves ? moves : 1);
}
BENCHMARK(BM_FocusMove);

// A file of 1 MB in 20,000 lines (made once).
const std::string &big_file() {
  static const std::string path = [] {
    std::string p = "/tmp/zd_dlg_bench_20000.txt";
    std::string text;
    for (int i = 0; i < 20000; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(51, 'x');
      text += line + "\n";
    }
    FILE *f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
    return p;
  }();
  return path;
}

// A ListBox's content set from the file (bench/dlg/listbox_vs_wc.sh sets it
// beside wc -l on the same file).
void BM_ListBoxFile(benchmark::State &state) {
  build();
  dm_new("d.list", "listbox");
  dm_set("d.list.w", DialogValue::integer(40));
  dm_set("d.list.h", DialogValue::integer(10));
  DialogValue path = DialogValue::string(big_file());
  for (auto _ : state)
    if (dm_set("d.list.file", path) != 0) std::abort();
  DialogValue n;
  dm_get("d.list.vheight", &n);
  state.counters["lines"] = n.i;
  state.SetBytesProcessed(int64_t(state.iterations()) * 1020000);
}
BENCHMARK(BM_ListBoxFile)->Unit(benchmark::kMillisecond);

// One keystroke in the middle of a 20,000-line EditText: the cells drawn
// again are one row of the view.
void BM_KeystrokeIn20000Lines(benchmark::State &state) {
  build();
  dm_new("d.e", "edittext");
  dm_set("d.e.multiline", DialogValue::integer(1));
  dm_set("d.e.y", DialogValue::integer(1));
  dm_set("d.e.w", DialogValue::integer(60));
  dm_set("d.e.h", DialogValue::integer(12));
  dm_set("d.e.file", DialogValue::string(big_file()));
  dm_set("d.e.cy", DialogValue::integer(10000));
  dm_set("d.e.focus", DialogValue::integer(1));
  DialogObject *top = dm_find("d"), *e = dm_find("d.e");
  dm_draw("d");
  screen()->cells = 0;
  long keys = 0;
  for (auto _ : state) {
    e->cls->key(e, keys % 2 ? 8 : 'x');
    dm_draw_object(top);
    dm_show_window(top->row);
    ++keys;
  }
  state.counters["cells_per_key"] = double(screen()->cells) / double(keys ? keys : 1);
}
BENCHMARK(BM_KeystrokeIn20000Lines);

}  // namespace

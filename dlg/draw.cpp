// Dialog windows and drawing: a curses window per shown dialog in a
// stacking list over the text screen, the drawing primitives of the
// classes, the walk that draws what the redraw flags ask for, the screen
// layer's repaint hook and the dump.
#include <cstdio>

#include "crt/tables.h"
#include "dlg/dlgenv.h"
#include "dlg/dlgscreen.h"
#include "dlg/object.h"

DlgScreen *dlg_screen = nullptr;

namespace {

// A row is linked here when its window is opened and unlinked when it is closed, which is why the
// walks over the list use r->window without a test.
DialogRow *win_front = nullptr;  // newest
DialogRow *win_back = nullptr;   // oldest
int cursor_state = 0;            // restored after every update of the toolkit

constexpr int kMaxDepth = 8;  // the top-level dialog and seven levels below it

// Frame characters of the line-drawing map per border style: top-left, top,
// top-right, left, right, bottom-left, bottom, bottom-right.
const char frames[4][9] = {"R,T..F,G", "Q;W::A;S", "R,T.:F;S", "Q;T:.F,G"};

// At either end of the list the missing neighbour is replaced by win_front or win_back, so both
// stay right when the only row leaves.
void unlink_window(DialogRow *row) {
  if (row->newer) row->newer->older = row->older;
  else if (win_front == row) win_front = row->older;
  if (row->older) row->older->newer = row->newer;
  else if (win_back == row) win_back = row->newer;
  row->newer = row->older = nullptr;
}

void push_front(DialogRow *row) {
  row->older = win_front;
  row->newer = nullptr;
  if (win_front) win_front->newer = row;
  win_front = row;
  if (!win_back) win_back = row;
}

void restore_cursor() {
  if (dlg_env.cursor) dlg_env.cursor(cursor_state);
}

// Shows the text screen and every dialog window again, oldest first.
void repaint_all() {
  if (!dlg_screen) return;
  // The text screen is staged first and would cover the dialogs, so each window is touched to be
  // staged in full on top of it.
  dlg_screen->text_touch();
  for (DialogRow *r = win_back; r; r = r->newer) {
    r->window->touch();
    r->window->stage();
  }
  dlg_screen->update();
  restore_cursor();
}

// Does not repaint what the window covered; callers follow it with repaint_all, once for a whole
// batch if they close several.
void close_window(DialogRow *row) {
  unlink_window(row);
  if (dlg_screen) dlg_screen->close(row->window);
  row->window = nullptr;
}

Rect screen_rect() { return Rect{0, 0, dm_screen_cols(), dm_screen_lines()}; }

// Makes sure a shown dialog has its window at the front (steps 1-3).
int ensure_window(DialogRow *row) {
  DialogObject *top = row->top;
  if (!dlg_screen) return DS_OK;
  // The win_ fields hold the rectangle the dialog asked for, not the clipped one, so a dialog
  // partly off the screen does not look moved at each draw.
  if (row->window && (row->win_x != top->x || row->win_y != top->y || row->win_w != top->w || row->win_h != top->h)) {
    close_window(row);
    repaint_all();
  }
  if (!row->window) {
    Rect clip{top->x, top->y, top->w, top->h};
    // A dialog wholly off the screen gets no window, and that is not an error. One at column 70
    // and 20 wide on an 80-column screen gets a window of 10 columns.
    if (!rect_intersect(screen_rect(), &clip)) return DS_OK;
    DlgWindow *w = dlg_screen->open(clip.x, clip.y, clip.w, clip.h);
    if (!w) return DS_MEMORY;
    row->window = w;
    row->win_x = top->x;
    row->win_y = top->y;
    row->win_w = top->w;
    row->win_h = top->h;
    row->view_x = clip.x;
    row->view_y = clip.y;
    row->view_w = clip.w;
    row->view_h = clip.h;
    push_front(row);
    // A new window has no content yet, so the whole dialog is marked for drawing.
    dm_mark(top, RD_ALL);
    return DS_OK;
  }
  if (win_front != row) {
    unlink_window(row);
    push_front(row);
    // The content is still valid and only hidden by other windows; touching it makes the next
    // stage copy all of it.
    row->window->touch();
  }
  return DS_OK;
}

// ox and oy are the parent's origin in window coordinates. A parent is drawn before its children
// so that they lie on top of it, and each child is clipped to what is left of its parent. A hidden
// object returns early and keeps its redraw flags for when it is shown.
void draw_tree(DialogObject *o, int ox, int oy, const Rect &clip, int depth) {
  if (!o->visible) return;
  Rect full{ox + o->x, oy + o->y, o->w, o->h};
  Rect c = full;
  if (!rect_intersect(clip, &c)) return;
  if (o->redraw) {
    if (o->cls->draw) o->cls->draw(o, DrawArea{o->row->window, full, c});
    o->redraw = 0;
  }
  if (depth + 1 >= kMaxDepth) return;
  for (DialogObject *k = o->first_child; k; k = k->next) draw_tree(k, full.x, full.y, c, depth + 1);
}

// Shown: the object and every object above it visible.
bool shown_all(const DialogObject *o) {
  for (; o; o = o->parent)
    if (!o->visible) return false;
  return true;
}

// Takes window coordinates. With a clip from column 5 of width 10, 20 cells put at column 3 give
// from 2 and end 12, so 10 cells are written at column 5.
void put_clipped(const DrawArea &a, int x, int y, const PortCell *cells, int n) {
  if (!a.win || y < a.clip.y || y >= a.clip.y + a.clip.h) return;
  int from = 0;
  if (x < a.clip.x) from = a.clip.x - x;
  int end = n;
  if (x + n > a.clip.x + a.clip.w) end = a.clip.x + a.clip.w - x;
  if (end <= from) return;
  a.win->put(y, x + from, cells + from, end - from);
}

void dump(const DialogObject *o, int depth) {
  int ind = depth * 2;
  std::fprintf(stderr, "%*s%s %s {\n", ind, "", o->cls->name, o->name.c_str());
  // Strings that are empty and integers that are 0 are left out of the output.
  dm_attr_walk(const_cast<DialogObject *>(o), AC_READ | AC_WRITE,
               [&](DialogObject *, const DialogAttr &a, const DialogValue &v) {
                 if (v.type == DV_STRING && !v.s.empty())
                   std::fprintf(stderr, "%*s %s = \"%s\"\n", ind, "", a.name, v.s.c_str());
                 else if (v.type == DV_INT && v.i != 0)
                   std::fprintf(stderr, "%*s %s = %d\n", ind, "", a.name, int(v.i));
               });
  std::fputc('\n', stderr);
  for (const DialogObject *c = o->first_child; c; c = c->next) dump(c, depth + 1);
  std::fprintf(stderr, "%*s}\n", ind, "");
}

}  // namespace

uint16_t dm_attr(int code) { return uint16_t(code & 15); }

uint32_t dm_char_of(int font, int ch) {
  ch &= 0xFF;
  return font == 1 ? crt_out_char(2, ch) : crt_out_char(0, ch);
}

void dm_put(const DrawArea &a, int column, int row, const PortCell *cells, int n) {
  put_clipped(a, a.full.x + column, a.full.y + row, cells, n);
}

void dm_fill(const DrawArea &a, Rect r, int code, int ch) {
  if (!a.win) return;
  r.x += a.full.x;
  r.y += a.full.y;
  if (!rect_intersect(a.clip, &r)) return;
  PortCell cells[256];
  PortCell cell{dm_char_of(0, ch), dm_attr(code)};
  for (int i = 0; i < 256; ++i) cells[i] = cell;
  // Rows wider than the buffer go out in pieces: a width of 300 is written as 256 cells and then
  // 44.
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; x += 256) a.win->put(y, x, cells, std::min(256, r.x + r.w - x));
}

// Positions are relative to the object. A style outside 1 to 4 or an empty size draws nothing, a
// height of 1 gives the top edge alone, and a width of 1 gives only the left-hand characters.
void dm_box(const DrawArea &a, int x, int y, int w, int h, int code, int style) {
  if (!a.win || style < 1 || style > 4 || w <= 0 || h <= 0) return;
  const char *f = frames[style - 1];
  uint16_t attr = dm_attr(code);
  auto cell = [&](int k) { return PortCell{crt_out_char(2, f[k]), attr}; };
  PortCell row[256];
  // Top and bottom edges, in pieces of the buffer.
  for (int edge = 0; edge < 2 && (edge == 0 || h > 1); ++edge) {
    int yy = edge == 0 ? y : y + h - 1;
    // The top edge uses entries 0 to 2 of the frame string and the bottom edge 5 to 7; 3 and 4 are
    // the sides.
    int l = edge == 0 ? 0 : 5, m = l + 1, r = l + 2;
    for (int col = 0; col < w; col += 256) {
      int n = std::min(256, w - col);
      for (int i = 0; i < n; ++i) {
        int c = col + i;
        row[i] = cell(c == 0 ? l : c == w - 1 ? r : m);
      }
      dm_put(a, x + col, yy, row, n);
    }
  }
  PortCell left = cell(3), right = cell(4);
  for (int yy = y + 1; yy < y + h - 1; ++yy) {
    dm_put(a, x, yy, &left, 1);
    if (w > 1) dm_put(a, x + w - 1, yy, &right, 1);
  }
}

void dm_char(const DrawArea &a, int column, int row, int code, int ch) {
  PortCell c{dm_char_of(0, ch), dm_attr(code)};
  dm_put(a, column, row, &c, 1);
}

// Fills exactly count cells, padding with blanks in the same attribute. In TX_MARKED mode the
// first & underlines the character after it and a backslash takes the next one literally. With
// count 8, "&Open" gives an underlined O, "pen" and 4 blanks.
void dm_text(const DrawArea &a, int column, int row, int count, int code, int font, std::string_view text, int mode) {
  if (!a.win || count <= 0) return;
  uint16_t attr = dm_attr(code);
  PortCell buf[256];
  int n = 0, col = column;
  auto emit = [&](uint32_t ch, uint16_t at) {
    buf[n++] = PortCell{ch, at};
    if (n == 256) {
      dm_put(a, col, row, buf, n);
      col += n;
      n = 0;
    }
  };
  // Modes other than TX_PLAIN show the first line of the text only.
  if (mode != TX_PLAIN) {
    size_t lf = text.find('\n');
    if (lf != std::string_view::npos) text = text.substr(0, lf);
  }
  // Counts cells, not bytes, so the marking characters take no room.
  int left = count;
  bool amp = false;
  for (size_t i = 0; i < text.size() && left > 0; ++i) {
    unsigned char c = (unsigned char)text[i];
    uint16_t at = attr;
    if (mode == TX_MARKED) {
      if (c == '\\' && i + 1 < text.size()) {
        c = (unsigned char)text[++i];
      } else if (c == '&' && !amp) {
        amp = true;
        // A lone & at the end of the text marks nothing and is not drawn.
        if (i + 1 >= text.size()) break;
        c = (unsigned char)text[++i];
        at |= PA_UNDERLINE;
      }
    }
    emit(dm_char_of(font, c), at);
    --left;
  }
  uint32_t blank = dm_char_of(0, ' ');
  for (; left > 0; --left) emit(blank, attr);
  if (n) dm_put(a, col, row, buf, n);
}

// Only records the position, in window coordinates; dm_show_window moves the window's cursor there
// later.
void dm_cursor_at(DialogObject *o, const DrawArea &a, int column, int row, int mode) {
  DialogRow *r = o->row;
  r->cursor_x = a.full.x + column;
  r->cursor_y = a.full.y + row;
  r->cursor_mode = mode;
}

void dm_window_remove(DialogRow *row) {
  if (!row->window) return;
  close_window(row);
  repaint_all();
}

// Draws one object and what lies below it, but shows nothing on the terminal until dm_show_window.
// A hidden object, or one under a hidden parent, counts as success.
int dm_draw_object(DialogObject *o) {
  if (!shown_all(o)) return DS_OK;
  DialogRow *row = o->row;
  int rc = ensure_window(row);
  if (rc != DS_OK || !row->window) return rc;
  // Place and clip the object as the drawing of its whole dialog would.
  DialogObject *chain[kMaxDepth];
  int depth = 0;
  for (DialogObject *p = o; p; p = p->parent) {
    if (depth == kMaxDepth) return DS_OK;  // too deep to be drawn
    chain[depth++] = p;
  }
  // Subtracting the view origin turns screen positions into window positions. A dialog at column
  // 10 has view_x 10 and starts at 0; one at column -5 has view_x 0 and starts at -5, its first
  // five columns clipped.
  int ox = -row->view_x, oy = -row->view_y;
  Rect clip{0, 0, row->view_w, row->view_h};
  // Goes from the top-level dialog down to the object's parent. The object itself is left out
  // because draw_tree adds its position.
  for (int i = depth - 1; i > 0; --i) {
    DialogObject *p = chain[i];
    Rect full{ox + p->x, oy + p->y, p->w, p->h};
    if (!rect_intersect(full, &clip)) return DS_OK;
    ox = full.x;
    oy = full.y;
  }
  // The object's true level is passed so that the depth limit cuts at the same place as in a draw
  // of the whole dialog.
  draw_tree(o, ox, oy, clip, depth - 1);
  return DS_OK;
}

// Shows a dialog's window with its cursor.
void dm_show_window(DialogRow *row) {
  if (!dlg_screen || !row->window) return;
  row->window->move(row->cursor_y, row->cursor_x);
  row->window->stage();
  dlg_screen->update();
}

void dm_set_cursor_state(int state) {
  cursor_state = state;
  restore_cursor();
}


int dm_draw(const char *path) {
  DialogObject *o;
  if (!path || !*path) {
    if (!win_front) return DS_OK;
    o = win_front->top;
  } else {
    o = dm_find(path);
    if (!o) return DS_PATH;
  }
  // Drawing a top-level dialog by path also shows it, whereas a hidden control stays hidden.
  if (!o->parent && !o->visible) {
    o->visible = 1;
    o->redraw |= RD_ALL;
  }
  int rc = dm_draw_object(o);
  if (rc != DS_OK) return rc;
  dm_show_window(o->row);
  restore_cursor();
  return DS_OK;
}

int dm_screen(int op) {
  switch (op) {
    case -1: return win_front != nullptr;
    case 0:
      if (!win_front || !dlg_screen) return 0;
      win_front->window->clear_ok();
      win_front->window->touch();
      win_front->window->stage();
      dlg_screen->update();
      restore_cursor();
      return 1;
    case 1:
      repaint_all();
      return win_front != nullptr;
    case 2: {
      if (!dlg_screen) return 0;
      for (DialogRow *r = win_back; r; r = r->newer) {
        DialogObject *top = r->top;
        Rect clip{top->x, top->y, top->w, top->h};
        if (!rect_intersect(screen_rect(), &clip)) return 0;
        // The new window is opened before the old one is closed, so a failure leaves the row with
        // a usable window. Replacing it in place keeps the stacking order. The content is only
        // marked here and is drawn when the dialog is next drawn.
        DlgWindow *w = dlg_screen->open(clip.x, clip.y, clip.w, clip.h);
        if (!w) return DS_MEMORY;
        dlg_screen->close(r->window);
        r->window = w;
        r->view_x = clip.x;
        r->view_y = clip.y;
        r->view_w = clip.w;
        r->view_h = clip.h;
        dm_mark(top, RD_ALL);
      }
      dlg_screen->update();
      restore_cursor();
      return win_front != nullptr;
    }
    default: return 0;
  }
}

void dm_dump(const DialogObject *o) { dump(o, 0); }


// Removes every window at once (all dialogs are being deleted).
void dm_windows_close_all() {
  // Each close moves win_front to the next older row until none is left, and a single repaint then
  // restores the text screen.
  if (!win_front) return;
  while (win_front) close_window(win_front);
  repaint_all();
}

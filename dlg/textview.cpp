// The text view shared by ListBox, EditText and HelpText (textview.h).
#include "dlg/textview.h"


#include <algorithm>
#include <cstring>
#include <new>

#include "crt/keys.h"
#include "dlg/dlgenv.h"
#include "dlg/textfile.h"
#include "platform/fs.h"

namespace {

// These bytes are codes within the text and take no column. Widths and cursor columns skip them,
// while byte offsets count them.
inline bool is_code(unsigned char c) { return c >= 128 && c <= 159; }

// The line that holds byte offset off (the last line for the end).
int32_t line_of(const TextView &v, int64_t off) {
  auto it = std::upper_bound(v.lines.begin(), v.lines.end(), off,
                             [](int64_t o, const TvLine &l) { return o < l.off; });
  return int32_t(it - v.lines.begin()) - 1;
}

// Replaces text[off, off + len) by ins and brings the line table up to
// date: the lines touched are scanned again, the ones after them move.  All
// memory is taken before anything changes, so a failure leaves the view as
// it was.
void replace(TextView &v, int32_t off, int32_t len, std::string_view ins) {
  // Offsets are 32-bit: a text may not grow past 1 GiB (status 5).
  if (int64_t(v.text.size()) - len + int64_t(ins.size()) > (int64_t(1) << 30)) throw std::bad_alloc();
  int32_t a = line_of(v, off), b = line_of(v, int64_t(off) + len);
  // The last line, with index line_count, is the only one without a line feed.
  bool last = b == v.line_count;
  int64_t start = v.lines[size_t(a)].off;
  int64_t old_end = int64_t(v.lines[size_t(b)].off) + v.lines[size_t(b)].bytes;
  size_t feeds = size_t(std::count(ins.begin(), ins.end(), '\n'));
  std::vector<TvLine> mid;
  // Large enough for every line the scan can find, so the push_back calls below do not allocate.
  mid.reserve(size_t(b - a) + feeds + 2);
  v.lines.reserve(v.lines.size() + feeds + 2);
  // This may move the text, so ins must not point into v.text.
  v.text.reserve(v.text.size() + ins.size());
  v.text.replace(size_t(off), size_t(len), ins);
  int64_t delta = int64_t(ins.size()) - len;
  int64_t end = old_end + delta;
  // Taken only now, because the text may have moved above.
  const char *base = v.text.data();
  int64_t p = start;
  while (p < end) {
    const void *lf = std::memchr(base + p, '\n', size_t(end - p));
    if (!lf) break;
    int64_t q = static_cast<const char *>(lf) - base;
    mid.push_back(TvLine{int32_t(p), int32_t(q - p + 1), tv_width(std::string_view(base + p, size_t(q - p)))});
    p = q + 1;
  }
  // The last line is kept even when empty. If it was not touched, the line feed of line b lies
  // behind the replaced bytes and survives, so the loop has ended exactly at end.
  if (last) mid.push_back(TvLine{int32_t(p), int32_t(end - p), tv_width(std::string_view(base + p, size_t(end - p)))});
  size_t removed = size_t(b - a + 1);
  bool same_count = mid.size() == removed;
  // Losing a line as wide as the widest makes the stored maximum doubtful; tv_widest then counts
  // again when asked. This must run before the old entries are overwritten.
  for (size_t i = 0; i < removed; ++i)
    if (v.lines[size_t(a) + i].width >= v.widest) v.widest_ok = false;
  for (const TvLine &l : mid) v.widest = std::max(v.widest, l.width);
  // Old entries are overwritten as far as both sides reach; only the difference is inserted or
  // erased. The insert fits the capacity reserved above.
  std::copy(mid.begin(), mid.begin() + std::min(mid.size(), removed), v.lines.begin() + a);
  if (mid.size() > removed) v.lines.insert(v.lines.begin() + a + int32_t(removed), mid.begin() + int32_t(removed), mid.end());
  else if (mid.size() < removed)
    v.lines.erase(v.lines.begin() + a + int32_t(mid.size()), v.lines.begin() + a + int32_t(removed));
  for (size_t i = size_t(a) + mid.size(); i < v.lines.size(); ++i) v.lines[i].off += int32_t(delta);
  v.line_count = int32_t(v.lines.size()) - 1;
  v.changes |= TC_TEXT;
  // With the same number of lines only a to b look different. Otherwise all the lines below have
  // moved, so the dirty range runs to the end.
  tv_dirty(v, a, same_count ? b : INT32_MAX);
}

// The limits of a text to be added (outside a list): 4 when it does not fit.
int check_limits(const TextView &v, std::string_view s, int64_t removed = 0) {
  if (v.list) return DS_OK;
  int64_t n = int64_t(s.size());
  int64_t k = std::count(s.begin(), s.end(), '\n');
  // A limit of 0 or less means none. Bytes about to be replaced are counted as free.
  if (v.maxchars > 0 && int64_t(v.text.size()) - removed + n > v.maxchars) return DS_SPACE;
  // Text without a line feed is checked against maxlines only when the cursor is on line maxlines.
  if (v.maxlines > 0 && (v.cy == v.maxlines || k != 0)) {
    bool ends = !s.empty() && s.back() == '\n';
    int64_t lines = int64_t(v.line_count) + k;
    // A final line feed may bring the count up to maxlines; anything after it would begin one more
    // line. With maxlines 3 and two line feeds present, "a\n" fits and "a\nb" does not.
    if (ends ? lines > v.maxlines : lines >= v.maxlines) return DS_SPACE;
  }
  return DS_OK;
}

int32_t max_line(const TextView &v) {
  // In a list the empty line after the last line feed is not an entry, so the cursor cannot go
  // there. An empty list gives 0.
  if (v.list) return std::max<int32_t>(0, v.line_count - 1);
  return v.multiline ? v.line_count : 0;
}

int32_t line_width(const TextView &v, int32_t i) {
  return i >= 0 && i <= v.line_count ? v.lines[size_t(i)].width : 0;
}

int32_t max_col(const TextView &v, int32_t line) {
  // In a list the column is how far the view is scrolled sideways, not a place in a line.
  if (v.list) return std::max<int32_t>(0, v.content_w - v.view_w);
  int32_t w = line_width(v, line);
  // In an editable text the cursor may stand behind the last character, otherwise only on it: a
  // width of 5 allows column 5 or 4.
  return v.editable ? w : std::max<int32_t>(0, w - 1);
}

void moved(TextView &v) {
  v.changes |= TC_CURSOR;
  tv_keep(v);
}

// Deletes n characters (a line feed counts as one) from byte offset off;
// code bytes on the way go with them.
void delete_chars(TextView &v, int32_t off, int64_t n, bool stop_at_lf) {
  size_t p = size_t(off);
  while (n > 0 && p < v.text.size()) {
    unsigned char c = (unsigned char)v.text[p];
    if (c == '\n' && stop_at_lf) break;
    ++p;
    // Codes do not use up the count, so those met before the last counted character are deleted
    // too, and those after it stay.
    if (!is_code(c)) --n;
  }
  if (p > size_t(off)) replace(v, off, int32_t(p - size_t(off)), std::string_view());
}

// The cursor back within the text after an edit.
void clamp_cursor(TextView &v) {
  // The line must be settled first, as the column's limit depends on it.
  v.cy = std::clamp(v.cy, 0, max_line(v));
  v.cx = std::clamp(v.cx, 0, max_col(v, v.cy));
  tv_keep(v);
}

// A scroll bar child placed and set; attributes set on it mark it.
void place_bar(DialogObject *o, const char *name, bool needed, int32_t x, int32_t y, int32_t w, int32_t h,
               int32_t max, int32_t cur) {
  DialogObject *bar = dm_child(o, name);
  if (!needed) {
    // A bar no longer needed is hidden, not removed, and is used again later.
    if (bar && bar->visible) dm_set_attr(bar, "visible", DialogValue::integer(0));
    return;
  }
  if (!bar) {
    bar = dm_make_child(o, name, &dlg_class_scrollbar);
    // The view goes on without a bar if the child cannot be made.
    if (!bar) return;
    bar->fgc = o->fgc;
    bar->bgc = o->bgc;
    bar->sensitive = 0;  // the view scrolls; the bar only shows where
    if (name[0] == 'h') dm_set_attr(bar, "direction", DialogValue::integer(1));
  }
  const std::pair<const char *, int32_t> values[] = {{"x", x},        {"y", y},          {"w", w},
                                                     {"h", h},        {"maxvalue", max}, {"curvalue", cur},
                                                     {"visible", 1}};
  for (const auto &nv : values) dm_set_attr(bar, nv.first, DialogValue::integer(nv.second));
  // Setting an unchanged value does not mark a ScrollBar, so it is marked here in any case.
  bar->redraw |= RD_STATE;
}

void layout_single(DialogObject *o, TextView &v) {
  int32_t cells = o->w - ((o->h >= 3 && v.border) ? 2 : 0);
  int32_t c = line_width(v, v.cy);
  int32_t room = 0;
  // A cursor behind the last character needs a column of its own, but only while the text may
  // still grow.
  if (v.editable && !v.list && v.cx == c && (v.maxchars <= 0 || int64_t(v.text.size()) < v.maxchars)) {
    c += 1;
    room = 1;
  }
  int32_t old_left = v.left, old_w = v.view_w, old_h = v.view_h;
  v.content_w = c;
  v.view_w = std::max<int32_t>(cells, 1);
  v.view_h = 1;
  tv_keep(v);
  // The markers < and > are used only when at least three cells are there.
  if (cells >= 3) {
    if (c > cells) {
      if (v.cx == c - room) {
        v.view_w = cells - 1;
        // Makes up for the cell lost to <. With 10 cells and 15 characters, a cursor at the end
        // gives c = 16 and left = 6; the view shrinks to 9 and left becomes 7, showing columns 7
        // to 15.
        if (c - v.left > v.view_w) v.left += 1;
      } else if (v.cx == 0) {
        // With the cursor at column 0 nothing is hidden on the left, so only > takes a cell.
        v.view_w = cells - 1;
      } else {
        v.view_w = cells - (v.left > 0 ? 1 : 0);
        if (c - v.left > v.view_w) {
          v.view_w -= 1;
          if (v.cx - v.left >= v.view_w) {
            bool was_zero = v.left == 0;
            v.left += 1;
            if (was_zero) v.view_w -= 1;
          }
        }
      }
    }
    // A < for a single hidden column would fill the very cell that this column needs, so the
    // column is shown instead.
    if (v.left == 1) {
      v.left = 0;
      v.view_w += 1;
    }
  } else if (!v.list && v.maxchars > 0 && v.cx == v.maxchars && v.left > 0) {
    v.left -= 1;
  }
  if (v.left != old_left || v.view_w != old_w || v.view_h != old_h) v.changes |= TC_VIEW;
}

void layout_multi(DialogObject *o, TextView &v) {
  bool framed = v.border != 0;
  int32_t base_w = o->w - (framed ? 2 : 0), base_h = o->h - (framed ? 2 : 0);
  int32_t widest = tv_widest(v);
  bool extra = v.editable && !v.list;
  // An editable text gets one more column and one more row, for a cursor behind the widest line or
  // on the last line.
  v.content_w = widest + (extra ? 1 : 0);
  v.content_h = v.line_count + (extra ? 1 : 0);
  bool need_h = false, need_v = false;
  int32_t aw = base_w, ah = base_h;
  // One bar can make the other necessary, hence two passes. Without a frame, 20 by 10 cells with
  // content 20 wide and 12 high first need only the vertical bar; that leaves 19 columns, so the
  // second pass adds the horizontal one. In a frame the bars lie on the border and take no space.
  for (int pass = 0; pass < 2; ++pass) {
    aw = base_w - (need_v && !framed ? 1 : 0);
    ah = base_h - (need_h && !framed ? 1 : 0);
    need_h = v.hsb && v.content_w > aw;
    need_v = v.vsb && v.content_h > ah;
  }
  aw = std::max<int32_t>(0, base_w - (need_v && !framed ? 1 : 0));
  ah = std::max<int32_t>(0, base_h - (need_h && !framed ? 1 : 0));
  if (aw != v.view_w || ah != v.view_h) {
    v.view_w = aw;
    v.view_h = ah;
    v.changes |= TC_VIEW;
  }
  int32_t old_top = v.top, old_left = v.left;
  // Must follow the new view size, because tv_keep scrolls by it.
  tv_keep(v);
  if (v.top != old_top || v.left != old_left) v.changes |= TC_VIEW;
  if (!(v.changes & TC_VIEW)) return;
  place_bar(o, "hsb", need_h, framed ? 1 : 0, o->h - 1, v.view_w, 1, v.content_w - 1, v.left);
  place_bar(o, "vsb", need_v, o->w - 1, framed ? 1 : 0, 1, v.view_h, v.content_h - 1, v.top);
}

// One buffer for all rows, which only grows. It still holds the cells of the last row, so a caller
// must fill each cell it puts out.
std::vector<PortCell> &row_cells(size_t n) {
  static std::vector<PortCell> cells;
  if (cells.size() < n) cells.resize(n);
  return cells;
}

// One row of a multi-line view: line `line` from column left over view_w
// cells, with its enhancement codes.
void draw_row(DialogObject *o, const TextView &v, const DrawArea &a, int32_t x, int32_t y, int32_t line) {
  int32_t n = v.view_w;
  if (n <= 0) return;
  std::vector<PortCell> &cells = row_cells(size_t(n));
  uint16_t base = dm_attr(o->fgc);
  // active counts from 1, and 0 marks no line. A dim base becomes reverse instead of dim; on
  // others reverse is flipped.
  if (v.list && line + 1 == v.active) base = (base & PA_DIM) ? uint16_t((base & ~PA_DIM) | PA_REVERSE) : uint16_t(base ^ PA_REVERSE);
  uint32_t blank = dm_char_of(0, ' ');
  int32_t filled = 0;
  // Rows below the text are drawn blank.
  if (line <= v.line_count) {
    uint16_t attr = base;
    int32_t col = 0;
    for (unsigned char c : tv_line_text(v, line)) {
      if (c >= 128 && c <= 143) {
        // Code 128 returns to the base look; 129 to 143 add the look of their low four bits, so
        // 129 adds dm_attr(1). Codes left of the view are applied too, so a scrolled line keeps
        // its look.
        attr = c == 128 ? base : uint16_t(base | dm_attr(c & 15));
        continue;
      }
      if (col >= v.left) {
        if (filled == n) break;
        cells[size_t(filled++)] = PortCell{dm_char_of(o->font, c), attr};
      }
      ++col;
    }
  }
  for (; filled < n; ++filled) cells[size_t(filled)] = PortCell{blank, base};
  dm_put(a, x, y, cells.data(), n);
}

void draw_single(DialogObject *o, const TextView &v, const DrawArea &a, int32_t ox, int32_t row) {
  int32_t cells = o->w - 2 * ox;
  // A colour of 0 shows the field underlined.
  uint16_t attr = o->fgc ? dm_attr(o->fgc) : uint16_t(PA_UNDERLINE);
  int32_t x = ox;
  // The same condition decides the cursor's shift in tv_draw, so the two must change together.
  if (v.left > 0 && cells >= 3) dm_char(a, x++, row, o->bgc, '<');
  int32_t n = std::max<int32_t>(0, std::min(v.view_w, ox + cells - x));
  std::vector<PortCell> &buf = row_cells(size_t(n) + 1);
  int32_t filled = 0, col = 0;
  for (unsigned char c : tv_line_text(v, v.cy)) {
    if (is_code(c)) continue;
    if (col++ < v.left) continue;
    if (filled == n) break;
    buf[size_t(filled++)] = PortCell{dm_char_of(o->font, c), attr};
  }
  uint32_t blank = dm_char_of(0, ' ');
  for (; filled < n; ++filled) buf[size_t(filled)] = PortCell{blank, attr};
  if (n > 0) dm_put(a, x, row, buf.data(), n);
  x += n;
  // A cell is left over when layout_single made the view one short because the text goes on to the
  // right.
  if (x < ox + cells) dm_char(a, x, row, o->bgc, '>');
}

}  // namespace

int32_t tv_width(std::string_view s) {
  int32_t n = 0;
  for (unsigned char c : s)
    if (!is_code(c)) ++n;
  return n;
}

// The result points into v.text and is good only until the next edit. An index out of range gives
// an empty text.
std::string_view tv_line_text(const TextView &v, int32_t i) {
  if (i < 0 || i > v.line_count) return std::string_view();
  const TvLine &l = v.lines[size_t(i)];
  // Leaves out the line feed, which the last line does not have.
  int32_t n = l.bytes - (i < v.line_count ? 1 : 0);
  return std::string_view(v.text.data() + l.off, size_t(n));
}

std::string tv_line(const TextView &v, int32_t i) { return std::string(tv_line_text(v, i)); }

int32_t tv_col_off(const TextView &v, int32_t i, int32_t col) {
  if (i < 0) return 0;
  // A line behind the text maps to the end of the text, a column behind the line to the line's end
  // before its line feed.
  if (i > v.line_count) return int32_t(v.text.size());
  std::string_view t = tv_line_text(v, i);
  int32_t off = v.lines[size_t(i)].off;
  int32_t w = 0;
  for (size_t p = 0; p < t.size(); ++p) {
    // Tested before the byte is counted, so codes in front of the wanted character lie behind the
    // offset returned.
    if (w >= col) return off + int32_t(p);
    if (!is_code((unsigned char)t[p])) ++w;
  }
  return off + int32_t(t.size());
}

int32_t tv_text_lines(const TextView &v) {
  bool open_end = !v.text.empty() && v.text.back() != '\n';
  // Text after the last line feed counts as a line of its own, except in a list: "a\nb" and
  // "a\nb\n" both give 2.
  return v.line_count + (!v.list && open_end ? 1 : 0);
}

int32_t tv_widest(TextView &v) {
  // Edits only clear the flag, so the scan of all lines is put off until a layout needs the width.
  if (!v.widest_ok) {
    v.widest = 0;
    for (const TvLine &l : v.lines) v.widest = std::max(v.widest, l.width);
    v.widest_ok = true;
  }
  return v.widest;
}

void tv_dirty(TextView &v, int32_t from, int32_t to) {
  // Widens the range until tv_draw resets it to empty, with dirty_lo above dirty_hi.
  v.dirty_lo = std::min(v.dirty_lo, from);
  v.dirty_hi = std::max(v.dirty_hi, to);
}

int tv_clear(TextView &v) {
  v.text.clear();
  // The table holds at least one line, even for an empty text; line_of and replace depend on that.
  v.lines.assign(1, TvLine{0, 0, 0});
  v.line_count = 0;
  v.widest = 0;
  v.widest_ok = true;
  v.cx = v.cy = v.top = v.left = 0;
  v.changes |= TC_TEXT | TC_CURSOR | TC_VIEW;
  v.all_rows = true;
  return DS_OK;
}

int tv_append(TextView &v, std::string_view s) {
  if (s.empty()) return DS_OK;
  if (int rc = check_limits(v, s)) return rc;
  // The cursor stays where it is. A std::bad_alloc from replace goes on to the caller.
  replace(v, int32_t(v.text.size()), 0, s);
  return DS_OK;
}

int tv_insert(TextView &v, std::string_view s) {
  if (s.empty()) return DS_OK;
  if (int rc = check_limits(v, s)) return rc;
  // The text goes in at the cursor, which does not move behind it; that is left to the caller.
  replace(v, tv_col_off(v, v.cy, v.cx), 0, s);
  return DS_OK;
}

int tv_delete(TextView &v, int32_t line, int32_t col, int32_t n) {
  if (n <= 0 || line < 0 || line > v.line_count) return DS_OK;
  // Line feeds count as characters here, so a large n joins lines.
  delete_chars(v, tv_col_off(v, line, col), n, false);
  clamp_cursor(v);
  return DS_OK;
}

int tv_delch(TextView &v, int32_t n) {
  int32_t left = line_width(v, v.cy) - v.cx;
  // Never reaches past the end of the cursor's line, so no lines are joined.
  if (n > left) n = left;
  if (n <= 0) return DS_OK;
  delete_chars(v, tv_col_off(v, v.cy, v.cx), n, true);
  return DS_OK;
}

int tv_deleol(TextView &v) {
  int32_t w = line_width(v, v.cy);
  if (v.cx < w) return tv_delch(v, w - v.cx);
  // At the end of a line its line feed goes instead, which joins the next line to it.
  if (v.cy < v.line_count) delete_chars(v, tv_col_off(v, v.cy, v.cx), 1, false);
  return DS_OK;
}

int tv_delln(TextView &v) {
  if (v.cy < 0 || v.cy > v.line_count) return DS_OK;
  const TvLine &l = v.lines[size_t(v.cy)];
  // Takes the line feed along, so the lines below move up. The last line has none and is only
  // emptied. Offset and length are passed by value, as l points into the table that replace
  // changes.
  if (l.bytes > 0) replace(v, l.off, l.bytes, std::string_view());
  v.cx = 0;
  clamp_cursor(v);
  return DS_OK;
}

int tv_deleot(TextView &v) {
  int32_t off = tv_col_off(v, v.cy, v.cx);
  if (off < int32_t(v.text.size())) replace(v, off, int32_t(v.text.size()) - off, std::string_view());
  return DS_OK;
}

int tv_open_line(TextView &v) {
  if (int rc = check_limits(v, "\n")) return rc;
  // The line feed goes in front of the cursor's line, so the cursor's line number now names the
  // new empty line.
  replace(v, v.lines[size_t(std::clamp(v.cy, 0, v.line_count))].off, 0, "\n");
  return DS_OK;
}

int tv_replace_line(TextView &v, int32_t i, std::string_view s) {
  if (i < 0 || i > v.line_count) return DS_VALUE;
  std::string_view old = tv_line_text(v, i);
  if (int rc = check_limits(v, s, int64_t(old.size()))) return rc;
  // The line's own line feed stays. old must not be used after this call, as the text may have
  // moved.
  replace(v, v.lines[size_t(i)].off, int32_t(old.size()), s);
  clamp_cursor(v);
  return DS_OK;
}

void tv_keep(TextView &v) {
  int32_t h = std::max<int32_t>(v.view_h, 1), w = std::max<int32_t>(v.view_w, 1);
  int32_t top = v.top, left = v.left;
  if (v.cy < top) top = v.cy;
  if (v.cy >= top + h) top = v.cy - h + 1;
  // A list does not scroll past its end while it has enough lines to fill the view.
  if (v.list) top = std::min(top, std::max<int32_t>(0, v.line_count - h));
  if (top < 0) top = 0;
  if (v.list) {
    left = v.cx;
  } else {
    if (v.cx < left) left = v.cx;
    if (v.cx >= left + w) left = v.cx - w + 1;
  }
  if (top != v.top || left != v.left) {
    v.top = top;
    v.left = left;
    v.changes |= TC_VIEW;
  }
}

void tv_home(TextView &v) {
  // Must be noted before the reset, because tv_keep would then find nothing changed.
  if (v.top || v.left) v.changes |= TC_VIEW;
  v.cx = v.cy = v.top = v.left = 0;
  moved(v);
}

void tv_end(TextView &v) {
  v.cy = max_line(v);
  v.cx = v.list ? 0 : max_col(v, v.cy);
  moved(v);
}

void tv_bol(TextView &v) {
  v.cx = 0;
  moved(v);
}

void tv_eol(TextView &v) {
  v.cx = max_col(v, v.cy);
  moved(v);
}

void tv_up(TextView &v) {
  if (v.cy > 0) {
    --v.cy;
    // A shorter line pulls the cursor back, and the old column is not remembered.
    v.cx = std::min(v.cx, max_col(v, v.cy));
  }
  moved(v);
}

void tv_down(TextView &v) {
  if (v.cy < max_line(v)) {
    ++v.cy;
    v.cx = std::min(v.cx, max_col(v, v.cy));
  }
  moved(v);
}

void tv_left(TextView &v) {
  if (v.cx > 0) {
    --v.cx;
  } else if (!v.list && v.cy > 0) {
    --v.cy;
    // Steps over the start of a line to the last allowed column of the one above.
    v.cx = max_col(v, v.cy);
  }
  moved(v);
}

void tv_right(TextView &v) {
  if (v.cx < max_col(v, v.cy)) {
    ++v.cx;
  } else if (!v.list && v.cy < max_line(v)) {
    ++v.cy;
    v.cx = 0;
  }
  moved(v);
}

void tv_npage(TextView &v) {
  int32_t h = std::max<int32_t>(v.view_h, 1), d = v.cy - v.top;
  v.cy = std::min(v.cy + h, max_line(v));
  v.top = std::max<int32_t>(0, v.cy - d);
  v.cx = std::min(v.cx, max_col(v, v.cy));
  v.changes |= TC_VIEW;
  moved(v);
}

void tv_ppage(TextView &v) {
  int32_t h = std::max<int32_t>(v.view_h, 1), d = v.cy - v.top;
  v.cy = std::max<int32_t>(v.cy - h, 0);
  // Near the start top stops at 0, and the cursor may then end up in a higher row than before.
  v.top = std::max<int32_t>(0, v.cy - d);
  v.cx = std::min(v.cx, max_col(v, v.cy));
  v.changes |= TC_VIEW;
  moved(v);
}

int tv_set_cursor(TextView &v, int32_t line, int32_t col) {
  // The column is checked against the new line, and a refused position leaves the cursor
  // untouched.
  if (line < 0 || line > max_line(v) || col < 0 || col > max_col(v, line)) return DS_VALUE;
  v.cy = line;
  v.cx = col;
  moved(v);
  return DS_OK;
}

int tv_set_top(TextView &v, int32_t line) {
  if (line < 0 || line > max_line(v)) return DS_VALUE;
  if (line != v.top) v.changes |= TC_VIEW;
  v.top = line;
  int32_t h = std::max<int32_t>(v.view_h, 1);
  // The cursor is pulled into the new view first; otherwise tv_keep would scroll straight back to
  // it.
  v.cy = std::clamp(v.cy, v.top, v.top + h - 1);
  v.cy = std::min(v.cy, max_line(v));
  v.cx = std::min(v.cx, max_col(v, v.cy));
  moved(v);
  return DS_OK;
}

void tv_layout(DialogObject *o) {
  TextView &v = *tv_of(o);
  if (v.multiline) layout_multi(o, v);
  else layout_single(o, v);
}

void tv_draw(DialogObject *o, const DrawArea &a) {
  TextView &v = *tv_of(o);
  uint32_t f = o->redraw;
  // A single-line view needs three rows for a frame, the same rule as in layout_single.
  bool framed = v.border && (v.multiline || o->h >= 3);
  if (f & RD_ALL) {
    if (o->h > 1) dm_fill(a, Rect{0, 0, o->w, o->h}, o->bgc, ' ');
    f |= RD_STATE | RD_FRAME;
    v.changes |= TC_TEXT | TC_CURSOR | TC_VIEW;
    v.all_rows = true;
  }
  if ((f & RD_FRAME) && framed) {
    dm_box(a, 0, 0, o->w, o->h, o->bgc, v.border);
    int n = std::min<int>(int(v.title.size()), o->w - 2);
    dm_text(a, 1, 0, n, o->fgc, 0, v.title, TX_PLAIN);
  }
  int32_t ox = framed ? 1 : 0;
  if ((f & RD_STATE) || (v.changes & (TC_TEXT | TC_VIEW))) {
    if (v.multiline) {
      // Only the dirty lines are drawn unless the view has moved. An empty dirty range means the
      // redraw was asked for without a text change, so all rows are drawn.
      bool every = v.all_rows || (v.changes & TC_VIEW) || v.dirty_lo > v.dirty_hi;
      int32_t rows = std::min(v.view_h, o->h - 2 * ox);
      for (int32_t r = 0; r < rows; ++r) {
        int32_t line = v.top + r;
        if (!every && (line < v.dirty_lo || line > v.dirty_hi)) continue;
        draw_row(o, v, a, ox, ox + r, line);
      }
    } else {
      draw_single(o, v, a, ox, dm_line_row(o));
    }
  }
  // Changes gather until they are drawn, so they are cleared only here.
  v.changes = 0;
  v.dirty_lo = INT32_MAX;
  v.dirty_hi = -1;
  v.all_rows = false;
  if (o->row->focus == o) {
    int mode = v.help ? 1 : (v.editable && v.overwrite ? 1 : 2);
    if (v.multiline) {
      dm_cursor_at(o, a, ox + v.cx - v.left, ox + v.cy - v.top, mode);
    } else {
      int32_t cells = o->w - 2 * ox;
      // The < marker pushes the text one cell to the right, and the cursor with it.
      int32_t shift = v.left > 0 && cells >= 3 ? 1 : 0;
      dm_cursor_at(o, a, ox + shift + v.cx - v.left, dm_line_row(o), mode);
    }
  }
}

int tv_read_file(TextView &v, const std::string &path, bool replace_all) {
  TextFile f;
  if (!f.open(path.c_str())) return DS_FILE;
  // Comes after the open, so a file that cannot be opened leaves the old text in place.
  if (replace_all) tv_clear(v);
  int32_t at = replace_all ? int32_t(v.text.size()) : tv_col_off(v, v.cy, v.cx);
  char buf[255];
  for (;;) {
    ssize_t n = f.read(buf, sizeof buf);
    if (n < 0) return DS_FILE;
    if (n == 0) break;
    std::string_view piece(buf, size_t(n));
    // Each piece is checked and inserted by itself. When a limit or a read error stops the loop,
    // the pieces before it stay in the text.
    if (int rc = check_limits(v, piece)) return rc;
    replace(v, at, 0, piece);
    // Moves on by the bytes inserted, so that the pieces keep their order; the cursor is not
    // moved.
    at += int32_t(n);
  }
  return DS_OK;
}

int tv_write_file(const TextView &v, const std::string &path) {
  if (path.empty()) return DS_FILE;
  // The new text keeps the permissions of the file it replaces.
  return fs::write_file(path, v.text.data(), v.text.size(), fs::REPLACE) == 0 ? DS_OK : DS_FILE;
}

bool tv_cursor_key(TextView &v, int key) {
  // A single-line view does not take the up and down keys, and false lets the caller use them for
  // something else.
  bool lines = v.multiline || v.list;
  switch (key) {
    case key::DOWN:
      if (!lines) return false;
      tv_down(v);
      return true;
    case key::UP:
      if (!lines) return false;
      tv_up(v);
      return true;
    case key::LEFT: tv_left(v); return true;
    case key::RIGHT: tv_right(v); return true;
    case key::HOME: tv_home(v); return true;
    case key::LL: tv_end(v); return true;
    // Codes 1 and 5 are Ctrl-A and Ctrl-E, taken as start and end of line.
    case 1:
    case key::BEG: tv_bol(v); return true;
    case 5:
    case key::END: tv_eol(v); return true;
    case key::NPAGE:
      if (!v.multiline) return false;
      tv_npage(v);
      return true;
    case key::PPAGE:
      if (!v.multiline) return false;
      tv_ppage(v);
      return true;
    default: return false;
  }
}

void tv_flag_changes(DialogObject *o) {
  TextView &v = *tv_of(o);
  // Only passes the view's changes on to the object's redraw flags. They stay set in the view,
  // where tv_draw needs them to choose the rows.
  if (v.changes & TC_CURSOR) o->redraw |= RD_CURSOR;
  if (v.changes & (TC_TEXT | TC_VIEW)) o->redraw |= RD_STATE;
}

// The character-mode popup box (popup.h).
#include "crt/popup.h"

#include <cstring>
#include <vector>

#include "crt/crtenv.h"
#include "crt/keys.h"
#include "crt/port.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/tt.h"
#include "crt/update.h"

namespace {

// Frame characters of the line-drawing set.
constexpr int FR_TOP_LEFT = 82, FR_TOP = 44, FR_TOP_RIGHT = 84, FR_LEFT = 46, FR_RIGHT = 58,
              FR_BOTTOM_LEFT = 70, FR_BOTTOM = 59, FR_BOTTOM_RIGHT = 83;

// Callers cast to unsigned char first: where plain char is signed, a byte such as 0x92 would be
// negative and miss the range.
inline bool is_code(unsigned char b) { return b >= 128 && b <= 159; }

inline int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Splits one bracketed group at "|" into at most `max` parts.  Returns the
// part count, -1 for a bad format, -2 for too many parts; *pos moves past
// the group.
int split_group(const char *text, size_t length, size_t *pos, const char **part, int *len, int max) {
  // The group must start exactly at *pos, so blanks between groups are a format error. *pos moves
  // only on success.
  if (*pos >= length || text[*pos] != '[') return -1;
  size_t i = *pos + 1, start = i;
  int n = 0;
  for (;; ++i) {
    if (i >= length) return -1;
    char c = text[i];
    // There is no escape for brackets, so a title, line or label can't contain one.
    if (c == '[') return -1;
    if (c == '|' || c == ']') {
      // Tested before the store, so part and len never run past `max` entries. With max 1, "[a|b]"
      // stores "a" and gives -2 at the "]".
      if (n == max) return -2;
      part[n] = text + start;
      len[n] = int(i - start);
      ++n;
      start = i + 1;
      if (c == ']') break;
    }
  }
  *pos = i + 1;
  // At least 1 on success: "[]" yields one part of length 0.
  return n;
}

// The candidate is the label's first byte above 32 that is neither a display code nor inside set
// 146 or 147. If two labels share it, as "Yes" and "yellow" share Y, the earlier loses its hotkey
// and the later gets none, so the key can't pick the wrong button. hotkey_offset repeats this
// scan, so both must change together.
void assign_hotkeys(PopupLayout *p) {
  for (int b = 0; b < p->buttons; ++b) {
    p->hotkey[b] = 0;
    int cand = 0;
    bool plain_set = true;
    for (int i = 0; i < p->label_len[b]; ++i) {
      unsigned char c = (unsigned char)p->label[b][i];
      if (c >= 144 && c <= 159) {
        plain_set = c != 146 && c != 147;
        continue;
      }
      if (c >= 128 && c <= 143) continue;
      if (c > 32 && plain_set) {
        cand = upper(c);
        break;
      }
    }
    if (!cand) continue;
    bool clash = false;
    for (int e = 0; e < b; ++e) {
      if (p->hotkey[e] == cand) {
        p->hotkey[e] = 0;
        clash = true;
      }
    }
    if (!clash) p->hotkey[b] = cand;
  }
}

// Draws text into a cell row from `col`, with enhancement and set codes.
int put_text(std::vector<uint16_t> &row, int col, const char *text, int len, uint16_t extra, int hotkey_at = -1) {
  // Codes take no cell but stay in force for the following bytes, and both start at zero on each
  // call. `extra` goes into every cell, which is how a title or the selected button is shown in
  // inverse.
  uint16_t enh = 0, set = 0;
  for (int i = 0; i < len; ++i) {
    unsigned char b = (unsigned char)text[i];
    if (take_display_code(b, &enh, &set)) continue;
    uint16_t cell = uint16_t((b < 32 ? ' ' : b) | enh | set | extra);
    if (i == hotkey_at) cell |= C_UNDERLINE;
    // Cells outside the row are dropped while col still advances, so the returned column doesn't
    // depend on clipping.
    if (col >= 0 && col < int(row.size())) row[size_t(col)] = cell;
    ++col;
  }
  return col;
}

// Offset in the label of the byte that is its hotkey.
int hotkey_offset(const PopupLayout &p, int b) {
  // The result is a byte offset that counts display codes, as put_text compares it with its byte
  // index. -1 never matches there, so nothing is underlined.
  if (!p.hotkey[b]) return -1;
  bool plain = true;
  for (int i = 0; i < p.label_len[b]; ++i) {
    unsigned char c = (unsigned char)p.label[b][i];
    if (c >= 144 && c <= 159) {
      plain = c != 146 && c != 147;
      continue;
    }
    if (c >= 128 && c <= 143) continue;
    if (c > 32 && plain) return i;
  }
  return -1;
}

// Each call builds the whole box row by row in cell form, converts it for the port and refreshes
// once at the end. It writes to the port alone; the screen buffer never holds the box, which lets
// restore_screen repaint from it.
void draw_box(const PopupLayout &p, int top, int left, int selected) {
  const int w = p.width, h = p.height;
  std::vector<uint16_t> row(static_cast<size_t>(w));
  std::vector<PortCell> cells(static_cast<size_t>(w));
  auto emit = [&](int r) {
    for (int i = 0; i < w; ++i) cells[size_t(i)] = crt_port_cell(row[size_t(i)]);
    crt_port->draw(top + r, left, cells.data(), w);
  };
  auto blank = [&](int r) {
    for (int i = 0; i < w; ++i) row[size_t(i)] = ' ';
    row[0] = uint16_t(C_SET2 | FR_LEFT);
    row[size_t(w - 1)] = uint16_t(C_SET2 | FR_RIGHT);
    (void)r;
  };
  for (int i = 0; i < w; ++i) row[size_t(i)] = uint16_t(C_SET2 | FR_TOP);
  row[0] = uint16_t(C_SET2 | FR_TOP_LEFT);
  row[size_t(w - 1)] = uint16_t(C_SET2 | FR_TOP_RIGHT);
  emit(0);
  // With a title and two lines the height is 8: frame in row 0, title in 1, blank 2, text in 3 and
  // 4, blank 5, buttons in 6, frame in 7.
  for (int r = 1; r < h - 1; ++r) {
    blank(r);
    int tw = popup_text_width(p.title, p.title_len);
    if (p.title_len && r == 1) {
      put_text(row, (w - tw) / 2, p.title, p.title_len, C_INVERSE);
    } else if (p.lines) {
      int first = p.title_len ? 3 : 1;
      int k = r - first;
      if (k >= 0 && k < p.lines) put_text(row, 2, p.line[k], p.line_len[k], 0);
    }
    if (r == h - 2) {
      // One gap between neighbours plus two brackets per label: "OK" and "Cancel" need 1 + 4 + 8 =
      // 13 columns, so in a box 17 wide they start at column 2.
      int total = p.buttons - 1;
      for (int b = 0; b < p.buttons; ++b) total += popup_text_width(p.label[b], p.label_len[b]) + 2;
      int col = (w - total) / 2;
      for (int b = 0; b < p.buttons; ++b) {
        uint16_t extra = b == selected ? C_INVERSE : 0;
        col = put_text(row, col, "[", 1, extra);
        col = put_text(row, col, p.label[b], p.label_len[b], extra, hotkey_offset(p, b));
        col = put_text(row, col, "]", 1, extra);
        ++col;
      }
    }
    emit(r);
  }
  for (int i = 0; i < w; ++i) row[size_t(i)] = uint16_t(C_SET2 | FR_BOTTOM);
  row[0] = uint16_t(C_SET2 | FR_BOTTOM_LEFT);
  row[size_t(w - 1)] = uint16_t(C_SET2 | FR_BOTTOM_RIGHT);
  emit(h - 1);
  crt_port->refresh();
}

// This also tests that the repaint hook is set; restore_screen(true) calls it without a test of
// its own.
bool dialogs_over_text() { return dlg_on_screen && !dlg_overwritten && crt_env.dialog_repaint; }

// Puts back what the box covered.
void restore_screen(bool dialogs) {
  if (dialogs) {
    if (crt_env.dialog_repaint(1) == 0) dlg_on_screen = false;
    return;
  }
  // Forgetting the drawn state and asking for a hard update makes screen_update write rows whose
  // buffer content hasn't changed but which the box covered.
  update_forget();
  crt_set_flag(WF_HARD);
  crt_port->touch();
  screen_update();
  crt_port->refresh();
}

}  // namespace

int popup_text_width(const char *text, int length) {
  int n = 0;
  for (int i = 0; i < length; ++i)
    if (!is_code((unsigned char)text[i])) ++n;
  return n;
}

int popup_parse(const char *text, size_t length, PopupLayout *p) {
  // Cleared first, so the layout is defined on every return. Its pointers lead into `text`, which
  // must outlive it.
  std::memset(p, 0, sizeof *p);
  if (!text) return POPUP_FORMAT;
  if (length == 0) length = std::strlen(text);
  size_t pos = 0;
  const char *title[1];
  int title_len[1];
  if (split_group(text, length, &pos, title, title_len, 1) != 1) return POPUP_FORMAT;
  p->title = title[0];
  p->title_len = title_len[0];
  int n = split_group(text, length, &pos, p->line, p->line_len, POPUP_MAX_LINES);
  if (n == -2) return POPUP_LINES;
  if (n < 0) return POPUP_FORMAT;
  // "[]" gives no lines, but "[|]" gives two blank ones.
  p->lines = (n == 1 && p->line_len[0] == 0) ? 0 : n;
  n = split_group(text, length, &pos, p->label, p->label_len, POPUP_MAX_BUTTONS);
  if (n == -2) return POPUP_BUTTONS;
  if (n < 1) return POPUP_FORMAT;
  p->buttons = n;
  // A label made of display codes alone has bytes but no visible width, so it counts as empty.
  for (int b = 0; b < n; ++b)
    if (popup_text_width(p->label[b], p->label_len[b]) == 0) return POPUP_FORMAT;
  if (pos != length) return POPUP_FORMAT;
  int width = popup_text_width(p->title, p->title_len);
  for (int i = 0; i < p->lines; ++i) {
    int lw = popup_text_width(p->line[i], p->line_len[i]);
    if (lw > width) width = lw;
  }
  int bw = p->buttons - 1;
  for (int b = 0; b < p->buttons; ++b) bw += popup_text_width(p->label[b], p->label_len[b]) + 2;
  if (bw > width) width = bw;
  // Two columns on each side: frame and blank. The 3 rows are both frame rows and the button row;
  // a title adds itself and a blank row, and so does the block of lines.
  p->width = width + 4;
  p->height = 3 + (p->title_len ? 2 : 0) + (p->lines ? p->lines + 1 : 0);
  assign_hotkeys(p);
  return POPUP_OK;
}

int popup_box(int column, int row, const char *text, size_t length, int *button) {
  PopupLayout p;
  int r = popup_parse(text, length, &p);
  if (r != POPUP_OK) return r;
  int preset = button ? *button : 0;
  if (preset < 0 || preset > p.buttons) return POPUP_PRESET;
  // Without a screen nobody can choose, so the preset stands as the answer and 0 becomes button 1.
  if (!crt_port) {
    if (button && preset == 0) *button = 1;
    return POPUP_OK;
  }
  const int lines = crt_port->lines(), cols = crt_port->cols();
  if (p.height > lines || p.width > cols) return POPUP_TOO_BIG;
  int top, left;
  // Only a requested position can push the box off the screen; a centred one fits once the size
  // test has passed.
  if (row > 0) {
    top = row - 1;
    if (top + p.height > lines) return POPUP_OFF_SCREEN;
  } else {
    top = (lines - p.height) / 2;
  }
  if (column > 0) {
    left = column - 1;
    if (left + p.width > cols) return POPUP_OFF_SCREEN;
  } else {
    left = (cols - p.width) / 2;
  }
  // Decided before drawing and used again at the end, so the box is removed the same way it was
  // put up. Without dialogs, pending output is drawn first, and crt_auto_update stays on
  // afterwards.
  bool dialogs = dialogs_over_text();
  if (!dialogs) screen_update_mode(true);
  int selected = preset > 0 ? preset - 1 : 0;
  // The previous state is kept because ttasync is off during the key loop; past this point the
  // function has a single exit, which puts it back.
  bool polling = ttasync_on();
  ttasync(false);
  draw_box(p, top, left, selected);
  int chosen = -1;
  while (chosen < 0) {
    int k = ttgetkey();
    if (k < 0) continue;
    switch (k) {
      case 13:
      case 32:
        chosen = selected;
        break;
      case 8:
      case key::LEFT:
      case key::BACKSPACE:
        selected = selected == 0 ? p.buttons - 1 : selected - 1;
        break;
      case 9:
      case key::RIGHT:
        selected = selected == p.buttons - 1 ? 0 : selected + 1;
        break;
      case key::HOME:
      case key::BEG:
        selected = 0;
        break;
      case key::LL:
      case key::END:
        selected = p.buttons - 1;
        break;
      // The repaint wipes the box too; draw_box after the switch brings it back.
      case 12:
      case key::REFRESH:
        crt_port->redraw();
        restore_screen(false);
        break;
      default: {
        // Codes from 256 up would index past the range used for in0, so they skip the table and
        // the hotkey search and just beep. A hotkey chooses at once, without a confirming key.
        int c = k < 256 ? int(crt_tables.in0[k] & 0xFF) : k;
        int hit = -1;
        for (int b = 0; b < p.buttons && k < 256; ++b)
          if (p.hotkey[b] && p.hotkey[b] == upper(c)) hit = b;
        if (hit >= 0) {
          selected = hit;
          chosen = hit;
        } else {
          ttbeep();
        }
      }
    }
    draw_box(p, top, left, selected);
  }
  ttasync(polling);
  restore_screen(dialogs);
  if (button) *button = chosen + 1;
  return POPUP_OK;
}

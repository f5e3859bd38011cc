// Softkey labels and the system softkeys (softkey.h).
#include "crt/softkey.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/keys.h"
#include "crt/port.h"
#include "crt/screen.h"
#include "crt/tt.h"
#include "crt/update.h"

namespace {

// Both set numbers run from 0 to 2 and are kept apart, so switching between user and system labels
// returns to the set last shown of each kind. Label k of a set is at index set * 8 + k.
struct SoftkeyState {
  SfkLabel user[SFK_KEYS];
  SfkLabel sys[SFK_KEYS];
  bool user_defined = false;  // a user label is defined
  bool area = false;          // the area is shown
  bool system = false;        // system labels are shown instead of user labels
  int user_set = 0, sys_set = 0;
  bool indicator = false;
  bool expand = false;        // the EXPAND label shows a cell's code
};
SoftkeyState s;

// The system labels; the slots of set 0 and slot 17 end with "*" while their
// mode is on and a blank while it is off.
const char *const kSystemText[SFK_KEYS] = {
    "LINEDRAW CHAR SET", "HARDCOPY", "EXPAND", "DISPLAY FNCTNS", "INVERSE VIDEO", "BLINKING VIDEO",
    "UNDERLINE VIDEO", "HALFBRGT VIDEO", "TAB +", "TAB -", "", "", "HALT/ SGLE STEP", "HALT ALL", "", "",
    "", "TAB = RETURN", "", "", "ADVANCED STEP", "EXECUTE", "", "TERMINATE",
};

// Slots 1 and 2 get the mark's cell too, but mode_on has no mode for them, so it stays blank.
bool has_mode(int slot) { return slot < 8 || slot == 17; }

bool mode_on(int slot) {
  switch (slot) {
    case 0: return crt_modes.linedraw;
    case 3: return crt_modes.dispfn;
    case 4: return crt_modes.inverse;
    case 5: return crt_modes.blink;
    case 6: return crt_modes.underline;
    case 7: return crt_modes.halfbright;
    case 17: return crt_modes.tab_return;
    default: return false;
  }
}

// The blank mark takes a cell like the "*" does, so switching a mode does not move the centred
// text. The longest text, "LINEDRAW CHAR SET", has 17 bytes and just reaches SFK_TEXT_MAX with its
// mark.
void make_system_label(int slot) {
  char text[40];
  int n = has_mode(slot) ? std::snprintf(text, sizeof text, "%s%c", kSystemText[slot], mode_on(slot) ? '*' : ' ')
                         : std::snprintf(text, sizeof text, "%s", kSystemText[slot]);
  sfk_make_label(&s.sys[slot], n, text);
}

bool drawn() { return crt_port && curbp && s.area; }

int offset() { return (crt_cols - 80) / 2; }
// At 80 columns the labels start at 0, 10, 20, 30, 41, 51, 61 and 71; at 132 columns everything
// moves right by 26.
int label_column(int k) { return offset() + 10 * k + (k >= 4 ? 1 : 0); }

const SfkLabel &shown_label(int k) { return s.system ? s.sys[s.sys_set * 8 + k] : s.user[s.user_set * 8 + k]; }

// Draws the three rows of the area.
void draw_area() {
  if (!drawn()) return;
  const int cols = crt_cols, base = offset();
  PortCell row[512];
  int n = cols < 512 ? cols : 512;
  const PortCell blank = crt_port_cell(' ');
  // The frame: runs over the labels, junctions at the gaps, the indicator.
  for (int c = 0; c < n; ++c) row[c] = blank;
  for (int k = 0; k < 8; ++k) {
    int from = label_column(k);
    // The gap after the fourth label is two columns wide (39 and 40 at 80 columns). The last label
    // ends at base + 80, right after its ninth cell, so no junction follows it.
    int gap_end = k < 7 ? label_column(k + 1) : base + 80;
    for (int c = from; c < gap_end && c < n; ++c)
      row[c] = crt_port_cell(uint16_t(C_SET2 | (c < from + SFK_CELLS ? 44 : 55)));
  }
  // Written after the frame because it replaces the last two cells of the eighth label's run;
  // system set 1 shows as "S2".
  if (s.indicator && base + 79 < n) {
    row[base + 78] = crt_port_cell(uint16_t(s.system ? 'S' : 'U'));
    row[base + 79] = crt_port_cell(uint16_t('1' + (s.system ? s.sys_set : s.user_set)));
  }
  crt_port->draw(crt_lines - 3, 0, row, n);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < n; ++c) row[c] = blank;
    for (int k = 0; k < 8; ++k) {
      const SfkLabel &l = shown_label(k);
      for (int i = 0; i < SFK_CELLS; ++i) {
        int c = label_column(k) + i;
        if (c < n) row[c] = crt_port_cell(l.row[r][i]);
      }
    }
    crt_port->draw(crt_lines - 2 + r, 0, row, n);
  }
}

void redraw_and_update() {
  draw_area();
  screen_update();
  if (crt_port && !crt_auto_update) crt_port->refresh();
}

// Shows the area while it has something to show, and draws it.
void area_follows() {
  bool want = s.system || s.user_defined;
  // sfk_display also changes the window height and draws by itself, so it is called only when the
  // visibility really changes.
  if (want != s.area) sfk_display(want);
  else redraw_and_update();
}

// The mode must flip before the label is made, since make_system_label reads it. The slot is
// passed on plus one because 0 means the whole set to sfk_redraw_system.
void toggle_mode(bool *mode, int slot) {
  *mode = !*mode;
  make_system_label(slot);
  sfk_redraw_system(slot + 1);
}

// F3 of system set 0: the EXPAND label shows the code of the cell under the
// cursor until the next key.
void show_expand() {
  // A blank stands in when there is no cursor line, the cursor is on the header, or it is past the
  // line's used cells: the label then reads "EXPAND 0x20".
  uint16_t cell = ' ';
  const ScreenLine *lp = curbp ? curbp->b_dotp : nullptr;
  if (lp && !is_header(lp) && curbp->b_doto < lp->l_used) cell = lp->cells()[curbp->b_doto];
  char text[40];
  int n = (cell & C_SET1) ? std::snprintf(text, sizeof text, "%s %s", kSystemText[2], dspctrl_name(cell & C_CHAR))
                          : std::snprintf(text, sizeof text, "%s 0x%02x", kSystemText[2], cell & C_CHAR);
  sfk_make_label(&s.sys[2], n, text);
  s.expand = true;
  sfk_redraw_system(3);
}

// The code goes through the typeahead queue, so it is read in turn after the keys already waiting
// there; a full queue beeps.
void queue_key(int code) {
  if (typeahead_put(code) < 0) ttbeep();
}

void system_key(int k) {
  // F5 in system set 2 gives 2 * 8 + 4 = 20, the index of "ADVANCED STEP" in kSystemText.
  switch (s.sys_set * 8 + k) {
    case 0: toggle_mode(&crt_modes.linedraw, 0); return;
    case 2: show_expand(); return;
    case 3: toggle_mode(&crt_modes.dispfn, 3); return;
    case 4: toggle_mode(&crt_modes.inverse, 4); return;
    case 5: toggle_mode(&crt_modes.blink, 5); return;
    case 6: toggle_mode(&crt_modes.underline, 6); return;
    case 7: toggle_mode(&crt_modes.halfbright, 7); return;
    case 8: if (!crt_set_tab()) ttbeep(); return;
    case 9: if (!crt_clr_tab()) ttbeep(); return;
    case 12: if (crt_env.intr_halt) crt_env.intr_halt(); return;      // HALT
    // With the terminal open, the handler in tt.cpp receives this and records the signal for
    // tt_check_signals to act on.
    case 13: std::raise(SIGINT); return;                               // HALT ALL
    case 17: toggle_mode(&crt_modes.tab_return, 17); return;
    case 20: queue_key(7); return;                                     // ADVANCED STEP
    case 21: queue_key(24); return;                                    // EXECUTE
    case 23: std::raise(SIGTERM); return;                              // TERMINATE
    default: ttbeep(); return;  // HARDCOPY is not available; empty keys
  }
}

}  // namespace

void sfk_make_label(SfkLabel *label, int length, const char *text) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  int len = length < 0 ? 0 : length > SFK_TEXT_MAX ? SFK_TEXT_MAX : length;
  // The range check lets the split search below probe any index. Byte 128 counts as a blank too.
  auto blank_at = [&](int i) { return i >= 0 && i < len && (t[i] == ' ' || t[i] == 128); };
  // The split point.
  int p = 8;
  // Up to nine bytes stay on the first row, as p = 8 is the index of the ninth.
  if (len > 9) {
    p = len / 2 - 1;
    if (len < SFK_TEXT_MAX && !blank_at(p)) {
      // Looks for the blank nearest the middle, right side first. "HALFBRGT VIDEO*" has 15 bytes
      // and starts at p = 6; bytes 7 and 5 are no blanks, byte 8 is, giving "HALFBRGT" and
      // "VIDEO*". The limit keeps the rightward search from passing byte 9.
      for (int i = 0; i < 10 - len / 2; ++i) {
        if (blank_at(len / 2 + i)) { p = len / 2 + i; break; }
        if (blank_at(len / 2 - 2 - i)) { p = len / 2 - 2 - i; break; }
      }
    }
    // "UNDERLINE VIDEO*" finds its blank at 9. With p = 8 the first row holds the nine letters,
    // and the blank is not dropped but opens the second row and counts in its centring.
    if (p == 9) p = 8;
  }
  // The two rows: cells with the enhancement and character set in force.
  uint16_t cells[2][SFK_CELLS];
  int count[2] = {0, 0};
  uint16_t enh = 0, set = 0;
  for (int i = 0; i < len; ++i) {
    int r = i <= p ? 0 : 1;
    if (i == p && blank_at(i)) continue;
    // A code byte makes no cell, though it counted towards the length and the split. What it sets
    // stays in force across the split.
    if (take_display_code(t[i], &enh, &set)) continue;
    uint16_t cell = uint16_t(t[i] | enh | (t[i] >= 128 ? set : 0));
    // Cells past the ninth are left out: 17 bytes split at a blank in byte 6 leave ten for the
    // second row.
    if (count[r] < SFK_CELLS) cells[r][count[r]++] = cell;
  }
  for (int r = 0; r < 2; ++r) {
    // An odd spare cell goes to the right: six cells get one blank before and two after.
    int before = (SFK_CELLS - count[r]) / 2;
    for (int i = 0; i < SFK_CELLS; ++i) {
      int j = i - before;
      label->row[r][i] = j >= 0 && j < count[r] ? cells[r][j] : uint16_t(' ');
    }
  }
}

// Only state is reset here, nothing is drawn; the marks follow crt_modes as it stands.
void sfk_init() {
  s = SoftkeyState{};
  for (int k = 0; k < SFK_KEYS; ++k) {
    sfk_make_label(&s.user[k], 0, "");
    make_system_label(k);
  }
}

// Stores the label without drawing it; sfk_user_labels brings it to the screen.
void sfk_set_label(int key, int length, const char *text) {
  if (key < 0 || key >= SFK_KEYS) return;
  sfk_make_label(&s.user[key], length, text);
}

void sfk_set_syslabel(int key, int length, const char *text) {
  if (!(key >= 0 && key < SFK_KEYS)) {
    std::fprintf(stderr, "Assertion failed: keyno >= 0 && keyno < 24\n");
    std::abort();
  }
  sfk_make_label(&s.sys[key], length, text);
}

void sfk_user_labels(uint32_t mask, bool any_defined) {
  s.user_defined = any_defined;
  bool want = s.system || s.user_defined;
  // A change of visibility draws every label of the shown set, so the mask matters only when the
  // area stays as it is.
  if (want != s.area) {
    sfk_display(want);
    return;
  }
  sfk_redraw(mask);
}

void sfk_display(bool on) {
  // Recorded even without a screen, so the state queries stay right.
  s.area = on;
  if (!crt_port || !curbp) return;
  curbp->w_nrows = on ? crt_lines - 3 : crt_lines;
  curbp->w_flag |= WF_HARD;
  redraw_and_update();
}

void sfk_select(int set) {
  if (!((set >= -3 && set < 0) || (set > 0 && set <= 3))) {
    std::fprintf(stderr, "Assertion failed: (set >= -3 && set < 0) || (set > 0 && set <= 3)\n");
    std::abort();
  }
  if (set > 0) {
    // Selecting the set already shown returns without a redraw.
    if (!s.system && s.user_set == set - 1) return;
    s.system = false;
    s.user_set = set - 1;
  } else {
    if (s.system && s.sys_set == -set - 1) return;
    s.system = true;
    s.sys_set = -set - 1;
  }
  area_follows();
}

void sfk_toggle() {
  s.system = !s.system;
  area_follows();
}

void sfk_next_set() {
  if (s.system) s.sys_set = (s.sys_set + 1) % 3;
  else s.user_set = (s.user_set + 1) % 3;
  area_follows();
}

void sfk_indicator(bool on) {
  s.indicator = on;
  redraw_and_update();
}

void sfk_redraw(uint32_t mask) {
  // Set 1 looks at bits 8-15. One set bit redraws the whole area.
  if (!s.system && ((mask >> (s.user_set * 8)) & 0xFF)) redraw_and_update();
}

void sfk_redraw_system(int k) {
  if (s.system && (k == 0 || (k - 1) / 8 == s.sys_set)) redraw_and_update();
}

void sfk_key(int code) {
  int k = code - key::F(1);
  if (k < 0 || k >= 8) {
    ttbeep();
    return;
  }
  if (!s.system) {
    int key = s.user_set * 8 + k;
    // F3 in user set 1 reports key 10; a missing hook or a false result beeps.
    if (!crt_env.softkey_event || !crt_env.softkey_event(key)) ttbeep();
    return;
  }
  system_key(k);
}

void sfk_expand_clear() {
  if (!s.expand) return;
  s.expand = false;
  make_system_label(2);
  sfk_redraw_system(3);
}

bool sfk_area_shown() { return s.area; }
bool sfk_system_shown() { return s.system; }
int sfk_user_set() { return s.user_set; }
int sfk_shown_system_set() { return s.system ? s.sys_set : -1; }
// The key must be 0-23; it is not checked here.
const SfkLabel &sfk_user_label(int key) { return s.user[key]; }
const SfkLabel &sfk_system_label(int key) { return s.sys[key]; }

// Must run before screen_init, which calls the sfk_init hook only if it is set.
void sfk_install() {
  crt_env.sfk_init = sfk_init;
  crt_env.sfk_key = sfk_key;
  crt_env.sfk_next_set = sfk_next_set;
  crt_env.sfk_toggle = sfk_toggle;
  crt_env.sfk_expand_clear = sfk_expand_clear;
  crt_env.sfk_system_set = sfk_shown_system_set;
}

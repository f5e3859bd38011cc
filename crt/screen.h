// The screen buffer: the terminal memory that program output, line input and
// forms write into.  An unbounded circular list of lines of 16-bit cells with
// a cursor and a window that shows part of it; the screen update brings
// curses up to date with it.  Interpreter thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Cell bits.
constexpr uint16_t C_CHAR = 0x00FF;
constexpr uint16_t C_INVERSE = 0x0100;
constexpr uint16_t C_BLINK = 0x0200;
constexpr uint16_t C_UNDERLINE = 0x0400;
constexpr uint16_t C_HALFBRIGHT = 0x0800;
constexpr uint16_t C_ENH = 0x0F00;
constexpr uint16_t C_SET1 = 0x1000;     // display-function symbols
constexpr uint16_t C_SET2 = 0x2000;     // line drawing
constexpr uint16_t C_SET = 0x3000;
constexpr uint16_t C_INFIELD = 0x4000;  // input field of a form
constexpr uint16_t C_OUTFIELD = 0x8000; // output field of a form
constexpr uint16_t C_FIELD = 0xC000;
constexpr uint16_t C_KEEP = 0xCF00;     // bits a written cell keeps from the one it replaces

// Display codes in text: 128-143 select an enhancement (its low four bits
// become C_ENH), 144-159 a character set (146 SET1, 147 SET2, the others the
// normal set).  True when `b` is one; *enh or *set takes its cell bits.
inline bool take_display_code(unsigned char b, uint16_t *enh, uint16_t *set) {
  if (b >= 128 && b <= 143) {
    *enh = uint16_t((b & 15) << 8);
    return true;
  }
  if (b >= 144 && b <= 159) {
    *set = b == 146 ? C_SET1 : b == 147 ? C_SET2 : 0;
    return true;
  }
  return false;
}

// Line flags.
constexpr uint32_t LF_PROTECTED = 1;  // line of a form
constexpr uint32_t LF_MESSAGE = 2;    // message line inserted by line input

constexpr uint16_t CHG_NONE = 65535;

struct ScreenLine {
  ScreenLine *l_fp, *l_bp;
  uint32_t l_id;
  uint16_t l_size;  // allocated cells
  uint16_t l_used;  // used cells
  uint32_t l_flags;
  uint16_t l_chg_from, l_chg_to;  // changed cells [from, to); from CHG_NONE: unchanged
  uint16_t *cells() { return reinterpret_cast<uint16_t *>(this + 1); }
  const uint16_t *cells() const { return reinterpret_cast<const uint16_t *>(this + 1); }
};

// Update request bits of w_flag.
constexpr int WF_MOVE = 1, WF_EDIT = 2, WF_HARD = 4;

struct ScreenBuffer {
  ScreenLine *b_linep;  // header line: the position after the last line
  ScreenLine *b_dotp;   // cursor line (may be the header)
  int b_doto;           // cursor cell position (may exceed the used cells)
  int b_mode;           // bit 0: insert mode
  int w_toprow;         // first screen row of the window
  int w_nrows;          // rows of the window
  ScreenLine *w_linep;  // first line shown
  int w_offset;         // cell offset (a multiple of COLS) of its first shown row
  int w_flag;           // WF_ bits
  int w_hint;           // reframe hint: < 0 puts the cursor row at the top
};

constexpr int MODE_INSERT = 1;
constexpr int MAX_TABS = 160;

extern ScreenBuffer *curbp;
extern int crt_lines, crt_cols;   // terminal size (24 by 80 without the screen)
extern bool crt_auto_update;      // REFRESH ON/OFF
extern int crt_cursor_state;      // 0 hidden, 1 normal, 2 block (set by ttcursor)
extern bool crt_tabs[MAX_TABS];
extern bool dlg_on_screen, dlg_overwritten;

// Allocates the buffer and its header line and resets the window (the part
// of screen_init that does not touch the terminal).
bool screen_buffer_init();
// Frees every line and the buffer.
void screen_buffer_free();

void screen_reset();
void screen_refresh();
void screen_update_mode(bool on);
void screen_flush();
void screen_update();
void screen_dump();

// A line with room for n cells, or null.  When memory is short the oldest
// lines above the window (not the cursor line, not form lines) are freed to
// make room; a line that still cannot be had counts in crt_alloc_failures.
ScreenLine *line_alloc(int n);
extern int crt_alloc_failures;
// Frees every line that line_alloc may free when memory is short: the count.
int crt_drop_history();
void line_free(ScreenLine *lp);
ScreenLine *line_realloc(ScreenLine *lp, int n);
void line_changed(ScreenLine *lp, int from, int to);
void crt_set_flag(int bits);

int crt_put_string(const char *text);
int crt_put_text(const char *text, size_t length);
int crt_put_char(uint16_t cell);
int crt_set_attr(bool on, uint16_t bits, int n);
int line_insert(int n, uint16_t cell);
int line_open();
int line_delete_chars(int n);
int line_delete();
int line_get_text(char *buffer, int max, int from, bool with_enhancements);
int crt_ypos();
int crt_xpos();

// Screen rows that a line takes (the cursor line and the window's first line
// counted as the screen update counts them).
int line_rows(const ScreenLine *lp);
inline bool is_header(const ScreenLine *lp) { return lp == curbp->b_linep; }
inline bool is_form_line(const ScreenLine *lp) { return lp->l_flags & LF_PROTECTED; }

// Appends an empty line at the end of the buffer and returns it.
ScreenLine *line_append();

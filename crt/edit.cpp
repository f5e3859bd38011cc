/*
 * Moves the cursor and edits lines in the current screen buffer, and reads typed lines on top of
 * that. crt_input_text runs crt_edit, which takes keys one by one and either acts on them, turns
 * them into a display function for dspctrl, or stores them as cells; the finished line is then
 * read back out of the buffer. The editing functions work on curbp and mostly record what changed
 * in its window flags, leaving the drawing to the screen update calls. They return 1 when done and
 * 0 when refused, which the key loop answers with a beep.
 */
#include "crt/edit.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "crt/console.h"
#include "crt/crtenv.h"
#include "crt/keys.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "crt/tt.h"

EditModes crt_modes;

namespace {

// Set by crt_interrupt and cleared when crt_edit returns 2 or a new read begins. The type lets a
// signal handler write it.
volatile sig_atomic_t g_interrupt_mark = 0;
// Holds 512 characters and a closing zero. Callers of crt_input_text get a pointer into it, so the
// next read overwrites their text.
char g_input[512 + 1];

ScreenBuffer *bp() { return curbp; }
// The lines form a ring closed by this header: its l_fp is the first line, its l_bp the last. A
// cursor on the header stands below the last line, where there are no cells, so functions test
// is_header before they use a line's contents.
ScreenLine *head() { return curbp->b_linep; }
ScreenLine *first_line() { return curbp->b_linep->l_fp; }

// Rows of a line by its own cells.
int own_rows(const ScreenLine *lp) {
  // An empty line still takes one row. With 80 columns, 80 cells take 1 row and 81 take 2. A
  // cursor placed beyond the cells does not count.
  int n = lp->l_used;
  return n <= 0 ? 1 : (n + crt_cols - 1) / crt_cols;
}

void moved_row(int dir) {
  bp()->w_flag |= WF_MOVE;
  if (dir > 0) bp()->w_hint = bp()->w_nrows;
  else if (dir < 0) bp()->w_hint = -bp()->w_nrows;
}

void leave_insert() { bp()->b_mode &= ~MODE_INSERT; }

// Cursor to position col of the next line, adding a line at the end.
int goto_next_line(int col, bool append = true) {
  ScreenBuffer *b = bp();
  // From below the last line, a line is appended but the cursor is not put on it, unlike in the
  // branch that follows.
  if (is_header(b->b_dotp)) {
    if (!append) return 0;
    if (!line_append()) return 0;
  } else if (is_header(b->b_dotp->l_fp)) {
    if (!append) {
      b->b_dotp = b->b_dotp->l_fp;  // below the last line
    } else {
      ScreenLine *lp = line_append();
      if (!lp) return 0;
      b->b_dotp = lp;
    }
  } else {
    b->b_dotp = b->b_dotp->l_fp;
  }
  b->b_doto = col;
  leave_insert();
  moved_row(1);
  return 1;
}

// Works from the header too, whose l_bp is the last line, and returns 0 on the first line. With 80
// columns and a previous line of 100 cells, last_row_end gives position 159, which lies past the
// text; otherwise the position is 80 + col.
int goto_prev_line_pos(bool last_row_end, int col) {
  ScreenBuffer *b = bp();
  ScreenLine *prev = b->b_dotp->l_bp;
  if (prev == head()) return 0;
  int rows = own_rows(prev);
  b->b_dotp = prev;
  b->b_doto = last_row_end ? (rows - 1) * crt_cols + crt_cols - 1 : (rows - 1) * crt_cols + col;
  leave_insert();
  moved_row(-1);
  return 1;
}

// Inside a row the cursor may run on past the text. At the right edge it stays in the line only if
// cells follow: with 80 columns, position 79 goes to 80 when the line has 81 cells, but to the
// next line when it has 80, and that line is appended if need be.
int right1() {
  ScreenBuffer *b = bp();
  int col = b->b_doto % crt_cols;
  if (col < crt_cols - 1) {
    b->b_doto++;
    b->w_flag |= WF_MOVE;
    return 1;
  }
  if (!is_header(b->b_dotp) && b->b_doto + 1 < b->b_dotp->l_used) {
    b->b_doto++;
    moved_row(1);
    return 1;
  }
  return goto_next_line(0);
}

int left1() {
  ScreenBuffer *b = bp();
  if (b->b_doto > 0) {
    b->b_doto--;
    // After the decrement, a remainder of crt_cols - 1 means that the cursor has crossed into the
    // row above.
    if (b->b_doto % crt_cols == crt_cols - 1) moved_row(-1);
    else b->w_flag |= WF_MOVE;
    return 1;
  }
  return goto_prev_line_pos(true, 0);
}

bool form_has_fields(int type) {
  if (!crt_env.form_field_count) return false;
  if (crt_formutil(FU_ACTIVE, 0, 0, 0) == 0 && !crt_env.form_field_count(type)) return false;
  return crt_env.form_field_count(type) > 0;
}

// Next or previous field of a list, wrapping to the first or last.
int form_step(int type, bool forward, int mode) {
  int r = crt_formutil(forward ? FU_NEXT : FU_PREV, type, mode, 0);
  if (r != 0) r = crt_formutil(forward ? FU_FIRST : FU_LAST, type, mode, 0);
  bp()->w_flag |= WF_MOVE;
  return r == 0;
}

bool cell_is_field(const ScreenLine *lp, int pos, uint16_t bits) {
  return pos < lp->l_used && (lp->cells()[pos] & bits);
}

// Blank the field cells of a form line from `from` to its end.
void blank_fields(ScreenLine *lp, int from, int all) {
  // With all set, output fields are blanked as well as input fields; the editing keys pass 0 and
  // the display functions 1. The C_KEEP bits stay in the cell, so it remains a field.
  uint16_t bits = all ? C_FIELD : C_INFIELD;
  uint16_t *c = lp->cells();
  int lo = -1, hi = 0;
  for (int i = from; i < lp->l_used; ++i) {
    if (c[i] & bits) {
      c[i] = uint16_t((c[i] & C_KEEP) | ' ');
      if (lo < 0) lo = i;
      hi = i + 1;
    }
  }
  if (lo >= 0) line_changed(lp, lo, hi);
}

// Rows back and forward over the buffer for page moves.
void window_back(int n) {
  // The window top is a line plus an offset in whole rows. Going back into a line lands on its
  // last row, so that a long line is passed row by row; at the start of the buffer the offset is
  // held at 0.
  ScreenBuffer *b = bp();
  while (n > 0) {
    if (b->w_offset >= crt_cols) {
      b->w_offset -= crt_cols;
    } else if (b->w_linep->l_bp != head()) {
      b->w_linep = b->w_linep->l_bp;
      b->w_offset = (own_rows(b->w_linep) - 1) * crt_cols;
    } else {
      b->w_offset = 0;
      break;
    }
    --n;
  }
}

void window_forward(int n) {
  ScreenBuffer *b = bp();
  while (n > 0 && !is_header(b->w_linep)) {
    // Stops at the last row of the last line, so this loop does not move the window top onto the
    // header.
    if (b->w_offset + crt_cols < b->w_linep->l_used) {
      b->w_offset += crt_cols;
    } else if (!is_header(b->w_linep->l_fp)) {
      b->w_linep = b->w_linep->l_fp;
      b->w_offset = 0;
    } else {
      break;
    }
    --n;
  }
}

// For paging: it can step below the last line once, and the next call then returns 0, which ends
// the caller's loop. The step within a line sets no window flags, since page() sets them.
int cursor_down_noappend() {
  ScreenBuffer *b = bp();
  if (!is_header(b->b_dotp) && b->b_doto / crt_cols < own_rows(b->b_dotp) - 1) {
    b->b_doto += crt_cols;
    return 1;
  }
  return goto_next_line(b->b_doto % crt_cols, false);
}

}  // namespace

bool crt_interrupted() { return g_interrupt_mark != 0; }

// The mark is set before the wake-up, so that crt_edit finds it when its key wait returns.
void crt_interrupt() {
  g_interrupt_mark = 1;
  console_interrupt();
}

// Stops at the first refused step and returns 0, but keeps the steps already made. A count of zero
// or less returns 1.
int crt_left(int n) {
  int r = 1;
  while (n-- > 0 && (r = left1())) {}
  return r;
}

int crt_right(int n) {
  int r = 1;
  while (n-- > 0 && (r = right1())) {}
  return r;
}

int crt_down() {
  ScreenBuffer *b = bp();
  if (!is_header(b->b_dotp) && b->b_doto / crt_cols < own_rows(b->b_dotp) - 1) {
    b->b_doto += crt_cols;
    moved_row(1);
    return 1;
  }
  return goto_next_line(b->b_doto % crt_cols);
}

int crt_up() {
  ScreenBuffer *b = bp();
  if (b->b_doto >= crt_cols) {
    b->b_doto -= crt_cols;
    moved_row(-1);
    return 1;
  }
  return goto_prev_line_pos(false, b->b_doto % crt_cols);
}

int crt_next_line() { return goto_next_line(0); }

int crt_next_line_col(int col) { return goto_next_line(col); }

int crt_prev_line() { return goto_prev_line_pos(false, 0) ? (bp()->b_doto = 0, 1) : 0; }

// Lines count from 1. A number past the end puts the cursor below the last line and still returns
// 1.
int crt_goto_line(int n) {
  if (n < 1) return 0;
  ScreenBuffer *b = bp();
  ScreenLine *lp = first_line();
  while (--n > 0 && !is_header(lp)) lp = lp->l_fp;
  b->b_dotp = lp;
  b->b_doto = 0;
  leave_insert();
  b->w_flag |= WF_MOVE | WF_HARD;
  return 1;
}

// Columns count from 1. Below the last line, column 1 needs no line, but a later column has one
// appended to hold it. No blanks are stored, so the cursor may stand past the line's cells.
int crt_goto_col(int n) {
  if (n < 1) return 0;
  ScreenBuffer *b = bp();
  if (is_header(b->b_dotp) && n >= 2) {
    ScreenLine *lp = line_append();
    if (!lp) return 0;
    b->b_dotp = lp;
  }
  b->b_doto = n - 1;
  b->w_flag |= WF_MOVE;
  return 1;
}

// Tab stops use the position in the line, not the screen column: in the second row of an 80-column
// line the first position is 80. Positions from MAX_TABS on are refused.
int crt_set_tab() {
  int col = bp()->b_doto;
  if (col >= MAX_TABS) return 0;
  crt_tabs[col] = true;
  return 1;
}

int crt_clr_tab() {
  int col = bp()->b_doto;
  if (col >= MAX_TABS) return 0;
  crt_tabs[col] = false;
  return 1;
}

void crt_clear_tabs() { std::memset(crt_tabs, 0, sizeof crt_tabs); }

int crt_tab_right() {
  ScreenBuffer *b = bp();
  if (!is_header(b->b_dotp) && is_form_line(b->b_dotp)) {
    ScreenLine *lp = b->b_dotp;
    int pos = b->b_doto;
    // Skip the rest of the current input field, then find the next one.
    while (cell_is_field(lp, pos, C_INFIELD)) ++pos;
    for (;;) {
      while (pos < lp->l_used && !cell_is_field(lp, pos, C_INFIELD)) ++pos;
      if (pos < lp->l_used) {
        // Insert mode lasts only as long as the cursor stays on its line.
        if (lp != b->b_dotp) leave_insert();
        b->b_dotp = lp;
        b->b_doto = pos;
        moved_row(1);
        return 1;
      }
      lp = lp->l_fp;
      pos = 0;
      if (is_header(lp) || !is_form_line(lp)) {
        if (is_header(lp)) return goto_next_line(0, true) ? 1 : 0;
        b->b_dotp = lp;
        b->b_doto = 0;
        leave_insert();
        moved_row(1);
        return 1;
      }
    }
  }
  // Only stops to the right of the cursor count. When none is left the cursor goes to the first
  // stop of the next line, or to its column 0 if no stop is set at all.
  for (int c = b->b_doto + 1; c < MAX_TABS; ++c) {
    if (crt_tabs[c]) {
      b->b_doto = c;
      b->w_flag |= WF_MOVE;
      return 1;
    }
  }
  if (!goto_next_line(0)) return 0;
  if (!crt_tabs[0])
    for (int c = 1; c < MAX_TABS; ++c)
      if (crt_tabs[c]) { b->b_doto = c; break; }
  return 1;
}

int crt_tab_left() {
  ScreenBuffer *b = bp();
  if (!is_header(b->b_dotp) && is_form_line(b->b_dotp)) {
    ScreenLine *lp = b->b_dotp;
    int pos = b->b_doto;
    // Back to before the start of the current field, then to the start of
    // the previous input field.
    while (pos > 0 && cell_is_field(lp, pos - 1, C_INFIELD) && cell_is_field(lp, pos, C_INFIELD)) --pos;
    // Steps off the current field's start, so the search finds the field before it: from cell 12
    // of a field in cells 10 to 14 it begins at 9.
    --pos;
    for (;;) {
      while (pos >= 0 && !cell_is_field(lp, pos, C_INFIELD)) --pos;
      if (pos >= 0) {
        while (pos > 0 && cell_is_field(lp, pos - 1, C_INFIELD)) --pos;
        b->b_dotp = lp;
        b->b_doto = pos;
        moved_row(-1);
        return 1;
      }
      // The cursor has not been touched yet, so a failed search leaves it in place.
      if (lp->l_bp == head() || !is_form_line(lp->l_bp)) return 0;
      lp = lp->l_bp;
      pos = lp->l_used - 1;
    }
  }
  int from = b->b_doto - 1;
  // Keeps the index inside crt_tabs when the cursor is far out in a long line. From column 0 the
  // start is -1 and the loop is skipped.
  if (from >= MAX_TABS) from = MAX_TABS - 1;
  for (int c = from; c >= 0; --c) {
    if (crt_tabs[c]) {
      b->b_doto = c;
      b->w_flag |= WF_MOVE;
      return 1;
    }
  }
  return goto_prev_line_pos(true, 0);
}

// A form line keeps its cells and only has its fields blanked; an ordinary line is emptied, loses
// its flags and gets the cursor at its start.
int crt_clear_line(int all) {
  ScreenBuffer *b = bp();
  ScreenLine *lp = b->b_dotp;
  if (is_header(lp)) return 1;
  if (is_form_line(lp)) {
    blank_fields(lp, 0, all);
    return 1;
  }
  int used = lp->l_used;
  lp->l_used = 0;
  lp->l_flags = 0;
  line_changed(lp, 0, used);
  b->b_doto = 0;
  b->w_flag |= WF_MOVE;
  return 1;
}

int crt_clear_to_eol(int all) {
  ScreenBuffer *b = bp();
  ScreenLine *lp = b->b_dotp;
  if (is_header(lp)) return 1;
  if (is_form_line(lp)) {
    blank_fields(lp, b->b_doto, all);
    return 1;
  }
  if (b->b_doto < lp->l_used) {
    // The old length must be kept: the changed range runs up to where the text used to end.
    int used = lp->l_used;
    lp->l_used = uint16_t(b->b_doto);
    line_changed(lp, b->b_doto, used);
  }
  // A line that was cut is no longer a message, so crt_remove_message will not take it away.
  if (lp->l_flags & LF_MESSAGE) lp->l_flags = 0;
  return 1;
}

int crt_clear_to_end(int all) {
  ScreenBuffer *b = bp();
  crt_clear_to_eol(all);
  ScreenLine *lp = is_header(b->b_dotp) ? head() : b->b_dotp->l_fp;
  while (!is_header(lp)) {
    // Read before line_free, which may release the line that holds the link.
    ScreenLine *next = lp->l_fp;
    if (is_form_line(lp)) blank_fields(lp, 0, all);
    else line_free(lp);
    lp = next;
  }
  b->w_flag |= WF_HARD;
  return 1;
}

int crt_clear_display(int all) {
  ScreenBuffer *b = bp();
  // The cursor must be at the top first, because crt_clear_to_end clears from the cursor on.
  b->b_dotp = first_line();
  b->b_doto = 0;
  b->w_hint = -1;
  leave_insert();
  return crt_clear_to_end(all);
}

int crt_del_char() { return line_delete_chars(1); }

// Does not join lines: at the start of a line it is refused, although crt_left alone would go to
// the line above.
int crt_backspace() {
  if (bp()->b_doto == 0) return 0;
  if (!crt_left(1)) return 0;
  return crt_del_char();
}

// Form lines can't be deleted, which keeps the form whole. Below the last line there is nothing to
// delete and that counts as done.
int crt_del_line() {
  ScreenLine *lp = bp()->b_dotp;
  if (!is_header(lp) && is_form_line(lp)) return 0;
  leave_insert();
  if (is_header(lp)) return 1;
  return line_delete();
}

int crt_ins_line() {
  ScreenLine *lp = bp()->b_dotp;
  if (!is_header(lp) && is_form_line(lp)) return 0;
  leave_insert();
  return line_open();
}

// Opens a line below the cursor's line, past any form lines, so that a message does not split a
// form. It borrows the buffer's cursor to do so: position and mode are saved, insert mode is off
// while the text is stored, and both are put back afterwards, also when line_open fails.
int crt_insert_message(const char *text) {
  ScreenBuffer *b = bp();
  ScreenLine *dot = b->b_dotp;
  int doto = b->b_doto;
  int mode = b->b_mode;
  ScreenLine *at = is_header(dot) ? head() : dot->l_fp;
  while (!is_header(at) && is_form_line(at)) at = at->l_fp;
  b->b_dotp = at;
  b->b_mode = 0;
  ScreenLine *wtop = b->w_linep;
  int woff = b->w_offset;
  int r = line_open();
  if (r) {
    ScreenLine *msg = b->b_dotp;
    r = crt_put_string(text);
    msg = b->b_dotp;
    msg->l_flags = LF_MESSAGE;
  }
  // The window keeps its top unless the message went in at the top.
  if (wtop != at) {
    b->w_linep = wtop;
    b->w_offset = woff;
  }
  if (is_header(dot)) dot = head();
  b->b_dotp = dot;
  b->b_doto = doto;
  b->b_mode = mode;
  b->w_flag |= WF_EDIT;
  return r;
}

// Looks where crt_insert_message puts its line, the first line below the cursor that belongs to no
// form, and frees it only if it carries the message flag.
int crt_remove_message() {
  ScreenBuffer *b = bp();
  if (is_header(b->b_dotp)) return 0;
  ScreenLine *lp = b->b_dotp->l_fp;
  while (!is_header(lp) && is_form_line(lp)) lp = lp->l_fp;
  if (is_header(lp) || !(lp->l_flags & LF_MESSAGE)) return 0;
  line_free(lp);
  return 1;
}

namespace {

// Indexed by function code minus 32, so the order must match the cases in dspctrl: code 37 is
// entry 5, "Clr_Disp".
const char *const kNames[32] = {
    " ",        "EXECUTE",  "Return",   "E_ ?????", "Set_Tab",  "Clr_Disp", "EndDisp",  "Clr_Tab",
    "Bckspace", "Tab -->",  "LF",       "Tab <--",  "CR",       "CR+",      "HomePage", "HomeDisp",
    "Up",       "Down",     "PrevPage", "NextPage", "<---",     "--->",     "<<--",     "-->>",
    "Clr_Line", "Clr_Di->", "Clr_Li->", "->EndLin", "Del_Char", "Del_Line", "Ins_Char", "Ins_Line",
};

// Searches upwards from the last line and skips lines that are empty or hold only blanks, whatever
// their enhancement. The cursor goes just behind the last other character, or to the first line
// when there is none.
int end_of_display() {
  ScreenBuffer *b = bp();
  for (ScreenLine *lp = head()->l_bp; lp != head(); lp = lp->l_bp) {
    const uint16_t *c = lp->cells();
    int n = lp->l_used;
    while (n > 0 && (c[n - 1] & C_CHAR) == ' ') --n;
    if (n > 0) {
      b->b_dotp = lp;
      b->b_doto = n;
      b->w_flag |= WF_MOVE;
      leave_insert();
      return 1;
    }
  }
  b->b_dotp = first_line();
  b->b_doto = 0;
  b->w_flag |= WF_MOVE;
  return 1;
}

int page(bool down) {
  ScreenBuffer *b = bp();
  int n = b->w_nrows;
  if (down) {
    window_forward(n);
    for (int i = 0; i < n && cursor_down_noappend(); ++i) {}
    b->w_hint = n;
  } else {
    window_back(n);
    // The comma expression yields 1, so a step within a long line counts as success; the loop ends
    // early at the first line.
    for (int i = 0; i < n && (b->b_doto >= crt_cols ? (b->b_doto -= crt_cols, 1) : goto_prev_line_pos(false, b->b_doto % crt_cols)); ++i) {}
    b->w_hint = -n;
  }
  b->w_flag |= WF_MOVE | WF_HARD;
  return 1;
}

}  // namespace

const char *dspctrl_name(int code) {
  int c = code & 0x7F;
  if (c < 32 || c > 63) return "E_ ?????";
  return kNames[c - 32];
}

// The mask lets a function be given with or without its high bit: 37 and 165 both clear the
// display. crthnd_out compares the result with 1, so each action must report success as exactly 1,
// not as some other non-zero value.
int dspctrl(int code) {
  int c = code & 0x7F;
  int r = 1;
  ScreenBuffer *b = bp();
  switch (c) {
    case 32: r = crt_put_char(' '); break;
    case 33:
    case 34:
      r = crt_next_line();
      // Return onto a message line deletes it, so an old message does not become the next input
      // line.
      if (r && !is_header(b->b_dotp) && (b->b_dotp->l_flags & LF_MESSAGE)) line_delete();
      break;
    case 36: r = crt_set_tab(); break;
    case 37: r = crt_clear_display(1); break;
    case 38: r = end_of_display(); break;
    case 39: r = crt_clr_tab(); break;
    case 40: r = b->b_doto > 0 ? crt_left(1) : 0; break;
    case 41:
      if (form_has_fields(FT_OF)) r = form_step(FT_OF, true, FU_CSR | FU_FPTR);
      else r = crt_tab_right();
      break;
    case 42: r = goto_next_line(b->b_doto % crt_cols); break;
    case 43:
      if (form_has_fields(FT_OF)) r = form_step(FT_OF, false, FU_CSR | FU_FPTR);
      else r = crt_tab_left();
      break;
    case 44:
    case 45:
      // Has to be tested before b_doto is set to 0: only then is it known whether the cursor
      // leaves a lower row of a long line.
      if (b->b_doto >= crt_cols) moved_row(-1);
      else b->w_flag |= WF_MOVE;
      b->b_doto = 0;
      break;
    case 46:
      if (b->b_dotp != b->w_linep) leave_insert();
      // Goes to the top of the window, whereas function 47 goes to the top of the whole buffer.
      b->b_dotp = b->w_linep;
      b->b_doto = b->w_offset;
      b->w_flag |= WF_MOVE;
      break;
    case 47:
      leave_insert();
      b->b_dotp = first_line();
      b->b_doto = 0;
      b->w_hint = -1;
      b->w_flag |= WF_MOVE;
      break;
    case 48: r = crt_up(); break;
    case 49: r = crt_down(); break;
    case 50: r = page(false); break;
    case 51: r = page(true); break;
    case 52: r = crt_left(1); break;
    case 53: r = crt_right(1); break;
    case 54: r = crt_left(5); break;
    case 55: r = crt_right(5); break;
    case 56: r = crt_clear_line(1); break;
    case 57: r = crt_clear_to_end(1); break;
    case 58: r = crt_clear_to_eol(1); break;
    case 59:
      b->b_doto = is_header(b->b_dotp) ? 0 : b->b_dotp->l_used;
      b->w_flag |= WF_MOVE;
      break;
    case 60: r = crt_del_char(); break;
    case 61: r = crt_del_line(); break;
    case 62:
      b->b_mode ^= MODE_INSERT;
      if (crt_cursor_state) ttcursor((b->b_mode & MODE_INSERT) ? 2 : 1);
      break;
    case 63: r = crt_ins_line(); break;
    default: break;  // 35 and codes without an action
  }
  if (crt_trace()) std::fprintf(stderr, "dspctrl(%d) = %d\n", code, r);
  return r;
}

// Gives -1 for a key without a display function. In display-functions mode crt_edit asks this
// first for every key; otherwise only for keys its own switch did not handle, so entries such as
// 13 or 24 count in that mode alone.
int key_to_dspfn(int k) {
  switch (k) {
    case 1: return 44;
    case 5: return 59;
    case 8: case key::BACKSPACE: return 40;
    case 9: return 41;
    case 10: return 42;
    case 13: return 34;
    case 23: return 46;
    case 24: return 33;
    case key::DOWN: return 49;
    case key::UP: return 48;
    case key::LEFT: return 52;
    case key::RIGHT: return 53;
    case key::HOME: return 47;
    case key::DL: return 61;
    case key::IL: return 63;
    case key::DC: return 60;
    case key::IC: case key::EIC: return 62;
    case key::CLEAR: return 37;
    case key::EOS: return 57;
    case key::EOL: return 58;
    case key::NPAGE: return 51;
    case key::PPAGE: return 50;
    case key::STAB: return 36;
    case key::CTAB: return 39;
    case key::LL: return 38;
    case key::BTAB: case key::A1: return 43;
    case key::BEG: return 44;
    case key::END: return 59;
    case key::SEOL: case key::A3: return 56;
    default: return -1;
  }
}

int crt_put_typed(uint16_t cell) {
  if (crt_modes.inverse) cell |= C_INVERSE;
  if (crt_modes.blink) cell |= C_BLINK;
  if (crt_modes.underline) cell |= C_UNDERLINE;
  if (crt_modes.halfbright) cell |= C_HALFBRIGHT;
  // Cells that already carry C_SET1 are left as they are. The letters are raised to upper case
  // only while the cursor state is on: 'q' (113) becomes 'Q' (81).
  if (crt_modes.linedraw && !(cell & C_SET1)) {
    int ch = cell & C_CHAR;
    if (crt_cursor_state && ch >= 'a' && ch <= 'z') cell = uint16_t((cell & ~C_CHAR) | (ch - 32));
    cell |= 0x2080;
  }
  return crt_put_char(cell);
}

// Returns 0 for key 13, 1 for key 24, 2 for an interrupt and 3 for key 7 or F(14); other keys are
// dealt with here and the loop goes on. Characters go out through put, so the caller decides how
// they are stored. The text stays in the buffer and the caller must fetch it.
int crt_edit(CrtPut put) {
  screen_update_mode(true);
  ScreenBuffer *b = bp();
  for (;;) {
    if (g_interrupt_mark) {
      g_interrupt_mark = 0;
      return 2;
    }
    int k = ttgetkey();
    // No key came, but the wait was ended: redraw, then go round again so that the interrupt mark
    // is tested.
    if (k < 0) {
      screen_update();
      continue;
    }
    if (crt_env.sfk_expand_clear) crt_env.sfk_expand_clear();
    if (crt_modes.tab_return && k == 9) k = 13;
    // The key after an escape is replaced by another code and then treated as if typed: the left
    // arrow becomes 1, which key_to_dspfn maps to 44, the start of the line. The flag is cleared
    // first, so it covers one key only.
    if (crt_modes.esc_pending) {
      crt_modes.esc_pending = false;
      if (k == 9) k = key::A1;
      else if (k == key::LEFT) k = 1;
      else if (k == key::RIGHT) k = 5;
      else if (k == key::HOME) k = 23;
      else {
        if (k == 14 || k == key::F(9) || k == key::SELECT) {
          if (crt_env.sfk_toggle) crt_env.sfk_toggle();
        } else if (k == 24) {
          screen_dump();
        } else {
          ttbeep();
        }
        screen_update_mode(true);
        continue;
      }
    }
    int fn = -1;
    // In this mode a key with a display function is stored as a cell instead of acting: 13 maps to
    // 34 and is stored as 0x10A2, so it does not end the line. Special keys are not looked up
    // either.
    if (crt_modes.dispfn) {
      if (crt_env.sfk_system_set && crt_env.sfk_system_set() == 1) {
        if (k == key::F(1)) k = key::STAB;
        else if (k == key::F(2)) k = key::CTAB;
      }
      fn = key_to_dspfn(k);
    } else if (int idx = kbd_special_get(k)) {
      if (crt_env.special_key_int) crt_env.special_key_int(k, idx);
      screen_update_mode(true);
      continue;
    }
    if (fn < 0) {
      bool handled = true;
      switch (k) {
        case 0: case key::BREAK: case key::F(13):
          if (crt_env.intr_halt) crt_env.intr_halt();
          break;
        case 7: case key::F(14): return 3;
        case 24: return 1;
        case 13: return 0;
        // Deletes the character, whereas display function 40, which the same keys map to, only
        // moves the cursor left.
        case 8: case key::BACKSPACE:
          if (!crt_backspace()) ttbeep();
          break;
        case 9:
          if (form_has_fields(FT_IF)) form_step(FT_CF, true, FU_CSR | FU_FPTR | FU_SETCF);
          else if (!crt_tab_right()) ttbeep();
          break;
        case key::BTAB: case key::A1:
          if (form_has_fields(FT_IF)) form_step(FT_CF, false, FU_CSR | FU_FPTR | FU_SETCF);
          else if (!crt_tab_left()) ttbeep();
          break;
        case 12: case key::REFRESH: screen_refresh(); break;
        case 14: case key::F(9): case key::SELECT:
          if (crt_env.sfk_next_set) crt_env.sfk_next_set();
          break;
        case 27: crt_modes.esc_pending = true; break;
        // The clearing keys pass 0 and so spare a form's output fields; the display functions for
        // the same actions pass 1.
        case key::CLEAR: crt_clear_display(0); break;
        case key::EOS: crt_clear_to_end(0); break;
        case key::EOL: crt_clear_to_eol(0); break;
        case key::SEOL: case key::A3: crt_clear_line(0); break;
        case key::SF:
          // Moves only the window, by a whole line and not by a row; the cursor stays on its line,
          // even if that scrolls out of view.
          if (!is_header(b->w_linep) && !is_header(b->w_linep->l_fp)) { b->w_linep = b->w_linep->l_fp; b->w_offset = 0; }
          b->w_flag |= WF_HARD;
          break;
        case key::SR:
          if (b->w_linep->l_bp != head()) { b->w_linep = b->w_linep->l_bp; b->w_offset = 0; }
          b->w_flag |= WF_HARD;
          break;
        case key::STAB: if (!crt_set_tab()) ttbeep(); break;
        case key::CTAB: if (!crt_clr_tab()) ttbeep(); break;
        case key::CATAB: crt_clear_tabs(); break;
        default:
          if (k >= key::F(1) && k <= key::F(8)) {
            if (crt_env.sfk_key) crt_env.sfk_key(k);
            else ttbeep();
          } else {
            handled = false;
          }
          break;
      }
      if (handled) {
        if (k != key::SF && k != key::SR) screen_update_mode(true);
        else { crt_auto_update = true; screen_update(); }
        continue;
      }
      fn = key_to_dspfn(k);
    }
    if (fn >= 0) {
      if (!crt_modes.dispfn) {
        if (!dspctrl(fn)) ttbeep();
      } else if (!put(uint16_t(fn | 0x1080))) {
        ttbeep();
      }
    } else if (k > 255) {
      ttbeep();
    } else {
      int c = crt_modes.linedraw ? int(crt_tables.in2[k % 128]) : int(crt_tables.in0[k]);
      ScreenLine *lp = b->b_dotp;
      // Codes 128 to 159 are refused because output text uses them as enhancement and set bytes.
      // On a form line, typing is accepted only in input fields.
      if (c < 32 || c > 255 || (c >= 128 && c <= 160)) ttbeep();
      else if (!is_header(lp) && is_form_line(lp) && !cell_is_field(lp, b->b_doto, C_INFIELD)) ttbeep();
      else if (!put(uint16_t(c))) ttbeep();
    }
    screen_update_mode(true);
  }
}

namespace {

int whole_line(char *buffer, int max) { return line_get_text(buffer, max, 0, true); }

}  // namespace

int crt_input_line(const char **text, int max) { return crt_input_text(text, max, whole_line); }

// Returns the length of the text, -1 after an interrupt, -2 after key 24, -3 after key 7 or F(14),
// or CRT_NO_MEMORY. Only a length comes with *text set. An interrupt mark left from before the
// call is dropped.
int crt_input_text(const char **text, int max, CrtTake take) {
  g_interrupt_mark = 0;
  // take must not return more than this limit, because the closing zero is written at g_input[n].
  int limit = max < 512 ? max : 512;
  for (;;) {
    // Counted anew for each try, so that losses during a refused line do not spoil the next one.
    const int failures = crt_alloc_failures;
    ttcursor(1);
    ttasync(false);
    int r = crt_edit(crt_put_typed);
    // Both settings are put back before the result is looked at, so every way out leaves the
    // terminal in the same state.
    ttasync(true);
    ttcursor(0);
    if (r == 2) return -1;
    if (r == 1) return -2;
    // Comes before the text is taken: a message from the last refused try would otherwise stay
    // below the line.
    crt_remove_message();
    int n = take(g_input, limit);
    // The line is refused with a beep alone and stays in the buffer for more editing; other
    // negative results mean it is too long.
    if (n == -2) {
      ttbeep();
      continue;
    }
    if (n < 0) {
      ttbeep();
      // The cursor comes back to the refused line, so that it can be shortened and entered again.
      crt_insert_message("LINE TOO LONG");
      if (tt_text_input()) {
        // Redirected input cannot edit the line: it is refused and the
        // next line is read in its place.
        if (!tt_screen_used()) {
          std::fputs("LINE TOO LONG\n", stdout);
          std::fflush(stdout);
        }
        crt_clear_line(0);
      }
      continue;
    }
    g_input[n] = 0;
    if (crt_alloc_failures != failures) {
      // Typed keys were lost for want of memory: the line is not what was
      // typed, so it is not handed on.
      crt_next_line();
      screen_update();
      return CRT_NO_MEMORY;
    }
    // On this way out the cursor stays on the line, with no move to the next one.
    if (r == 3) return -3;
    *text = g_input;
    crt_next_line();
    screen_update();
    return n;
  }
}

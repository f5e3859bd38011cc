/*
 * Keeps the terminal memory as a circular list of lines closed by a header line, and edits it at
 * the cursor. Writers turn a cursor on the header into a real line, then get room through
 * line_realloc, which can move the line, so they go on with the returned pointer. Edits draw
 * nothing: they widen the line's changed range and set bits in w_flag for screen_update to act on.
 * screen_buffer_init must come first, as most functions use curbp unchecked.
 */
#include "crt/screen.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crt/crtenv.h"
#include "crt/port.h"
#include "crt/update.h"

ScreenBuffer *curbp = nullptr;
int crt_lines = 24, crt_cols = 80;
bool crt_auto_update = true;
int crt_cursor_state = 0;
bool crt_tabs[MAX_TABS];
bool dlg_on_screen = false, dlg_overwritten = false;
CursesPort *crt_port = nullptr;

namespace {

// Counted up before use, so ids start at 1; the header line takes one as well.
uint32_t g_line_id = 0;

// With the header as `at`, the line goes to the end of the list.
void link_before(ScreenLine *at, ScreenLine *lp) {
  lp->l_fp = at;
  lp->l_bp = at->l_bp;
  at->l_bp->l_fp = lp;
  at->l_bp = lp;
}

// Leaves lp's own links and the cursor and window pointers alone; the caller must move those off
// lp before freeing it.
void unlink(ScreenLine *lp) {
  lp->l_bp->l_fp = lp->l_fp;
  lp->l_fp->l_bp = lp->l_bp;
}

// The line with room for at least n cells: lp itself or its replacement.
ScreenLine *ensure(ScreenLine *lp, int n) {
  if (n <= lp->l_size) return lp;
  return line_realloc(lp, n);
}

// Pads lp with blanks up to n used cells.
ScreenLine *pad_to(ScreenLine *lp, int n) {
  // Never shortens a line. On failure the old line is still in the list, unchanged.
  if (n <= lp->l_used) return lp;
  lp = ensure(lp, n);
  if (!lp) return nullptr;
  uint16_t *c = lp->cells();
  int from = lp->l_used;
  for (int i = from; i < n; ++i) c[i] = ' ';
  lp->l_used = uint16_t(n);
  line_changed(lp, from, n);
  return lp;
}

// The cursor line, made a real line when the cursor stands below the last.
ScreenLine *cursor_line() {
  // b_doto is kept, so a cursor to the right of column 0 on the header is beyond the used cells of
  // the new, empty line.
  ScreenLine *lp = curbp->b_dotp;
  if (is_header(lp)) {
    lp = line_append();
    if (lp) curbp->b_dotp = lp;
  }
  return lp;
}

// Any write into a message line makes it a normal line.
void unmark_message(ScreenLine *lp) {
  if (lp->l_flags & LF_MESSAGE) lp->l_flags = 0;
}

}  // namespace

void crt_set_flag(int bits) {
  if (curbp) curbp->w_flag |= bits;
}

namespace {

// Frees the oldest line that nobody sees: one above the window, or one more
// than a window's rows above the cursor line (without a screen the window
// does not follow the cursor); never the cursor line or a line of a form.
bool drop_oldest_line() {
  // Walks from the oldest line towards the cursor line and stops there, skipping form lines. From
  // the window's first line on, a line goes only if more than w_nrows lines, itself included, lead
  // up to the cursor: with 24 rows, one 25 lines above it.
  if (!curbp) return false;
  bool above = true;
  for (ScreenLine *lp = curbp->b_linep->l_fp; !is_header(lp) && lp != curbp->b_dotp; lp = lp->l_fp) {
    if (lp == curbp->w_linep) above = false;
    if (is_form_line(lp)) continue;
    int rows = 0;
    // The count stops at w_nrows + 1, enough to decide, so a long history isn't walked in full.
    for (ScreenLine *q = lp; q != curbp->b_dotp && !is_header(q) && rows <= curbp->w_nrows; q = q->l_fp) ++rows;
    if (!above && rows <= curbp->w_nrows) return false;
    line_free(lp);
    return true;
  }
  return false;
}

}  // namespace

int crt_alloc_failures;

int crt_drop_history() {
  int n = 0;
  while (drop_oldest_line()) ++n;
  return n;
}

ScreenLine *line_alloc(int n) {
  if (n < 0) return nullptr;
  // Sizes are multiples of 16: 0 gives 16, 17 gives 32. The largest is 32752, which keeps sizes
  // and cell positions within 16 bits and below CHG_NONE.
  int size = n <= 16 ? 16 : (n + 15) & ~15;
  if (size >= 32768) return nullptr;
  // When memory is short the oldest history makes room, so that typing and
  // output go on.
  ScreenLine *lp;
  // The cells lie directly behind the ScreenLine in one block. Making room can free lines other
  // than the cursor line and form lines, so callers must not hold pointers to such lines across
  // this call.
  while (!(lp = static_cast<ScreenLine *>(std::malloc(sizeof(ScreenLine) + size_t(size) * 2))))
    if (!drop_oldest_line()) break;
  if (!lp) {
    ++crt_alloc_failures;
    return nullptr;
  }
  // Linked to itself, a new line is a complete empty list, which is what screen_buffer_init needs
  // for the header.
  lp->l_fp = lp->l_bp = lp;
  lp->l_id = ++g_line_id;
  lp->l_size = uint16_t(size);
  lp->l_used = 0;
  lp->l_flags = 0;
  lp->l_chg_from = CHG_NONE;
  lp->l_chg_to = 0;
  return lp;
}

void line_free(ScreenLine *lp) {
  if (!curbp || lp == curbp->b_linep) return;
  // The cursor and the window pass to the following line, possibly the header, before the memory
  // goes.
  if (curbp->b_dotp == lp) {
    curbp->b_dotp = lp->l_fp;
    curbp->b_doto = 0;
  }
  if (curbp->w_linep == lp) {
    curbp->w_linep = lp->l_fp;
    curbp->w_offset = 0;
  }
  unlink(lp);
  std::free(lp);
  curbp->w_flag |= WF_EDIT;
}

ScreenLine *line_realloc(ScreenLine *lp, int n) {
  assert(lp != curbp->b_linep && "lp != curbp->b_linep");
  // A smaller request never cuts off used cells.
  if (n < lp->l_used) n = lp->l_used;
  ScreenLine *np = line_alloc(n);
  if (!np) return nullptr;
  // line_alloc takes exactly one id on success and nothing runs in between, so counting down frees
  // that number for the next line.
  --g_line_id;  // the replacement keeps the old id
  np->l_id = lp->l_id;
  np->l_used = lp->l_used;
  np->l_flags = lp->l_flags;
  np->l_chg_from = lp->l_chg_from;
  np->l_chg_to = lp->l_chg_to;
  std::memcpy(np->cells(), lp->cells(), size_t(lp->l_used) * 2);
  // The new line goes in beside the old one before that is unlinked, which keeps its place in the
  // list. Every pointer to lp held by a caller is dead after this.
  link_before(lp, np);
  unlink(lp);
  if (curbp->b_dotp == lp) curbp->b_dotp = np;
  if (curbp->w_linep == lp) curbp->w_linep = np;
  std::free(lp);
  return np;
}

// Keeps one range covering all changes since it was last cleared: [5, 8) followed by [2, 6)
// becomes [2, 8).
void line_changed(ScreenLine *lp, int from, int to) {
  if (from < 0) from = 0;
  if (to > 65534) to = 65534;
  if (lp->l_chg_from == CHG_NONE || from < lp->l_chg_from) lp->l_chg_from = uint16_t(from);
  if (to > lp->l_chg_to) lp->l_chg_to = uint16_t(to);
  curbp->w_flag |= WF_EDIT;
}

ScreenLine *line_append() {
  ScreenLine *lp = line_alloc(0);
  if (!lp) return nullptr;
  link_before(curbp->b_linep, lp);
  // The window stands on the header when it has no line to show; it takes the new line as its
  // first. The cursor isn't moved, that is left to the caller.
  if (curbp->w_linep == curbp->b_linep) {
    curbp->w_linep = lp;
    curbp->w_offset = 0;
  }
  // An empty range still marks the line: l_chg_from becomes 0 instead of CHG_NONE.
  line_changed(lp, 0, 0);
  return lp;
}

bool screen_buffer_init() {
  // This leaves curbp null, so line_alloc below has no old buffer from which to drop lines.
  screen_buffer_free();
  auto *bp = static_cast<ScreenBuffer *>(std::calloc(1, sizeof(ScreenBuffer)));
  ScreenLine *head = line_alloc(0);
  assert(bp && head && "bheadp != NULL");
  if (!bp || !head) return false;
  bp->b_linep = bp->b_dotp = bp->w_linep = head;
  bp->w_toprow = 0;
  bp->w_nrows = crt_lines;
  curbp = bp;
  crt_auto_update = true;
  std::memset(crt_tabs, 0, sizeof crt_tabs);
  return true;
}

namespace {
// Frees without line_free, so the cursor and window pointers may dangle during the loop; they are
// set to the header only at the end.
void free_lines() {
  ScreenLine *head = curbp->b_linep;
  while (head->l_fp != head) {
    ScreenLine *lp = head->l_fp;
    unlink(lp);
    std::free(lp);
  }
  curbp->b_dotp = curbp->w_linep = head;
  curbp->b_doto = 0;
  curbp->w_offset = 0;
}
}  // namespace

void screen_buffer_free() {
  if (!curbp) return;
  free_lines();
  std::free(curbp->b_linep);
  std::free(curbp);
  curbp = nullptr;
}

void screen_reset() {
  if (!curbp) return;
  crt_formutil(FU_LEAVE, 0, 0, 0);
  free_lines();
  curbp->b_mode = 0;
  std::memset(crt_tabs, 0, sizeof crt_tabs);
  if (crt_env.dlg_close_extra) crt_env.dlg_close_extra();
  curbp->w_hint = 0;
  // The changed ranges went with the freed lines, so a full update is asked for.
  curbp->w_flag |= WF_HARD;
  crt_auto_update = true;
  screen_update();
}

void screen_refresh() {
  if (!crt_port) return;
  if (dlg_on_screen && crt_env.dialog_repaint) {
    crt_env.dialog_repaint(0);
  } else {
    // Every row of the window again from the buffer, whatever the terminal
    // or curses holds, then the whole terminal repainted.
    update_forget();
    if (curbp) curbp->w_flag |= WF_HARD;
    screen_update();
    crt_port->redraw();
  }
  // Any visible state takes its shape from insert mode: block when inserting, otherwise normal.
  if (crt_cursor_state == 0) crt_port->cursor(0);
  else crt_port->cursor((curbp && (curbp->b_mode & MODE_INSERT)) ? 2 : 1);
  crt_port->refresh();
}

void screen_update_mode(bool on) {
  crt_auto_update = on;
  if (on) screen_update();
}

void screen_flush() {
  if (crt_auto_update && crt_port) screen_update();
  std::fflush(stdout);
}

int crt_put_char(uint16_t cell) {
  ScreenBuffer *bp = curbp;
  ScreenLine *lp = cursor_line();
  if (!lp) return 0;
  unmark_message(lp);
  int doto = bp->b_doto;
  // A cursor beyond the text pads an ordinary line with blanks up to it; a form line never grows.
  if (doto > lp->l_used) {
    if (is_form_line(lp)) return 0;
    if (!(lp = pad_to(lp, doto))) return 0;
  }
  const bool insert = bp->b_mode & MODE_INSERT;
  uint16_t *c = lp->cells();
  if (is_form_line(lp)) {
    if (doto >= lp->l_used) return 0;
    if (insert) {
      if (!(c[doto] & C_FIELD)) return 0;
      // Inserting shifts only the run of adjoining field cells, and the last one drops out: X at
      // position 1 of a field "ABCD" gives "AXBC", and the text after the field stays put.
      int end = doto;
      while (end < lp->l_used && (c[end] & C_FIELD)) ++end;
      uint16_t old = c[doto];
      for (int i = end - 1; i > doto; --i) c[i] = c[i - 1];
      c[doto] = uint16_t(cell | (old & C_KEEP));
      line_changed(lp, doto, end);
    } else {
      c[doto] = uint16_t(cell | (c[doto] & C_KEEP));
      line_changed(lp, doto, doto + 1);
    }
  } else if (!insert && doto < lp->l_used) {
    // Character and set are replaced, while enhancement and field bits of the old cell stay:
    // 0x0042 over 0x0141 gives 0x0142.
    c[doto] = uint16_t(cell | (c[doto] & C_KEEP));
    line_changed(lp, doto, doto + 1);
  } else {
    // Also the append case, where no cells need moving. The line may have been replaced, so the
    // cell pointer is fetched again.
    if (!(lp = ensure(lp, lp->l_used + 1))) return 0;
    c = lp->cells();
    std::memmove(c + doto + 1, c + doto, size_t(lp->l_used - doto) * 2);
    c[doto] = cell;
    lp->l_used++;
    line_changed(lp, doto, lp->l_used);
  }
  bp->b_doto = doto + 1;
  return 1;
}

namespace {
// Cursor to column 0 of the next line, adding a line at the end.
int newline_at_cursor() {
  ScreenBuffer *bp = curbp;
  // The appended line takes the place where the cursor stood; the cursor stays on the header, now
  // one line further down.
  if (is_header(bp->b_dotp)) {
    if (!line_append()) return 0;
  } else if (is_header(bp->b_dotp->l_fp)) {
    ScreenLine *lp = line_append();
    if (!lp) return 0;
    bp->b_dotp = lp;
  } else {
    bp->b_dotp = bp->b_dotp->l_fp;
  }
  bp->b_doto = 0;
  bp->w_flag |= WF_MOVE;
  // A negative hint, which puts the cursor row at the top, survives the newline.
  if (bp->w_hint >= 0) bp->w_hint = bp->w_nrows;
  return 1;
}
}  // namespace

// Stops at the first cell or newline that fails and returns 0; what was written before stays in
// the buffer.
int crt_put_text(const char *text, size_t length) {
  uint16_t enh = 0, set = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char b = (unsigned char)text[i];
    if (take_display_code(b, &enh, &set)) continue;
    if (b == 10) {
      if (!newline_at_cursor()) return 0;
      // Enhancement and set end with the line, so each line must select its own.
      enh = set = 0;
      continue;
    }
    uint16_t cell = b < 32 ? uint16_t(' ') : uint16_t(b);
    if (b >= 128) cell |= set;
    if (!crt_put_char(uint16_t(cell | enh))) return 0;
  }
  return 1;
}

int crt_put_string(const char *text) { return crt_put_text(text, std::strlen(text)); }

int crt_set_attr(bool on, uint16_t bits, int n) {
  if (n <= 0) return 1;
  ScreenLine *lp = cursor_line();
  if (!lp) return 0;
  int doto = curbp->b_doto;
  // Form lines clip the range to their used cells; other lines are padded, so blanks past the text
  // can carry attributes too.
  if (doto + n > lp->l_used) {
    if (is_form_line(lp)) n = lp->l_used - doto;
    else if (!(lp = pad_to(lp, doto + n))) return 0;
  }
  if (n <= 0) return 1;
  unmark_message(lp);
  uint16_t *c = lp->cells();
  for (int i = doto; i < doto + n; ++i) c[i] = on ? uint16_t(c[i] | bits) : uint16_t(c[i] & ~bits);
  line_changed(lp, doto, doto + n);
  return 1;
}

int line_insert(int n, uint16_t cell) {
  if (n <= 0) return 1;
  ScreenBuffer *bp = curbp;
  if (is_header(bp->b_dotp)) {
    assert(bp->b_doto == 0 && "curbp->b_doto == 0");
    ScreenLine *lp = line_alloc(n);
    if (!lp) return 0;
    uint16_t *c = lp->cells();
    for (int i = 0; i < n; ++i) c[i] = cell;
    lp->l_used = uint16_t(n);
    link_before(bp->b_linep, lp);
    if (bp->w_linep == bp->b_linep) bp->w_linep = lp;
    bp->b_dotp = lp;
    bp->b_doto = n;
    line_changed(lp, 0, n);
    return 1;
  }
  ScreenLine *lp = bp->b_dotp;
  int doto = bp->b_doto;
  if (doto > lp->l_used && !(lp = pad_to(lp, doto))) return 0;
  if (!(lp = ensure(lp, lp->l_used + n))) return 0;
  unmark_message(lp);
  uint16_t *c = lp->cells();
  // With 5 used cells, the cursor at 2 and n = 3, cells 2 to 4 move to 5 to 7, the gap is filled,
  // and the cursor ends at 5.
  std::memmove(c + doto + n, c + doto, size_t(lp->l_used - doto) * 2);
  for (int i = 0; i < n; ++i) c[doto + i] = cell;
  lp->l_used = uint16_t(lp->l_used + n);
  bp->b_doto = doto + n;
  line_changed(lp, doto, lp->l_used);
  return 1;
}

int line_open() {
  ScreenBuffer *bp = curbp;
  ScreenLine *lp = line_alloc(0);
  if (!lp) return 0;
  ScreenLine *at = bp->b_dotp;
  link_before(at, lp);
  // Without this, a line opened above the window's first line would lie outside the window.
  if (bp->w_linep == at) {
    bp->w_linep = lp;
    bp->w_offset = 0;
  }
  bp->b_dotp = lp;
  bp->b_doto = 0;
  line_changed(lp, 0, 0);
  bp->w_flag |= WF_MOVE;
  return 1;
}

int line_delete_chars(int n) {
  ScreenBuffer *bp = curbp;
  ScreenLine *lp = bp->b_dotp;
  int doto = bp->b_doto;
  if (is_header(lp) || n <= 0) return 1;
  uint16_t *c = lp->cells();
  if (is_form_line(lp)) {
    if (doto >= lp->l_used || !(c[doto] & C_FIELD)) return 0;
    int end = doto;
    while (end < lp->l_used && (c[end] & C_FIELD)) ++end;
    if (n > end - doto) n = end - doto;
    // Only characters and sets move left; enhancements and field bits belong to the position.
    // Deleting one at position 1 of "ABCD" gives "ACD" and a blank.
    const uint16_t take = C_CHAR | C_SET;
    for (int i = doto; i + n < end; ++i) c[i] = uint16_t((c[i] & ~take) | (c[i + n] & take));
    for (int i = end - n; i < end; ++i) c[i] = uint16_t((c[i] & C_KEEP) | ' ');
    line_changed(lp, doto, end);
    return 1;
  }
  if (doto >= lp->l_used) return 1;
  if (n > lp->l_used - doto) n = lp->l_used - doto;
  int old_used = lp->l_used;
  std::memmove(c + doto, c + doto + n, size_t(old_used - doto - n) * 2);
  lp->l_used = uint16_t(old_used - n);
  unmark_message(lp);
  // The range runs to the old end, so the vacated cells at the tail are repainted too.
  line_changed(lp, doto, old_used);
  return 1;
}

int line_delete() {
  ScreenLine *lp = curbp->b_dotp;
  if (is_header(lp)) return 0;
  line_free(lp);
  return 1;
}

// Returns the byte count without a terminator, or -1 when the buffer is too small. Codes are
// written only where set or enhancement changes and are closed at the end: a lone cell 0x2152 with
// enhancements gives 147, 129, 82, 148, 128.
int line_get_text(char *buffer, int max, int from, bool with_enh) {
  ScreenLine *lp = curbp->b_dotp;
  if (is_header(lp) || from >= lp->l_used || from < 0) return 0;
  int n = 0;
  auto emit = [&](int b) {
    if (n >= max) return false;
    buffer[n++] = char(b);
    return true;
  };
  const uint16_t *c = lp->cells();
  int set = 0, enh = 0;
  for (int i = from; i < lp->l_used; ++i) {
    int s = (c[i] >> 12) & 3, e = (c[i] >> 8) & 15;
    if (s != set) {
      if (!emit(s == 1 ? 146 : s == 2 ? 147 : 148)) return -1;
      set = s;
    }
    if (with_enh && e != enh) {
      if (!emit(128 | e)) return -1;
      enh = e;
    }
    if (!emit(c[i] & C_CHAR)) return -1;
  }
  if (set != 0 && !emit(148)) return -1;
  if (with_enh && enh != 0 && !emit(128)) return -1;
  return n;
}

// Counts buffer lines, not screen rows; on the header the result is the number of lines plus one.
int crt_ypos() {
  int n = 1;
  for (ScreenLine *lp = curbp->b_linep->l_fp; lp != curbp->b_dotp; lp = lp->l_fp) {
    if (lp == curbp->b_linep) break;
    ++n;
  }
  return n;
}

int crt_xpos() { return curbp->b_doto + 1; }

int line_rows(const ScreenLine *lp) {
  int n = lp->l_used;
  // A visible cursor needs a cell of its own: with 80 columns, 80 used cells and the cursor at 80,
  // the line takes two rows, or one if the cursor is hidden.
  if (lp == curbp->b_dotp && curbp->b_doto >= n) n = curbp->b_doto + (crt_cursor_state ? 1 : 0);
  if (lp == curbp->w_linep) n -= curbp->w_offset;
  if (n <= 0) return 1;
  return (n + crt_cols - 1) / crt_cols;
}

void screen_dump() {
  FILE *f = stderr;
  std::fprintf(f, "\r\nCRT SCREEN DUMP\r\n\n");
  std::fprintf(f, "b_linep = 0x%8p\r\n", static_cast<void *>(curbp->b_linep));
  std::fprintf(f, "b_dotp  = 0x%8p\r\n", static_cast<void *>(curbp->b_dotp));
  std::fprintf(f, "w_linep = 0x%8p\r\n\n", static_cast<void *>(curbp->w_linep));
  std::fprintf(f, "#    ADR      L_FP     L_BP      L_ID    ALLOC USED  FL\r\n");
  std::fprintf(f, "---- -------- -------- -------- -------- ----- ----- --\r\n");
  int no = 0;
  ScreenLine *head = curbp->b_linep;
  ScreenLine *lp = head;
  // Starts at the header, so even an empty buffer shows one entry; text is cut at 256 cells.
  do {
    char fl = (lp->l_flags & LF_PROTECTED) ? 'P' : (lp->l_flags & LF_MESSAGE) ? 'E' : ' ';
    char mark = lp == head ? 'B' : lp == curbp->w_linep ? 'W' : lp == curbp->b_dotp ? '<' : ' ';
    std::fprintf(f, "%4d %8p %8p %8p %08x %5d %5d %c%c\r\n", no, static_cast<void *>(lp),
                 static_cast<void *>(lp->l_fp), static_cast<void *>(lp->l_bp), lp->l_id, lp->l_size,
                 lp->l_used, fl, mark);
    char text[257];
    int n = lp->l_used < 256 ? lp->l_used : 256;
    for (int i = 0; i < n; ++i) {
      int ch = lp->cells()[i] & C_CHAR;
      text[i] = char(ch < 32 ? ' ' : ch);
    }
    text[n] = 0;
    std::fprintf(f, "%s\r\n", text);
    ++no;
    lp = lp->l_fp;
  } while (lp != head);
}

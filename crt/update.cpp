/*
 * Brings the text window on the screen into line with the current buffer, moving rows where it can
 * instead of drawing them again. screen_update is the entry: when the window is flagged,
 * screen_reframe first moves the window's top if the cursor is out of sight, then update_rows
 * compares the new layout with the frame kept from the last update, shifts rows and redraws what
 * differs through draw_line. Cursor placement and the port's refresh follow even when nothing was
 * flagged. The two frames and the row buffer are shared state that ensure_frames must have sized
 * beforehand.
 */
#include "crt/update.h"

#include <cassert>
#include <cstdio>
#include <vector>

#include "crt/tables.h"

bool crt_status_row = false;

namespace {

// One buffer line as laid out in the window. Frames are matched by id, and the line pointer is
// followed only in the frame being built, so an entry of the previous frame does not need its line
// to exist still.
struct Frame {
  const ScreenLine *line;
  uint32_t id;
  int rows;
  int offset;  // cell offset of the first shown row
  bool full;
  int ins;     // rows to insert before it
};

// The two frames swap roles after each update: g_cur names the finished one and the other is
// overwritten next.
std::vector<Frame> g_frames[2];
int g_cur = 0;       // index of the frame of the last update
int g_prev_n = 0;    // entries in it
int g_prev_rows = 0; // window rows at the last update
std::vector<PortCell> g_row;

void ensure_frames() {
  size_t need = size_t(crt_lines) + 1;
  if (g_frames[0].size() < need) {
    g_frames[0].resize(need);
    g_frames[1].resize(need);
    assert(g_frames[0].size() >= need && g_frames[1].size() >= need && "upd_opt1 != NULL && upd_opt2 != NULL");
  }
  if (g_row.size() < size_t(crt_cols)) g_row.resize(size_t(crt_cols));
}

// Rows of a line as the window shows it, given its offset.
int rows_from(const ScreenLine *lp, int offset) {
  int n = lp->l_used;
  // On the cursor's line the cursor may stand past the text and needs a cell of its own when it is
  // shown. With 80 columns, 160 cells used and the cursor at 160, n becomes 161 and the line takes
  // 3 rows instead of 2.
  if (lp == curbp->b_dotp && curbp->b_doto >= n) n = curbp->b_doto + (crt_cursor_state ? 1 : 0);
  n -= offset;
  // An empty line still takes one row.
  if (n <= 0) return 1;
  return (n + crt_cols - 1) / crt_cols;
}

}  // namespace

PortCell crt_port_cell(uint16_t cell) {
  PortCell pc;
  int set = (cell >> 12) & 3;
  pc.ch = crt_out_char(set == 3 ? 0 : set, cell & C_CHAR);
  uint16_t a = 0;
  if (cell & C_INVERSE) a |= PA_REVERSE;
  if (cell & C_BLINK) a |= PA_BLINK;
  if (cell & C_UNDERLINE) a |= PA_UNDERLINE;
  if (cell & C_HALFBRIGHT) a |= PA_DIM;
  pc.attr = a;
  return pc;
}

// With no previous entries nothing can match in update_rows, which then marks each line for a full
// draw.
void update_forget() { g_prev_n = 0; }

// Needs ensure_frames to have run for the current width, because each row is built in g_row. With
// 80 columns, first_pos 80 and from 170, r0 is 1 and drawing starts in column 10 of the second
// row; the rows after it start at column 0.
void draw_line(int row, const ScreenLine *lp, int from, int first_pos, int rows) {
  const int cols = crt_cols;
  if (from < first_pos) from = first_pos;
  int r0 = (from - first_pos) / cols;
  if (r0 >= rows) return;
  const uint16_t *c = lp->cells();
  const int used = lp->l_used;
  for (int r = r0; r < rows; ++r) {
    int start = first_pos + r * cols;
    int col = r == r0 ? (from - first_pos) % cols : 0;
    int pos = start + col;
    int n = 0;
    while (col + n < cols && pos + n < used) {
      g_row[size_t(n)] = crt_port_cell(c[pos + n]);
      ++n;
    }
    if (n > 0) crt_port->draw(row + r, col, g_row.data(), n);
    // A row filled to the last column is not cleared, as the column after it would lie outside the
    // screen.
    if (col + n < cols) crt_port->clear_to_eol(row + r, col + n);
  }
}

void mymove(int row, int col) {
  // A position off the screen is reported and replaced by the top left corner; one that is merely
  // below the window is reported and used as it is.
  if (row < 0 || row >= crt_lines || col < 0 || col >= crt_cols) {
    std::fprintf(stderr, "mymove: row=%d (LINES=%d), col=%d (COLS=%d)\n", row, crt_lines, col, crt_cols);
    row = col = 0;
  } else if (crt_cursor_state && row >= curbp->w_toprow + curbp->w_nrows) {
    std::fprintf(stderr, "mymove: row=%d (toprow=%d, nrows=%d)\n", row, curbp->w_toprow, curbp->w_nrows);
  }
  crt_port->move(row, col);
}

// Returns 0 when the cursor already shows, else moves the window's top and returns 1. It adds up
// the rows from the window's first line to the cursor's line, stopping at the list head or once
// the window is full.
int screen_reframe() {
  ScreenBuffer *bp = curbp;
  const int cols = crt_cols;
  const int nrows = bp->w_nrows;
  ScreenLine *head = bp->b_linep;
  // Is the cursor visible?
  bool visible = true;
  int before = 0;
  ScreenLine *lp = bp->w_linep;
  while (lp != bp->b_dotp) {
    if (lp == head || before >= nrows) { visible = false; break; }
    before += rows_from(lp, lp == bp->w_linep ? bp->w_offset : 0);
    lp = lp->l_fp;
  }
  if (visible) {
    int pos = bp->b_doto;
    if (bp->b_dotp == bp->w_linep) {
      if (pos < bp->w_offset) visible = false;
      pos -= bp->w_offset;
    }
    // With 24 rows, 22 of them before the cursor's line, and the cursor at cell 165 of 80 columns,
    // the cursor would need row 25 and so is not visible.
    if (visible && before + pos / cols + 1 > nrows) visible = false;
  }
  if (visible) return 0;
  const int cursor_row = bp->b_doto / cols;
  // A negative hint puts the cursor's row at the top of the window; otherwise it becomes the
  // bottom row.
  if (bp->w_hint < 0) {
    bp->w_linep = bp->b_dotp;
    bp->w_offset = cursor_row * cols;
  } else {
    int avail = nrows - 1 - cursor_row;
    lp = bp->b_dotp;
    int offset = 0;
    // The cursor's line alone is taller than the window. With 24 rows and cursor_row 25, avail is
    // -2, and skipping two rows of the line leaves the cursor in the last row.
    if (avail < 0) {
      offset = -avail * cols;
      avail = 0;
    }
    while (avail > 0 && lp->l_bp != head) {
      ScreenLine *prev = lp->l_bp;
      int r = rows_from(prev, 0);
      lp = prev;
      if (r <= avail) {
        avail -= r;
      } else {
        // Only the tail of this line fits: with 3 rows needed and 1 left, its first two rows are
        // skipped.
        offset = (r - avail) * cols;
        avail = 0;
      }
    }
    bp->w_linep = lp;
    bp->w_offset = offset;
  }
  bp->w_flag |= WF_HARD;
  return 1;
}

// Deletions go to the port during matching, while insertions are only noted in ins and carried out
// in the drawing pass, so step 5 must balance the two in between. Returns 1 when rows were moved.
int update_rows() {
  ensure_frames();
  ScreenBuffer *bp = curbp;
  const int top = bp->w_toprow;
  const int nrows = bp->w_nrows;
  std::vector<Frame> &prev = g_frames[g_cur];
  std::vector<Frame> &cur = g_frames[1 - g_cur];
  int pn = g_prev_n;

  // 1. A window that got shorter cuts the previous frame.
  if (nrows < g_prev_rows) {
    int used = 0, k = 0;
    while (k < pn && used < nrows) {
      // A line that crosses the new bottom edge keeps only the rows still inside.
      if (used + prev[size_t(k)].rows > nrows) prev[size_t(k)].rows = nrows - used;
      used += prev[size_t(k)].rows;
      ++k;
    }
    pn = k;
  }

  // 2. The current frame.
  int cn = 0, covered = 0;
  for (const ScreenLine *lp = bp->w_linep; lp != bp->b_linep && covered < nrows; lp = lp->l_fp) {
    int offset = lp == bp->w_linep ? bp->w_offset : 0;
    int rows = rows_from(lp, offset);
    if (covered + rows > nrows) rows = nrows - covered;
    cur[size_t(cn)] = Frame{lp, lp->l_id, rows, offset, false, 0};
    covered += rows;
    ++cn;
  }

  // 3. Match the frames.
  int i = 0, j = 0, r = top, D = 0, I = 0;
  bool moved = false;
  while (i < cn) {
    if (j < pn && cur[size_t(i)].id == prev[size_t(j)].id) {
      Frame &c = cur[size_t(i)];
      const Frame &p = prev[size_t(j)];
      // The same line starting at another offset shows other cells, so its rows cannot be reused.
      if (c.offset != p.offset) c.full = true;
      if (c.rows < p.rows) {
        int d = p.rows - c.rows;
        crt_port->delete_rows(r, d);
        D += d;
        c.full = true;
        moved = true;
        r += c.rows;
      } else if (c.rows > p.rows) {
        int d = c.rows - p.rows;
        c.full = true;
        c.ins += d;
        I += d;
        r += p.rows;
      } else {
        r += c.rows;
      }
      ++i;
      ++j;
      continue;
    }
    // Different lines: find the next current line that the previous frame
    // still shows further on.
    int k = -1, m = -1;
    for (int a = i; a < cn && k < 0; ++a)
      for (int b = j; b < pn; ++b)
        if (cur[size_t(a)].id == prev[size_t(b)].id) { k = a; m = b; break; }
    // Nothing further is shared with the old frame, so the remaining lines are drawn over the old
    // rows without moving any.
    if (k < 0) {
      for (; i < cn; ++i) cur[size_t(i)].full = true;
      break;
    }
    int gone = 0;
    for (int b = j; b < m; ++b) gone += prev[size_t(b)].rows;
    if (gone > 0) {
      crt_port->delete_rows(r, gone);
      D += gone;
      moved = true;
    }
    j = m;
    for (; i < k; ++i) {
      cur[size_t(i)].full = true;
      cur[size_t(i)].ins = cur[size_t(i)].rows;
      I += cur[size_t(i)].rows;
    }
  }

  // 5. Balance insertions and deletions so that rows below the window stay.
  if (D > I) {
    // With 24 rows from row 0, D 3 and I 1, what lay below the window is now at row 21. Inserting
    // 2 rows there moves it to 23, and the insertion still to come in step 6 brings it back to 24.
    crt_port->insert_rows(top + nrows - D, D - I);
    moved = true;
  } else if (I > D) {
    // Here r is just past the old rows that are kept, so the surplus comes out of old rows no
    // longer needed.
    crt_port->delete_rows(r, I - D);
    moved = true;
  }

  // 6. Draw.
  int row = top;
  for (int a = 0; a < cn; ++a) {
    Frame &f = cur[size_t(a)];
    if (f.ins > 0) {
      crt_port->insert_rows(row, f.ins);
      moved = true;
    }
    ScreenLine *lp = const_cast<ScreenLine *>(f.line);
    if (f.full) draw_line(row, lp, f.offset, f.offset, f.rows);
    else if (lp->l_chg_from != CHG_NONE) draw_line(row, lp, lp->l_chg_from, f.offset, f.rows);
    lp->l_chg_from = CHG_NONE;
    lp->l_chg_to = 0;
    row += f.rows;
  }
  // 4. Rows that no line covers.
  for (int rr = top + covered; rr < top + nrows; ++rr) crt_port->clear_to_eol(rr, 0);

  g_cur = 1 - g_cur;
  g_prev_n = cn;
  g_prev_rows = nrows;
  return moved ? 1 : 0;
}

void screen_update() {
  if (!crt_port || !crt_auto_update || !curbp) return;
  ensure_frames();
  ScreenBuffer *bp = curbp;
  if (dlg_on_screen && !dlg_overwritten) {
    dlg_overwritten = true;
    crt_port->touch();
  }
  if (crt_cursor_state == 2 && !(bp->b_mode & MODE_INSERT)) {
    crt_cursor_state = 1;
    crt_port->cursor(1);
  }
  bool reframed = false;
  if (bp->w_flag) {
    reframed = screen_reframe() != 0;
    // Must follow screen_reframe, since the layout starts from the window's first line and offset;
    // the flag and hint are cleared only once both are used.
    update_rows();
    bp->w_flag = 0;
    bp->w_hint = 0;
  }
  // Cursor position.
  int row = bp->w_toprow;
  for (const ScreenLine *lp = bp->w_linep; lp != bp->b_dotp && lp != bp->b_linep; lp = lp->l_fp)
    row += rows_from(lp, lp == bp->w_linep ? bp->w_offset : 0);
  int pos = bp->b_doto - (bp->b_dotp == bp->w_linep ? bp->w_offset : 0);
  if (pos < 0) pos = 0;
  row += pos / crt_cols;
  if (crt_status_row) {
    char text[160];
    int line_no = crt_ypos();
    const ScreenLine *lp = bp->b_dotp;
    int n = std::snprintf(text, sizeof text, "len=%3d, used=%3d, dot=%3d, vofs=%3d, vlen=%3d, line=%3d, R/F = %c/%d",
                          lp->l_size, lp->l_used, bp->b_doto, bp->w_offset, rows_from(lp, 0) * crt_cols,
                          line_no, reframed ? 'Y' : 'N', bp->w_nrows);
    if (n > crt_cols) n = crt_cols;
    for (int k = 0; k < crt_cols; ++k)
      g_row[size_t(k)] = PortCell{uint32_t(k < n ? (unsigned char)text[k] : ' '), uint16_t(PA_REVERSE | PA_DIM)};
    crt_port->draw(0, 0, g_row.data(), crt_cols);
  }
  mymove(row, bp->b_doto % crt_cols);
  crt_port->refresh();
}

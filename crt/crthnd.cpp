/*
 * Carries out one output request in three steps: place the cursor and test the fit, store the text
 * bytes as cells, then run the control code in control(). The first non-zero result of a step ends
 * the request and goes back to the caller. The file-level state s links requests, so that text
 * which follows an unfinished line keeps its enhancement and character set. Form lines obey their
 * own rules throughout: text goes into field cells and does not wrap there.
 */
#include "crt/crthnd.h"

#include <cstdint>

#include "crt/crtenv.h"
#include "crt/edit.h"
#include "crt/screen.h"
#include "outhnd/outfe.h"

namespace {

constexpr int kOverflow = 120;
constexpr int kNoRoom = 2;

// Survives from one request to the next, except wrapped, which each request clears. The initial
// OUT_EOL makes the first request start with no enhancement and the base character set.
struct State {
  int32_t prev_control = OUT_EOL;
  int32_t prev_display = 0;
  uint16_t set = 0;  // C_SET1, C_SET2 or 0
  uint16_t enh = 0;  // C_ENH bits
  // Set only by new_line(true), that is, when the CRT width forced the line end; the display-mode
  // OUT_EOL reads it.
  bool wrapped = false;
};

State s;

ScreenLine *dot() { return curbp->b_dotp; }
int col() { return curbp->b_doto; }
bool on_form_line() { return !is_header(dot()) && is_form_line(dot()); }
bool form_active() { return crt_formutil(FU_ACTIVE, 0, 0, 0) != 0; }
// Positions at or past the used length read as 0, so the field tests are false there and the
// scanning loops stop at the line's end.
uint16_t cell_at(const ScreenLine *lp, int pos) { return pos < lp->l_used ? lp->cells()[pos] : 0; }

// Carriage return plus next line; the report writer counts it.
int new_line(bool wrap) {
  if (!crt_next_line()) return kNoRoom;
  if (wrap) s.wrapped = true;
  out_line_ended(SC_CRT);
  return 0;
}

// Wrapping is lazy and applies only when appending. With a width of 80, the 80th character leaves
// the cursor at column 80 and the line stays open; the next character first starts a new line.
// Overwriting existing cells does not wrap. On a form line a cell outside the fields refuses the
// character with 120.
int put(uint16_t cell, bool display) {
  ScreenLine *lp = dot();
  if (on_form_line()) {
    if (!(cell_at(lp, col()) & C_FIELD)) return kOverflow;
  } else if (display && crt_width > 0 && !is_header(lp) && col() == lp->l_used && col() > 0 &&
             col() % crt_width == 0) {
    if (int e = new_line(true)) return e;
  }
  return crt_put_char(cell) ? 0 : kNoRoom;
}

// Blanks up to the next zone; padding never wraps, so it stops at the CRT
// width in display mode (the next output starts the new line).
int pad_to_zone(bool display) {
  while (col() % OUT_ZONE_WIDTH != 0) {
    if (display && crt_width > 0 && col() >= crt_width) break;
    if (!crt_put_char(' ')) return kNoRoom;
  }
  return 0;
}

// Moves forward to the next output-field cell, across following form lines.
void to_output_field() {
  // Looks at the cursor's own cell first. If no output field follows in this run of form lines the
  // cursor stays where it was, and put() then refuses text on a cell that is no field.
  ScreenLine *lp = dot();
  int pos = col();
  while (!is_header(lp) && is_form_line(lp)) {
    for (; pos < lp->l_used; ++pos) {
      if (lp->cells()[pos] & C_OUTFIELD) {
        curbp->b_dotp = lp;
        curbp->b_doto = pos;
        crt_set_flag(WF_MOVE);
        return;
      }
    }
    lp = lp->l_fp;
    pos = 0;
  }
}

// Width of the output field from the cursor.
int field_width() {
  // Counts from the cursor, not from the field's start, and output fields that touch count as one.
  ScreenLine *lp = dot();
  int n = 0;
  while (cell_at(lp, col() + n) & C_OUTFIELD) ++n;
  return n;
}

// Needed because crthnd_out has a local variable named line_open, which hides the function of that
// name.
int line_open_at_cursor() { return line_open(); }

int page(bool display) {
  if (display && form_active()) {
    if (crt_env.form_page) crt_env.form_page();
    return 0;
  }
  if (int e = new_line(false)) return e;
  // The new line heads a fresh window: earlier output stays above it.
  curbp->w_linep = dot();
  curbp->w_offset = 0;
  crt_set_flag(WF_HARD);
  return 0;
}

// Runs after the text is stored. The request's length serves here as the number of blanks for
// OUT_SPA and as a column counted from 1 for OUT_TAB.
int control(const OutRequest &r, bool text_written) {
  const bool display = r.display != 0;
  const int32_t n = r.length;
  switch (r.control) {
    case OUT_EOL:
      // On a form line the end of line only finishes the field, as a zone does; the cursor stays
      // in the form.
      if (display && on_form_line()) goto zone;
      if (display) {
        if (text_written)
          if (int e = pad_to_zone(true)) return e;
        if (!s.wrapped) return new_line(false);
        return 0;
      }
      // The flag must be set before new_line, while dot() is still the line just written.
      if (r.raw && !is_header(dot())) dot()->l_flags = LF_MESSAGE;
      return new_line(false);
    case OUT_ZONE:
    zone:
      if (on_form_line()) {
        ScreenLine *lp = dot();
        if (text_written) {
          // Clear the rest of the field.
          int pos = col();
          while (cell_at(lp, pos) & C_OUTFIELD) {
            lp->cells()[pos] = uint16_t((lp->cells()[pos] & C_KEEP) | ' ');
            ++pos;
          }
          // Must come before the cursor moves, since col() gives the start of the changed range.
          if (pos > col()) line_changed(lp, col(), pos);
          curbp->b_doto = pos;
        } else {
          int pos = col();
          while (cell_at(lp, pos) & C_OUTFIELD) ++pos;
          curbp->b_doto = pos;
        }
        crt_set_flag(WF_MOVE);
        return 0;
      }
      if (text_written) return pad_to_zone(display);
      {
        // Without text the move goes to the next zone even from a zone boundary: column 0 goes to
        // OUT_ZONE_WIDTH, not to 0. The 1 is added because crt_goto_col counts columns from 1.
        int next = (col() / OUT_ZONE_WIDTH + 1) * OUT_ZONE_WIDTH;
        if (crt_width > 0 && next >= crt_width) return new_line(true);
        return crt_goto_col(next + 1) ? 0 : kNoRoom;
      }
    case OUT_NOEOL:
      if (r.raw && !is_header(dot())) dot()->l_flags = LF_MESSAGE;
      return 0;
    case OUT_SPA: {
      int count = n;
      if (display && on_form_line()) {
        for (int i = 0; i < count; ++i)
          if (int e = put(' ', true)) return e;
        return 0;
      }
      if (display && crt_width > 0) {
        int room = crt_width - col();
        if (room <= 0) {
          if (int e = new_line(true)) return e;
          room = crt_width;
        }
        // Blanks beyond the CRT width are dropped, not carried over: with a width of 80 and the
        // cursor at column 75, a count of 10 stores 5.
        if (count > room) count = room;
      }
      for (int i = 0; i < count; ++i)
        if (!crt_put_char(' ')) return kNoRoom;
      return 0;
    }
    case OUT_CR:
      curbp->b_doto = 0;
      crt_set_flag(WF_MOVE);
      return 0;
    case OUT_LF:
      if (!crt_next_line_col(col())) return kNoRoom;
      out_line_ended(SC_CRT);
      return 0;
    case OUT_PAGE:
      return page(display);
    case OUT_TAB: {
      int to = n;
      if (to < 1) return 0;
      if (display) {
        if (form_active()) return 0;
        // Folds the column into the CRT width: with a width of 80, column 85 becomes (85 - 1) % 80
        // + 1 = 5.
        if (crt_width > 0) to = (to - 1) % crt_width + 1;
      }
      // A column already passed is reached on a new line; the current column itself is not passed
      // and stays on this line.
      if (col() > to - 1)
        if (int e = new_line(false)) return e;
      return crt_goto_col(to) ? 0 : kNoRoom;
    }
    default:
      return 0;
  }
}

}  // namespace

void crthnd_reset() { s = State{}; }

// Without a screen buffer the request is dropped and counts as done.
int crthnd_out() {
  if (!curbp) return 0;
  const OutRequest &r = out_req;
  const bool display = r.display != 0;
  const bool line_open = s.prev_control == OUT_NOEOL || s.prev_control == OUT_TAB || s.prev_control == OUT_SPA;
  const bool text_step = r.control < OUT_CR;  // codes 4 to 7 carry no text
  s.wrapped = false;
  const char *text = r.text;
  int32_t len = r.length;
  int err = 0;

  if (display) {
    if (text_step) {
      // Enhancement and set carry over only from an unfinished line of display output; otherwise
      // each text starts plain.
      if (!(line_open && s.prev_display == 1)) s.enh = s.set = 0;
      if (!form_active()) {
        if (!on_form_line()) {
          while (crt_width > 0 && col() >= crt_width)
            if ((err = new_line(true))) return err;
        } else if (!(cell_at(dot(), col()) & C_OUTFIELD)) {
          to_output_field();
        }
      } else if ((err = crt_formutil(FU_NEXT, FT_OF, FU_CSR | FU_FPTR, 0))) {
        return err;
      }
      if (r.fit && text && len > 0 && r.control != OUT_SPA) {
        if (on_form_line()) {
          // A number must fit its field: drop a trailing, then a leading
          // blank, else star the field.
          int w = field_width();
          // For " 123 " a field of 4 takes " 123" and a field of 3 takes "123"; a field of 2 gets
          // "**" and the result is 120.
          if (len > w && text[len - 1] == ' ') --len;
          if (len > w && text[0] == ' ') {
            ++text;
            --len;
          }
          if (len > w) {
            for (int i = 0; i < w; ++i) put('*', true);
            return kOverflow;
          }
        } else if (crt_width > 0 && col() > 0 && col() + len > crt_width) {
          // Keeps a number in one piece: at column 76 of 80 a number of 6 characters moves down
          // whole. At column 0 no line is started, since that would not gain room.
          if ((err = new_line(true))) return err;
        }
      }
    }
  } else {
    // Output outside display mode does not write into a form: it goes down past the form's lines
    // first.
    while (on_form_line())
      if ((err = new_line(false))) return err;
    if (r.raw && !line_open_at_cursor()) return kNoRoom;
    if (!line_open) s.enh = s.set = 0;
  }

  bool text_written = false;
  if (text_step && len > 0 && r.control != OUT_SPA && text) {
    // The text replaces the rest of the line. This also drops an old message flag, which control()
    // sets again for raw output.
    if (!display) crt_clear_to_eol(1);
    for (int32_t i = 0; i < len; ++i) {
      unsigned char b = (unsigned char)text[i];
      if (b >= 0x80 && b <= 0x8F) {
        // Each such byte replaces the whole enhancement and takes up no cell: 0x84 gives 0x0400,
        // 0x80 gives 0.
        s.enh = uint16_t((b & 0x0F) << 8);
        continue;
      }
      if (b >= 0x90 && b <= 0x9F) {
        s.set = b == 0x92 ? C_SET1 : b == 0x93 ? C_SET2 : 0;
        continue;
      }
      if (b >= 0xA0 && s.set != 0) {
        // Set 2 characters are stored in either mode. Set 1 bytes are stored outside display mode
        // but executed in it: 0xA5 reaches dspctrl, which masks it to 37 and clears the display.
        if (s.set == C_SET2 || !display) {
          if ((err = put(uint16_t(b | s.set | s.enh), display))) return err;
        } else if (dspctrl(b) != 1) {
          break;  // a display function that could not be done drops the rest
        }
        continue;
      }
      if ((err = put(uint16_t(b | s.enh), display))) return err;
    }
    text_written = true;
  }
  // An early error return skips this, so the next request still judges the line by the last
  // request that got this far.
  s.prev_control = r.control;
  s.prev_display = r.display;
  return control(r, text_written);
}

void crthnd_install() {
  out_env.screen = crthnd_out;
  out_env.screen_reset = crthnd_reset;
}

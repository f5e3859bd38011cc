// ListBox and EditText: a list of lines with an active line, and an
// editable field of one or many lines, both over the text view.
#include <algorithm>
#include <cctype>

#include "crt/keys.h"
#include "dlg/dlgenv.h"
#include "dlg/textview.h"

namespace {

// Implements two dialog classes that keep their text, cursor and settings in one TextView held in
// the object's data. Attribute requests arrive by id in view_get and view_set, keys in list_key
// and edit_key, and both ways end in the same text view calls. A change records itself in the
// view's change bits and in the object's redraw flags, and view_draw later paints from them.
// Layout comes before keys, drawing and the setting of class attributes, because cursor and paging
// work depends on the current size.
enum : int {
  A_LENGTH = 100, A_CONTENT, A_FILE, A_WRITEFILE, A_INSERTFILE, A_EDITABLE = 106, A_MULTILINE, A_BORDER, A_TITLE,
  A_HSB, A_VSB, A_MAXCHARS, A_MAXLINES, A_VHEIGHT, A_VWIDTH, A_CX, A_CY, A_TOPITEM, A_ACTIVELINE, A_CLEAR, A_ADD,
  A_LINE, A_HOME, A_END, A_BOL, A_EOL, A_UP, A_DOWN, A_LEFT, A_RIGHT, A_NPAGE, A_PPAGE, A_INS, A_DELCH, A_DELEOL,
  A_DELLN, A_DELEOT,
};

constexpr int RW = AC_READ | AC_WRITE;

// An id missing from the switch in view_get or view_set ends there in DS_FAILURE, so a new row
// needs its case as well. The ids are shared with the list table below.
const DialogAttr edit_attrs[] = {
    {AT_INT, "length", A_LENGTH, AC_READ},          {AT_STRING, "content", A_CONTENT, RW},
    {AT_STRING, "file", A_FILE, AC_WRITE},          {AT_STRING, "insertfile", A_INSERTFILE, AC_WRITE},
    {AT_STRING, "writefile", A_WRITEFILE, AC_WRITE}, {AT_BOOL, "editable", A_EDITABLE, RW},
    {AT_BOOL, "multiline", A_MULTILINE, RW},        {AT_INT, "border", A_BORDER, RW},
    {AT_STRING, "title", A_TITLE, RW},              {AT_BOOL, "hsb", A_HSB, RW},
    {AT_BOOL, "vsb", A_VSB, RW},                    {AT_INT, "maxchars", A_MAXCHARS, RW},
    {AT_INT, "maxlines", A_MAXLINES, RW},           {AT_INT, "vheight", A_VHEIGHT, AC_READ},
    {AT_INT, "vwidth", A_VWIDTH, AC_READ},          {AT_INT, "cx", A_CX, RW},
    {AT_INT, "cy", A_CY, RW},                       {AT_INT, "topitem", A_TOPITEM, RW},
    {AT_NONE, "clear", A_CLEAR, AC_WRITE},          {AT_STRING, "add", A_ADD, AC_WRITE},
    {AT_STRING, "line", A_LINE, RW | AC_INDEX},     {AT_NONE, "home", A_HOME, AC_WRITE},
    {AT_NONE, "end", A_END, AC_WRITE},              {AT_NONE, "bol", A_BOL, AC_WRITE},
    {AT_NONE, "eol", A_EOL, AC_WRITE},              {AT_INT, "up", A_UP, AC_WRITE},
    {AT_INT, "down", A_DOWN, AC_WRITE},             {AT_INT, "left", A_LEFT, AC_WRITE},
    {AT_INT, "right", A_RIGHT, AC_WRITE},           {AT_INT, "npage", A_NPAGE, AC_WRITE},
    {AT_INT, "ppage", A_PPAGE, AC_WRITE},           {AT_STRING, "ins", A_INS, AC_WRITE},
    {AT_INT, "delch", A_DELCH, AC_WRITE},           {AT_NONE, "deleol", A_DELEOL, AC_WRITE},
    {AT_INT, "delln", A_DELLN, AC_WRITE},           {AT_NONE, "deleot", A_DELEOT, AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

// A ListBox has no insertfile, editable, maxchars, maxlines, delch or deleol; activeline is what
// it has beyond EditText.
const DialogAttr list_attrs[] = {
    {AT_INT, "length", A_LENGTH, AC_READ},          {AT_STRING, "content", A_CONTENT, RW},
    {AT_STRING, "file", A_FILE, AC_WRITE},          {AT_STRING, "writefile", A_WRITEFILE, AC_WRITE},
    {AT_BOOL, "multiline", A_MULTILINE, RW},        {AT_INT, "border", A_BORDER, RW},
    {AT_STRING, "title", A_TITLE, RW},              {AT_BOOL, "hsb", A_HSB, RW},
    {AT_BOOL, "vsb", A_VSB, RW},                    {AT_INT, "vheight", A_VHEIGHT, AC_READ},
    {AT_INT, "vwidth", A_VWIDTH, AC_READ},          {AT_INT, "cx", A_CX, RW},
    {AT_INT, "cy", A_CY, RW},                       {AT_INT, "topitem", A_TOPITEM, RW},
    {AT_INT, "activeline", A_ACTIVELINE, RW},       {AT_NONE, "clear", A_CLEAR, AC_WRITE},
    {AT_STRING, "add", A_ADD, AC_WRITE},            {AT_STRING, "line", A_LINE, RW | AC_INDEX},
    {AT_NONE, "home", A_HOME, AC_WRITE},            {AT_NONE, "end", A_END, AC_WRITE},
    {AT_NONE, "bol", A_BOL, AC_WRITE},              {AT_NONE, "eol", A_EOL, AC_WRITE},
    {AT_INT, "up", A_UP, AC_WRITE},                 {AT_INT, "down", A_DOWN, AC_WRITE},
    {AT_INT, "left", A_LEFT, AC_WRITE},             {AT_INT, "right", A_RIGHT, AC_WRITE},
    {AT_INT, "npage", A_NPAGE, AC_WRITE},           {AT_INT, "ppage", A_PPAGE, AC_WRITE},
    {AT_STRING, "ins", A_INS, AC_WRITE},            {AT_INT, "delln", A_DELLN, AC_WRITE},
    {AT_NONE, "deleot", A_DELEOT, AC_WRITE},        {AT_END, nullptr, 0, 0},
};

// The class is told by the address of its descriptor, so o->cls has to be set before any function
// here runs, view_create included.
bool is_list(const DialogObject *o) { return o->cls == &dlg_class_listbox; }

// The settings of a template's view (the text is not copied).
void copy_settings(TextView &to, const TextView &from) {
  to.list = from.list;
  to.editable = from.editable;
  to.multiline = from.multiline;
  to.border = from.border;
  to.title = from.title;
  to.vsb = from.vsb;
  to.hsb = from.hsb;
  // The limits have to come along: setting the content fills a scratch view prepared here, and it
  // is the append to that view that refuses a text over them.
  to.maxchars = from.maxchars;
  to.maxlines = from.maxlines;
  to.help = from.help;
}

// With a template the view takes over its settings and nothing is changed in the object itself;
// without one the class defaults apply. A ListBox starts as multi-line, an EditText as an editable
// field one row high.
int view_create(DialogObject *o, const DialogObject *tmpl) {
  auto v = std::make_unique<TextView>();
  if (tmpl) {
    copy_settings(*v, *tv_of(tmpl));
  } else if (is_list(o)) {
    o->sensitive = 1;
    v->list = v->multiline = 1;
    v->border = v->vsb = v->hsb = 1;
  } else {
    o->h = 1;
    o->sensitive = 1;
    v->editable = v->border = v->vsb = v->hsb = 1;
  }
  // The object owns the view from here on; view_destroy releases it.
  o->data = std::move(v);
  return DS_OK;
}

void view_destroy(DialogObject *o) { o->data.reset(); }

void view_draw(DialogObject *o, const DrawArea &a) {
  // A new width or height merely sets a change bit in view_set, so the layout may still be out of
  // date when drawing starts.
  tv_layout(o);
  tv_draw(o, a);
}

// Repeats a cursor operation `times` times, no more often than it can move.
template <class F>
void repeat(TextView &v, int32_t times, F &&op) {
  // The bound is taken once, before the first step, and in 64 bits so that the sum cannot
  // overflow. For 6 bytes in 2 lines it is 10, so a request for a million steps ends after 10; a
  // zero or negative count does nothing.
  int64_t most = int64_t(v.text.size()) + v.line_count + 2;
  for (int64_t i = 0; i < std::min<int64_t>(times, most); ++i) op(v);
}

// Lines count from 1 here and 0 means none. A view that is not multi-line reports its cursor line:
// cy 2 gives 3.
int activeline_of(const DialogObject *o, const TextView &v) {
  if (v.text.empty()) return 0;
  return v.multiline ? v.active : v.cy + 1;
}

// A ListBox that is not multi-line follows its cursor with its active line.
void follow_cursor(DialogObject *o, TextView &v) {
  // The cursor can stand past the last line, where there is no line to make active.
  if (v.multiline || v.cy >= v.line_count) return;
  if (v.active != v.cy + 1) {
    // Both the line losing the mark and the one gaining it need repainting. When the cursor goes
    // from row 1 to row 2, active changes from 2 to 3 and rows 1 and 2 are marked.
    tv_dirty(v, v.active - 1, v.active - 1);
    v.active = v.cy + 1;
    tv_dirty(v, v.cy, v.cy);
    o->redraw |= RD_STATE;
  }
}

int view_get(DialogObject *o, int id, int index, DialogValue *out) {
  TextView &v = *tv_of(o);
  switch (id) {
    case A_LENGTH: *out = DialogValue::integer(int32_t(v.text.size())); return DS_OK;
    case A_CONTENT: *out = DialogValue::string(v.text); return DS_OK;
    case A_EDITABLE: *out = DialogValue::integer(v.editable); return DS_OK;
    case A_MULTILINE: *out = DialogValue::integer(v.multiline); return DS_OK;
    case A_BORDER: *out = DialogValue::integer(v.border); return DS_OK;
    // An empty title reads back as the null string, so a title set to "" looks the same as one
    // that was never set.
    case A_TITLE: *out = v.title.empty() ? DialogValue::null_string() : DialogValue::string(v.title); return DS_OK;
    case A_HSB: *out = DialogValue::integer(v.hsb); return DS_OK;
    case A_VSB: *out = DialogValue::integer(v.vsb); return DS_OK;
    case A_MAXCHARS: *out = DialogValue::integer(v.maxchars); return DS_OK;
    case A_MAXLINES: *out = DialogValue::integer(v.maxlines); return DS_OK;
    case A_VHEIGHT: *out = DialogValue::integer(tv_text_lines(v)); return DS_OK;
    case A_VWIDTH: *out = DialogValue::integer(tv_widest(v)); return DS_OK;
    case A_CX: *out = DialogValue::integer(v.cx); return DS_OK;
    case A_CY: *out = DialogValue::integer(v.cy); return DS_OK;
    case A_TOPITEM: *out = DialogValue::integer(v.top); return DS_OK;
    case A_ACTIVELINE: *out = DialogValue::integer(activeline_of(o, v)); return DS_OK;
    case A_LINE: {
      // Index 0 means the cursor line; other indexes count from 1, so index 3 reads row 2.
      int32_t i = index ? index - 1 : v.cy;
      // Without an index, row 0 is accepted even if tv_text_lines is 0, so the current line of an
      // empty view can still be read. An explicit index 1 is refused in that case.
      if (i < 0 || i >= std::max(tv_text_lines(v), index ? 0 : 1)) return DS_VALUE;
      *out = DialogValue::string(tv_line(v, i));
      return DS_OK;
    }
    default: return DS_FAILURE;
  }
}

int view_set(DialogObject *o, int id, int index, const DialogValue &val) {
  TextView &v = *tv_of(o);
  bool list = is_list(o);
  const std::string &s = val.s;
  // A value that is not an integer counts as 0 in the cases that use n.
  int32_t n = val.type == DV_INT ? val.i : 0;
  // Ids below 100 are not this class's own, and there is nothing to store for them here.
  if (id < 100) {
    // A change of size or place lays the view out again.
    if (id == CA_W || id == CA_H) v.changes |= TC_VIEW;
    return DS_OK;
  }
  // Cursor, top line and paging requests below must work from the current size, which may have
  // changed since the last drawing.
  tv_layout(o);
  int rc = DS_OK;
  // Cases that break out share the redraw step at the end with this flag, lowered to RD_CURSOR for
  // plain cursor moves. Cases that return early set whatever redraw flags they need themselves.
  uint32_t flag = RD_STATE;
  switch (id) {
    case A_CONTENT: {
      // Into an empty view of the same settings first, so that a text over
      // the limits leaves the old one.
      TextView fresh;
      copy_settings(fresh, v);
      rc = tv_append(fresh, s);
      // A list's text ends in a newline so that a later add begins a line of its own: "a\nb" is
      // stored as "a\nb\n". An empty text stays empty, as a newline would give it a blank line.
      if (rc == DS_OK && list && !fresh.text.empty() && fresh.text.back() != '\n') rc = tv_append(fresh, "\n");
      if (rc != DS_OK) return rc;
      tv_clear(v);
      // The text, its line table, the line count and the width data describe the same content and
      // have to move together.
      v.text = std::move(fresh.text);
      v.lines = std::move(fresh.lines);
      v.line_count = fresh.line_count;
      v.widest = fresh.widest;
      v.widest_ok = fresh.widest_ok;
      v.active = 0;
      break;
    }
    case A_FILE:
      rc = tv_read_file(v, s, true);
      // Any result but DS_FILE may have put text into the view, so a list's last line is closed
      // here too.
      if (rc != DS_FILE && list && !v.text.empty() && v.text.back() != '\n') tv_append(v, "\n");
      break;
    case A_INSERTFILE: rc = tv_read_file(v, s, false); break;
    case A_WRITEFILE: return tv_write_file(v, s);
    case A_EDITABLE: v.editable = n; return DS_OK;
    case A_MULTILINE:
      if (n != v.multiline) {
        v.multiline = n;
        o->redraw |= RD_ALL;
        v.changes |= TC_VIEW;
      }
      return DS_OK;
    case A_BORDER:
      if (n < 0 || n > 4) return DS_VALUE;
      if (n != v.border) {
        v.border = n;
        // A field that is neither multi-line nor more than 2 rows high is not redrawn for a new
        // border; the title below follows the same rule.
        if (v.multiline || o->h > 2) o->redraw |= RD_ALL;
        v.changes |= TC_VIEW;
      }
      return DS_OK;
    case A_TITLE:
      v.title = s;
      if (v.multiline || o->h > 2) o->redraw |= RD_FRAME;
      return DS_OK;
    case A_HSB:
    case A_VSB: {
      int32_t &field = id == A_HSB ? v.hsb : v.vsb;
      if (n != field) {
        field = n;
        if (v.multiline) o->redraw |= RD_FRAME;
        v.changes |= TC_VIEW;
      }
      return DS_OK;
    }
    // The limits are just stored; text already in the view is not cut to fit them.
    case A_MAXCHARS: v.maxchars = n; return DS_OK;
    case A_MAXLINES: v.maxlines = n; return DS_OK;
    case A_CX: rc = tv_set_cursor(v, v.cy, n); flag = RD_CURSOR; break;
    // Going to another line puts the cursor in column 0, while setting cx keeps the line.
    case A_CY: rc = tv_set_cursor(v, n, 0); flag = RD_CURSOR; break;
    case A_TOPITEM: rc = tv_set_top(v, n); break;
    case A_ACTIVELINE:
      // In a multi-line view the active line is independent of the cursor, and 0 clears it. The
      // largest value is line_count, since lines count from 1.
      if (v.multiline) {
        if (n < 0 || n > v.line_count) return DS_VALUE;
        tv_dirty(v, v.active - 1, v.active - 1);
        tv_dirty(v, n - 1, n - 1);
        v.active = n;
        break;
      }
      // Otherwise the active line is the cursor line, so the cursor goes there: 3 means row 2. The
      // active line changes only if that move succeeds.
      rc = tv_set_cursor(v, n - 1, 0);
      if (rc == DS_OK) v.active = n;
      flag = RD_CURSOR;
      break;
    case A_CLEAR: tv_clear(v); v.active = 0; break;
    // A list or multi-line view gets the text as a line of its own; in a one-line field it is
    // joined to the end of the existing text.
    case A_ADD:
      // One append, so that a limit refuses the line as a whole.
      rc = tv_append(v, list || v.multiline ? s + "\n" : s);
      break;
    case A_LINE: {
      int32_t i = index ? index - 1 : v.cy;
      if (i < 0 || i >= std::max(tv_text_lines(v), index ? 0 : 1)) return DS_VALUE;
      rc = tv_replace_line(v, i, s);
      break;
    }
    case A_HOME: tv_home(v); flag = RD_CURSOR; break;
    case A_END: tv_end(v); flag = RD_CURSOR; break;
    case A_BOL: tv_bol(v); flag = RD_CURSOR; break;
    case A_EOL: tv_eol(v); flag = RD_CURSOR; break;
    case A_UP:
    case A_DOWN:
    case A_NPAGE:
    case A_PPAGE:
      flag = RD_CURSOR;
      // Vertical moves have no meaning in a one-line field and are accepted without effect.
      if (!list && !v.multiline) return DS_OK;
      if (id == A_UP) repeat(v, n, tv_up);
      else if (id == A_DOWN) repeat(v, n, tv_down);
      else if (id == A_NPAGE) repeat(v, n, tv_npage);
      else repeat(v, n, tv_ppage);
      break;
    case A_LEFT: repeat(v, n, tv_left); flag = RD_CURSOR; break;
    case A_RIGHT: repeat(v, n, tv_right); flag = RD_CURSOR; break;
    case A_INS:
      if (list) {
        // A new line before the cursor line; the cursor then on the line after it.
        std::string line = s + "\n";
        // The insertion happens at the cursor, so column 0 is needed to put the new line in front
        // of the current one instead of splitting it. The old column comes back in case the
        // insertion fails.
        int32_t keep = v.cx;
        v.cx = 0;
        rc = tv_insert(v, line);
        v.cx = keep;
        // The clamp serves an empty list: after its first line goes in, min(0 + 1, max(0, 1 - 1))
        // is 0, which keeps the cursor on that line.
        if (rc == DS_OK) tv_set_cursor(v, std::min(v.cy + 1, std::max(0, v.line_count - 1)), 0);
      } else {
        rc = tv_insert(v, s);
        if (rc == DS_OK) {
          // The cursor after the text inserted.
          size_t lf = s.rfind('\n');
          // From column 4, inserting "ab" leads to column 6 on the same line. Inserting "ab\ncde"
          // leads one line down to column 3, the width of what follows the last newline.
          int32_t k = int32_t(std::count(s.begin(), s.end(), '\n'));
          int32_t col = lf == std::string::npos ? v.cx + tv_width(s) : tv_width(std::string_view(s).substr(lf + 1));
          v.cy += k;
          v.cx = col;
          // The cursor was set directly, not through tv_set_cursor, so the change bit and tv_keep
          // have to follow here.
          v.changes |= TC_CURSOR;
          tv_keep(v);
        }
      }
      break;
    case A_DELCH:
      // On a read-only field the request reports success and leaves the text alone.
      if (!v.editable || list) return DS_OK;
      rc = tv_delch(v, n);
      break;
    case A_DELEOL:
      if (!v.editable || list) return DS_OK;
      rc = tv_deleol(v);
      break;
    case A_DELLN: repeat(v, std::min<int32_t>(n, v.line_count + 1), tv_delln); break;
    case A_DELEOT: rc = tv_deleot(v); break;
    default: return DS_FAILURE;
  }
  o->redraw |= flag;
  // A scrolled view shows at once in its scroll bars.
  if (v.changes & TC_VIEW) tv_layout(o);
  // A case that asked for a cursor update alone still needs the state redrawn if its move scrolled
  // the view or changed the text.
  if (v.changes & (TC_TEXT | TC_VIEW)) o->redraw |= RD_STATE;
  return rc;
}

// Letter search: the next line (after the cursor, wrapping round) whose
// first letter or digit is the key.
bool search(TextView &v, int key) {
  // At least 1, because the remainder below would otherwise divide by zero in an empty view.
  int32_t n = std::max<int32_t>(v.line_count, 1);
  int k = std::tolower(key);
  for (int32_t step = 1; step <= n; ++step) {
    // With 5 lines and the cursor on row 3 the order is 4, 0, 1, 2, 3, so the cursor line itself
    // is tried last.
    int32_t i = (v.cy + step) % n;
    for (unsigned char c : tv_line_text(v, i)) {
      // Punctuation, blanks and bytes from 128 up are passed over, so "- Open" is found by the
      // letter o. The first letter or digit settles the line, whether it matches or not.
      if (c >= 128 || !std::isalnum(c)) continue;
      if (std::tolower(c) == k) {
        v.cy = i;
        v.cx = 0;
        v.changes |= TC_CURSOR;
        tv_keep(v);
        return true;
      }
      break;
    }
  }
  return false;
}

// Cursor keys are tried first, then the space bar, then the letter search. Toggling the active
// line of a multi-line list gives KEY_CHANGED; other keys handled here give KEY_TAKEN, even when
// they just beep.
int list_key(DialogObject *o, int key) {
  TextView &v = *tv_of(o);
  tv_layout(o);
  int r = KEY_TAKEN;
  if (tv_cursor_key(v, key)) {
  } else if (key == ' ' && v.multiline) {
    if (v.cy >= v.line_count) {
      dlg_beep();
      return KEY_TAKEN;
    }
    tv_dirty(v, v.active - 1, v.active - 1);
    v.active = v.active == v.cy + 1 ? 0 : v.cy + 1;
    tv_dirty(v, v.cy, v.cy);
    o->redraw |= RD_STATE;
    r = KEY_CHANGED;
  } else if (key < 128 && std::isalnum(key)) {
    if (!search(v, key)) dlg_beep();
  } else {
    return KEY_NOT_TAKEN;
  }
  // This comes after the key has acted, so the active line follows both cursor keys and the letter
  // search.
  follow_cursor(o, v);
  tv_flag_changes(o);
  return r;
}

bool at_start(const TextView &v) { return v.cx == 0 && v.cy == 0; }

int edit_key(DialogObject *o, int key) {
  TextView &v = *tv_of(o);
  tv_layout(o);
  bool ed = v.editable != 0;
  auto refuse = [&] { dlg_beep(); };
  // Bytes 32 to 254 except 127 are text. A read-only field leaves them untaken, as it does Enter,
  // so that the caller can use them otherwise.
  if (key >= 32 && key <= 254 && key != 127) {
    if (!ed) return KEY_NOT_TAKEN;
    // Overwriting is a deletion followed by an insertion: typing X at column 1 of "abc" gives
    // "aXc", and "aXbc" in insert mode.
    if (v.overwrite) tv_delch(v, 1);
    char c = char(key);
    // The insertion leaves the cursor where it was, so it is moved past the new character here.
    if (tv_insert(v, std::string_view(&c, 1)) == DS_OK) tv_right(v);
    else refuse();
  } else if (key == 13) {
    if (!(v.multiline && ed)) return KEY_NOT_TAKEN;
    if (tv_insert(v, "\n") == DS_OK) tv_set_cursor(v, v.cy + 1, 0);
    else refuse();
  } else if (key == 8) {
    if (ed && !at_start(v)) {
      // Backspace is a step left and then a deletion at the new position, so the order matters.
      // The very start of the text has nothing before it and beeps.
      tv_left(v);
      tv_delete(v, v.cy, v.cx, 1);
    } else {
      refuse();
    }
  } else if (tv_cursor_key(v, key)) {
  } else if (key == key::DL || key == key::IL) {
    // Deleting or opening a whole line needs an editable multi-line view; elsewhere the key is
    // taken with a beep.
    if (ed && v.multiline) {
      if (key == key::DL) tv_delln(v);
      else if (tv_open_line(v) != DS_OK) refuse();
    } else {
      refuse();
    }
  } else if (key == key::DC) {
    if (ed) tv_delete(v, v.cy, v.cx, 1);
    else refuse();
  } else if (key == key::IC) {
    if (ed) {
      v.overwrite = 0;
      // The cursor shape is kept on the dialog's row while the mode is kept in the view, so both
      // have to be changed together.
      o->row->cursor_mode = 2;
      o->redraw |= RD_CURSOR;
    }
  } else if (key == key::EIC) {
    if (ed) {
      v.overwrite = 1;
      o->row->cursor_mode = 1;
      o->redraw |= RD_CURSOR;
    }
  } else if (key == key::EOS || key == key::EOL || key == key::SEOL || key == key::A3) {
    if (!ed) {
      refuse();
    } else if (key == key::EOS) {
      tv_deleot(v);
    } else if (key == key::EOL) {
      tv_deleol(v);
    } else {
      // These keys empty the line from its start, not from the cursor, hence the move to the
      // beginning first.
      tv_bol(v);
      tv_delch(v, INT32_MAX);
    }
  } else {
    return KEY_NOT_TAKEN;
  }
  tv_flag_changes(o);
  return KEY_TAKEN;
}

}  // namespace

const DialogClass dlg_class_edittext = {"EditText", view_create, view_destroy, nullptr, view_draw, view_get,
                                        view_set,   edit_key,    nullptr,      edit_attrs, 0};
const DialogClass dlg_class_listbox = {"ListBox", view_create, view_destroy, nullptr, view_draw, view_get,
                                       view_set,  list_key,    nullptr,      list_attrs, 1};

// The simple control classes: the containers Dialog and GroupBox, the
// label StaticText, the buttons CheckBox, RadioButton and PushButton, and
// ScrollBar.
#include <algorithm>

#include "crt/keys.h"
#include "dlg/object.h"

namespace {

// Folds ASCII capitals only, 'A' (65) to 'a' (97); any other value comes back unchanged.
inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// ---- class records -------------------------------------------------------------

struct BoxData : ClassData {
  std::string title;
  // box_set keeps this within 0 to 4. box_create replaces the 0 with 3 or 1 when there is no
  // template.
  int32_t border = 0;
};

struct TextData : ClassData {
  Label label;
};

struct ToggleData : ClassData {
  Label label;
  // A RadioButton holds 0 or 1. A CheckBox holds whatever integer toggle_set was given, and only
  // values above 0 count as checked.
  int32_t active = 0;
};

struct ButtonData : ClassData {
  Label label;
  int32_t border = 1;
  // 0 puts the label at the left, 1 at the right and 2 in the middle; push_draw turns it into
  // padding.
  int32_t adjust = 2;
};

struct ScrollData : ClassData {
  // A nonzero direction means horizontal. A page of 0 means "derive it from the bar's size", which
  // thumb_of and scroll_key each do in their own way.
  int32_t direction = 0, cur = 0, max = 100, line = 1, page = 0;
};

template <class T>
T *data(const DialogObject *o) {
  // The cast is unchecked, so T must be the record type that the create function of o's class
  // made.
  return static_cast<T *>(o->data.get());
}

// The record of a new object: a copy of the template's, or a fresh one.
template <class T>
T *make_data(DialogObject *o, const DialogObject *tmpl) {
  // The record is copied, not shared, so later changes to the new object do not reach the
  // template. The template must hold a record of the same type T.
  if (tmpl) o->data = std::make_unique<T>(*data<T>(tmpl));
  else o->data = std::make_unique<T>();
  return data<T>(o);
}

// An empty text is reported as the null string value, not as a string of length 0.
DialogValue text_of(const std::string &s) { return s.empty() ? DialogValue::null_string() : DialogValue::string(s); }

// The focus is one pointer kept in the row, so at most one object of a row has it.
bool has_focus(const DialogObject *o) { return o->row->focus == o; }

int text_mode(const DialogObject *o) { return label_marked(o) ? TX_MARKED : TX_RAW; }

int hotkey_of(const Label &l, int key) {
  // 0 stands for "no hotkey" and must not match a key of 0.
  if (!l.hotkey) return 0;
  // Codes from 256 up are not characters, so they are compared without case folding.
  if (key >= 256) return key == l.hotkey;
  // Case does not matter: a label "&File" answers to both f and F.
  return lower(key) == lower(l.hotkey);
}

// Sets a label's text; a width of 0 becomes the shown length plus `extra`.
int set_label(DialogObject *o, Label *l, const DialogValue &v, int extra) {
  label_parse(l, v.s);
  o->redraw |= RD_TEXT;
  // Needs the count label_parse has just made. "&Save" shows 4 characters, so a button (extra 2)
  // becomes 6 wide and a CheckBox (extra 4) becomes 8. Once the width is nonzero, a new text no
  // longer changes it.
  if (o->w == 0) o->w = l->shown + extra;
  return DS_OK;
}

// ---- Dialog and GroupBox -------------------------------------------------------

enum : int { A_TITLE = 100, A_BORDER, A_CR, A_F1, A_F9 = A_F1 + 8, A_ALT };

int box_create(DialogObject *o, const DialogObject *tmpl) {
  BoxData *d = make_data<BoxData>(o, tmpl);
  if (tmpl) {
    // A copied top-level Dialog also takes over the values kept in the row: cr, the f array and
    // alt. A box below a parent leaves the row as it is.
    if (!o->parent && o->cls == &dlg_class_dialog) {
      o->row->cr = tmpl->row->cr;
      std::copy(std::begin(tmpl->row->f), std::end(tmpl->row->f), std::begin(o->row->f));
      o->row->alt = tmpl->row->alt;
    }
    return DS_OK;
  }
  // Only a fresh object gets these defaults; a copy has returned above with the template's record.
  o->sensitive = 1;
  if (!o->parent) {
    d->border = 3;
    // f[0] is what the attribute f1 reads and writes.
    o->row->f[0] = -1;
  } else {
    d->border = 1;
  }
  return DS_OK;
}

// Shared by all the class tables below. After it data() yields null, so no other function of the
// class may run on the object.
void destroy(DialogObject *o) { o->data.reset(); }

// A Dialog takes children at the top level, a GroupBox below a parent.
int dialog_accept(DialogObject *child) { return child->parent->parent ? DS_PARENT : DS_OK; }
int groupbox_accept(DialogObject *child) { return child->parent->parent ? DS_OK : DS_PARENT; }

void box_draw(DialogObject *o, const DrawArea &a) {
  BoxData *d = data<BoxData>(o);
  // Works on a local copy of the flags, so that bits added here do not end up in o->redraw.
  uint32_t f = o->redraw;
  if (f & RD_ALL) {
    // The fill comes first because the frame and the title are drawn over it.
    dm_fill(a, Rect{0, 0, o->w, o->h}, o->bgc, ' ');
    f |= RD_FRAME;
  }
  if (f & RD_FRAME) {
    dm_box(a, 0, 0, o->w, o->h, o->bgc, d->border);
    // The title starts in column 1, which leaves w - 1 cells: with w 10, a title of 12 characters
    // is cut to 9. It is written after the frame and so lies on the top edge.
    int n = std::min<int>(int(d->title.size()), o->w - 1);
    dm_text(a, 1, 0, n, o->fgc, 0, d->title, TX_PLAIN);
  }
}

// Title and border come from the object's own record; cr, f1 to f9 and alt come from the row and
// are the same for every object in it.
int box_get(DialogObject *o, int id, int, DialogValue *out) {
  BoxData *d = data<BoxData>(o);
  if (id == A_TITLE) *out = text_of(d->title);
  else if (id == A_BORDER) *out = DialogValue::integer(d->border);
  else if (id == A_CR) *out = DialogValue::integer(o->row->cr);
  else if (id >= A_F1 && id <= A_F9) *out = DialogValue::integer(o->row->f[id - A_F1]);
  else if (id == A_ALT) *out = DialogValue::integer(o->row->alt);
  else return DS_FAILURE;
  return DS_OK;
}

int box_set(DialogObject *o, int id, int, const DialogValue &v) {
  BoxData *d = data<BoxData>(o);
  switch (id) {
    case A_TITLE:
      d->title = v.s;
      o->redraw |= RD_FRAME;
      // Without a border, the cells of a longer old title need the fill that only RD_ALL brings.
      if (d->border == 0) dm_mark(o, RD_ALL);
      return DS_OK;
    case A_BORDER:
      // A value out of range is refused before anything is stored.
      if (v.i < 0 || v.i > 4) return DS_VALUE;
      if (v.i != d->border) {
        d->border = v.i;
        o->redraw |= RD_FRAME;
        // Dropping the border asks for the full fill as well, so that the old frame does not stay
        // on the screen.
        if (v.i == 0) dm_mark(o, RD_ALL);
      }
      return DS_OK;
    case A_CR: o->row->cr = v.i; return DS_OK;
    case A_ALT:
      // Only zero against nonzero matters to label_marked, and a flip changes how labels are
      // shown. Going from 1 to 2 is stored without a redraw.
      if ((v.i != 0) != (o->row->alt != 0)) dm_mark(o, RD_ALL);
      o->row->alt = v.i;
      return DS_OK;
    default:
      if (id >= A_F1 && id <= A_F9) {
        // The id gives the index: f5 is A_F1 + 4 and lands in f[4].
        o->row->f[id - A_F1] = v.i;
        return DS_OK;
      }
      // Ids below 100 lie under this class's own range; they are accepted with nothing to do here.
      // An unknown id from 100 up fails.
      return id < 100 ? DS_OK : DS_FAILURE;
  }
}

// The ids of f1 to f9 must stay consecutive, because box_get and box_set compute the array index
// from them. AT_END closes the table.
const DialogAttr dialog_attrs[] = {
    {AT_STRING, "title", A_TITLE, AC_READ | AC_WRITE}, {AT_INT, "border", A_BORDER, AC_READ | AC_WRITE},
    {AT_INT, "cr", A_CR, AC_READ | AC_WRITE},          {AT_INT, "f1", A_F1, AC_READ | AC_WRITE},
    {AT_INT, "f2", A_F1 + 1, AC_READ | AC_WRITE},      {AT_INT, "f3", A_F1 + 2, AC_READ | AC_WRITE},
    {AT_INT, "f4", A_F1 + 3, AC_READ | AC_WRITE},      {AT_INT, "f5", A_F1 + 4, AC_READ | AC_WRITE},
    {AT_INT, "f6", A_F1 + 5, AC_READ | AC_WRITE},      {AT_INT, "f7", A_F1 + 6, AC_READ | AC_WRITE},
    {AT_INT, "f8", A_F1 + 7, AC_READ | AC_WRITE},      {AT_INT, "f9", A_F1 + 8, AC_READ | AC_WRITE},
    {AT_INT, "alt", A_ALT, AC_READ | AC_WRITE},        {AT_END, nullptr, 0, 0},
};

// Offers only the two values of the object's own record. The row's values are listed for Dialog
// alone, although box_get and box_set serve both classes.
const DialogAttr groupbox_attrs[] = {
    {AT_STRING, "title", A_TITLE, AC_READ | AC_WRITE},
    {AT_INT, "border", A_BORDER, AC_READ | AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

// ---- StaticText ------------------------------------------------------------------

enum : int { A_TEXT = 100 };

int static_create(DialogObject *o, const DialogObject *tmpl) {
  make_data<TextData>(o, tmpl);
  // The width is left alone here, so that set_label can take it from the first text while it is 0.
  if (!tmpl) o->h = 1;
  return DS_OK;
}

void static_draw(DialogObject *o, const DrawArea &a) {
  TextData *d = data<TextData>(o);
  uint32_t f = o->redraw;
  if (f & RD_ALL) {
    // A single row needs no fill, since the text call below is given the whole width.
    if (o->h > 1) dm_fill(a, Rect{0, 0, o->w, o->h}, o->bgc, ' ');
    f |= RD_TEXT;
  }
  if (f & RD_TEXT) dm_text(a, 0, dm_line_row(o), o->w, o->fgc, o->font, d->label.text, text_mode(o));
}

int static_get(DialogObject *o, int id, int, DialogValue *out) {
  if (id != A_TEXT) return DS_FAILURE;
  *out = text_of(data<TextData>(o)->label.text);
  return DS_OK;
}

int static_set(DialogObject *o, int id, int, const DialogValue &v) {
  // Extra is 0 because nothing is drawn beside the text.
  if (id == A_TEXT) return set_label(o, &data<TextData>(o)->label, v, 0);
  return id < 100 ? DS_OK : DS_FAILURE;
}

int static_hotkey(DialogObject *o, int key) { return hotkey_of(data<TextData>(o)->label, key); }

const DialogAttr static_attrs[] = {
    {AT_STRING, "text", A_TEXT, AC_READ | AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

// ---- CheckBox and RadioButton ------------------------------------------------------

enum : int { A_CHECK_ACTIVE = 101, A_ACTIVEBTN = 101, A_RADIO_ACTIVE = 102 };

int toggle_create(DialogObject *o, const DialogObject *tmpl) {
  // CheckBox and RadioButton share this record and the toggle functions, which tell the two apart
  // by the address of the class table.
  make_data<ToggleData>(o, tmpl);
  if (!tmpl) {
    o->h = 1;
    o->sensitive = 1;
  }
  return DS_OK;
}

void toggle_draw(DialogObject *o, const DrawArea &a) {
  ToggleData *d = data<ToggleData>(o);
  bool radio = o->cls == &dlg_class_radiobutton;
  uint32_t f = o->redraw;
  int row = dm_line_row(o);
  if (f & RD_ALL) {
    if (o->h > 1) dm_fill(a, Rect{0, 0, o->w, o->h}, o->bgc, ' ');
    f |= RD_STATE | RD_TEXT;
  }
  if (f & RD_STATE) {
    // The marker is four cells, such as "[X] " or "(*) ", which is why the label starts in column
    // 4 and toggle_set adds 4 to the width.
    char marker[5] = {radio ? '(' : '[', ' ', radio ? ')' : ']', ' ', 0};
    // A negative value in a CheckBox is drawn like an unchecked one.
    if (radio ? d->active != 0 : d->active > 0) marker[1] = radio ? '*' : 'X';
    dm_text(a, 0, row, 4, o->fgc, 0, marker, TX_PLAIN);
  }
  if (f & RD_TEXT) dm_text(a, 4, row, o->w - 4, o->fgc, o->font, d->label.text, text_mode(o));
  // Runs whatever the redraw flags say, so that the cursor returns to the marker after each draw
  // of the focused object.
  if (has_focus(o)) dm_cursor_at(o, a, 1, row, 2);
}

// Makes a RadioButton the active one of its parent's RadioButtons.
void radio_activate(DialogObject *o) {
  auto set = [](DialogObject *c, int32_t v) {
    ToggleData *d = data<ToggleData>(c);
    // Only buttons whose state really changes are marked for redraw.
    if (d->active != v) {
      d->active = v;
      c->redraw |= RD_STATE;
    }
  };
  // Without a parent there are no siblings to switch off.
  if (!o->parent) {
    set(o, 1);
    return;
  }
  // The group is the parent's direct children. Objects of other classes are passed over, and
  // RadioButtons inside a nested GroupBox form a group of their own.
  for (DialogObject *c = o->parent->first_child; c; c = c->next)
    if (c->cls == &dlg_class_radiobutton) set(c, c == o ? 1 : 0);
}

int toggle_get(DialogObject *o, int id, int, DialogValue *out) {
  ToggleData *d = data<ToggleData>(o);
  bool radio = o->cls == &dlg_class_radiobutton;
  if (id == A_TEXT) {
    *out = text_of(d->label.text);
  } else if (radio && id == A_ACTIVEBTN) {
    *out = DialogValue::null_string();
    DialogObject *first = o->parent ? o->parent->first_child : o;
    // With a parent this walks all its children; without one it looks at o alone and stops. If no
    // button is active the result stays the null string.
    for (DialogObject *c = first; c; c = o->parent ? c->next : nullptr)
      if (c->cls == &dlg_class_radiobutton && data<ToggleData>(c)->active) {
        *out = DialogValue::string(dm_path(c));
        break;
      }
  } else if (id == (radio ? A_RADIO_ACTIVE : A_CHECK_ACTIVE)) {
    *out = DialogValue::integer(d->active);
  } else {
    return DS_FAILURE;
  }
  return DS_OK;
}

int toggle_set(DialogObject *o, int id, int, const DialogValue &v) {
  ToggleData *d = data<ToggleData>(o);
  bool radio = o->cls == &dlg_class_radiobutton;
  if (id == A_TEXT) return set_label(o, &d->label, v, 4);
  // The id must be chosen by class: 101 is the state of a CheckBox but "activebtn" on a
  // RadioButton, whose state is 102.
  if (id == (radio ? A_RADIO_ACTIVE : A_CHECK_ACTIVE)) {
    // Switching a RadioButton on switches its siblings off. Setting it to 0 clears only this one,
    // so a group may end up with none active.
    if (radio && v.i) {
      radio_activate(o);
    } else if (d->active != (radio ? 0 : v.i)) {
      d->active = radio ? 0 : v.i;
      o->redraw |= RD_STATE;
    }
    return DS_OK;
  }
  return id < 100 ? DS_OK : DS_FAILURE;
}

int checkbox_key(DialogObject *o, int key) {
  if (key != 32) return KEY_NOT_TAKEN;
  ToggleData *d = data<ToggleData>(o);
  // Any positive value becomes 0; zero and negative values become 1.
  d->active = d->active > 0 ? 0 : 1;
  o->redraw |= RD_STATE;
  return KEY_CHANGED;
}

int radio_key(DialogObject *o, int key) {
  if (key != 32) return KEY_NOT_TAKEN;
  // The space bar can only switch on. KEY_CHANGED is returned even if the button was already
  // active.
  radio_activate(o);
  return KEY_CHANGED;
}

int toggle_hotkey(DialogObject *o, int key) { return hotkey_of(data<ToggleData>(o)->label, key); }

const DialogAttr checkbox_attrs[] = {
    {AT_STRING, "text", A_TEXT, AC_READ | AC_WRITE},
    {AT_BOOL, "active", A_CHECK_ACTIVE, AC_READ | AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

const DialogAttr radio_attrs[] = {
    {AT_STRING, "text", A_TEXT, AC_READ | AC_WRITE},
    {AT_STRING, "activebtn", A_ACTIVEBTN, AC_READ},
    {AT_BOOL, "active", A_RADIO_ACTIVE, AC_READ | AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

// ---- PushButton ------------------------------------------------------------------------

enum : int { A_PB_BORDER = 101, A_ADJUST = 102 };

int push_create(DialogObject *o, const DialogObject *tmpl) {
  make_data<ButtonData>(o, tmpl);
  if (!tmpl) {
    o->h = 1;
    o->sensitive = 1;
  }
  return DS_OK;
}

void push_draw(DialogObject *o, const DrawArea &a) {
  ButtonData *d = data<ButtonData>(o);
  uint32_t f = o->redraw;
  if (f & RD_ALL) {
    // At height 1 the brackets and the label area cover the row, so no fill is needed.
    if (o->h >= 2) dm_fill(a, Rect{0, 0, o->w, o->h}, o->bgc, ' ');
    f |= RD_TEXT | RD_FRAME;
  }
  // A frame needs three rows, to leave one for the label. Lower buttons get brackets instead.
  if ((f & RD_FRAME) && o->h >= 3) dm_box(a, 0, 0, o->w, o->h, o->bgc, d->border);
  int row = dm_line_row(o);
  bool focus = has_focus(o);
  // RD_FOCUS redraws the label too, because its colour depends on the focus.
  if (f & (RD_TEXT | RD_FOCUS)) {
    int code = o->fgc;
    // With bit 8 set, that bit is cleared and bit 1 set: 12 becomes 5. Otherwise bit 1 is flipped:
    // 0 becomes 1, and 1 becomes 0.
    if (focus) code = (code & 8) ? ((code & ~8) | 1) : (code ^ 1);
    if (o->h < 3) dm_char(a, 0, row, o->bgc, '[');
    // The first and last columns belong to the brackets or the frame.
    int area = o->w - 2;
    if (area > 0) {
      int lw = label_width(o, d->label);
      // In an area of 10, a label 4 wide gets a pad of 6 when adjust is 1, 3 when it is 2, and 0
      // otherwise.
      int pad = d->adjust == 1 ? area - lw : d->adjust == 2 ? (area - lw) / 2 : 0;
      // A label wider than the area starts at its left edge and loses its end.
      if (pad < 0) pad = 0;
      // The padding is drawn in the label's colour, so that the focus colour covers the area left
      // of the label too.
      dm_text(a, 1, row, pad, code, 0, std::string_view(), TX_PLAIN);
      dm_text(a, 1 + pad, row, area - pad, code, o->font, d->label.text, text_mode(o));
    }
    // In a width of 1 this bracket would overwrite the opening one.
    if (o->h < 3 && o->w >= 2) dm_char(a, o->w - 1, row, o->bgc, ']');
  }
  if (focus) dm_cursor_at(o, a, 1, row, 2);
}

int push_get(DialogObject *o, int id, int, DialogValue *out) {
  ButtonData *d = data<ButtonData>(o);
  if (id == A_TEXT) *out = text_of(d->label.text);
  else if (id == A_PB_BORDER) *out = DialogValue::integer(d->border);
  else if (id == A_ADJUST) *out = DialogValue::integer(d->adjust);
  else return DS_FAILURE;
  return DS_OK;
}

int push_set(DialogObject *o, int id, int, const DialogValue &v) {
  ButtonData *d = data<ButtonData>(o);
  switch (id) {
    case A_TEXT: return set_label(o, &d->label, v, 2);
    case A_PB_BORDER:
      if (v.i < 0 || v.i > 4) return DS_VALUE;
      if (v.i != d->border) {
        d->border = v.i;
        // Below three rows push_draw shows no frame, so the new value needs no redraw.
        if (o->h >= 3) o->redraw |= RD_FRAME;
      }
      return DS_OK;
    case A_ADJUST:
      if (v.i < 0 || v.i > 2) return DS_VALUE;
      if (v.i != d->adjust) {
        d->adjust = v.i;
        o->redraw |= RD_TEXT;
      }
      return DS_OK;
    default: return id < 100 ? DS_OK : DS_FAILURE;
  }
}

// Space and carriage return activate the button. It keeps no state of its own, so there is nothing
// to store or redraw.
int push_key(DialogObject *, int key) { return key == 32 || key == 13 ? KEY_ACTIVATED : KEY_NOT_TAKEN; }

int push_hotkey(DialogObject *o, int key) { return hotkey_of(data<ButtonData>(o)->label, key); }

const DialogAttr push_attrs[] = {
    {AT_STRING, "text", A_TEXT, AC_READ | AC_WRITE},
    {AT_INT, "border", A_PB_BORDER, AC_READ | AC_WRITE},
    {AT_INT, "adjust", A_ADJUST, AC_READ | AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

// ---- ScrollBar ------------------------------------------------------------------------

enum : int { A_DIRECTION = 100, A_CURVALUE, A_MAXVALUE, A_LINEMOTION, A_PAGEMOTION };

int scroll_create(DialogObject *o, const DialogObject *tmpl) {
  make_data<ScrollData>(o, tmpl);
  if (!tmpl) o->sensitive = 1;
  return DS_OK;
}

// The position counts from the first track cell. The arrow comes before that, so the thumb starts
// at cell pos + 1 of the bar.
struct Thumb {
  int length, pos;  // cells of the track
};

// The thumb on a track of `track` cells.  A bar without a range (maxvalue
// 0) shows the thumb filling the track.
Thumb thumb_of(const ScrollData *d, int bar, int track) {
  if (track <= 0) return Thumb{0, 0};
  // 64-bit, so that the products below cannot overflow with large attribute values.
  int64_t max = d->max;
  if (max <= 0) return Thumb{track, 0};
  int64_t page = d->page ? d->page : bar;
  int64_t t = page * track / max;
  // The thumb is at least one cell, however small the page is against the range.
  t = std::clamp<int64_t>(t, 1, track);
  int64_t cur = std::clamp<int64_t>(d->cur, 0, max);
  // Adding max / 2 rounds to the nearest cell. With max 100 and track 10, cur 50 gives (50 + 500)
  // / 100 = 5.
  int64_t p = (max / 2 + int64_t(track) * cur) / max;
  // Keeps the thumb's end on the track: with cur 100 the same bar gives p = 10, and a thumb of one
  // cell moves back to 9.
  if (p + t > track) p = track - t;
  if (p < 0) p = 0;
  return Thumb{int(t), int(p)};
}

void scroll_draw(DialogObject *o, const DrawArea &a) {
  ScrollData *d = data<ScrollData>(o);
  bool horizontal = d->direction != 0;
  int bar = horizontal ? o->w : o->h;
  // One cell at each end is an arrow. With a bar of 2 or less there is no track, and thumb_of
  // returns length 0.
  int track = bar - 2;
  Thumb t = thumb_of(d, bar, track);
  uint32_t f = o->redraw;
  if (f & RD_ALL) f |= RD_STATE;
  // Turns an index along the bar into a cell, so that the drawing below is the same for both
  // directions.
  auto at = [&](int k, int code, int ch) {
    if (horizontal) dm_char(a, k, 0, code, ch);
    else dm_char(a, 0, k, code, ch);
  };
  // The whole bar is redrawn and the thumb goes on last, which wipes the thumb's old place.
  if ((f & (RD_STATE | RD_FOCUS)) && bar > 0) {
    at(0, o->bgc, horizontal ? '<' : '^');
    for (int k = 1; k <= track; ++k) at(k, o->bgc, horizontal ? '-' : '|');
    if (bar > 1) at(bar - 1, o->bgc, horizontal ? '>' : 'v');
    for (int k = 0; k < t.length; ++k) at(t.pos + 1 + k, o->bgc | 1, ' ');
  }
  if (has_focus(o) && track > 0) {
    if (horizontal) dm_cursor_at(o, a, t.pos + 1, 0, 2);
    else dm_cursor_at(o, a, 0, t.pos + 1, 2);
  }
}

int scroll_get(DialogObject *o, int id, int, DialogValue *out) {
  ScrollData *d = data<ScrollData>(o);
  int32_t v;
  switch (id) {
    case A_DIRECTION: v = d->direction; break;
    case A_CURVALUE: v = d->cur; break;
    case A_MAXVALUE: v = d->max; break;
    case A_LINEMOTION: v = d->line; break;
    case A_PAGEMOTION: v = d->page; break;
    default: return DS_FAILURE;
  }
  *out = DialogValue::integer(v);
  return DS_OK;
}

int scroll_set(DialogObject *o, int id, int, const DialogValue &v) {
  ScrollData *d = data<ScrollData>(o);
  switch (id) {
    case A_DIRECTION:
      if (v.i != d->direction) {
        d->direction = v.i;
        o->redraw |= RD_ALL;
      }
      return DS_OK;
    case A_CURVALUE:
      if (v.i != d->cur) {
        // Stored without a limit, so curvalue may be set before maxvalue. thumb_of limits it for
        // drawing, and the next key handled limits the stored value.
        d->cur = v.i;
        o->redraw |= RD_STATE;
      }
      return DS_OK;
    case A_MAXVALUE: {
      // A negative range becomes 0, which thumb_of shows as a full track.
      int32_t m = v.i < 0 ? 0 : v.i;
      if (m != d->max) {
        d->max = m;
        o->redraw |= RD_STATE;
      }
      return DS_OK;
    }
    case A_LINEMOTION: d->line = v.i; return DS_OK;
    case A_PAGEMOTION: d->page = v.i; return DS_OK;
    default: return id < 100 ? DS_OK : DS_FAILURE;
  }
}

int scroll_key(DialogObject *o, int key) {
  ScrollData *d = data<ScrollData>(o);
  bool horizontal = d->direction != 0;
  // Without a page size, a page key moves by the track length, the bar less its two arrows.
  int64_t page = d->page ? d->page : (horizontal ? o->w : o->h) - 2;
  int64_t v = d->cur;
  // Only the arrow keys along the bar's direction are taken; the other pair falls through to
  // KEY_NOT_TAKEN.
  if (key == (horizontal ? key::RIGHT : key::DOWN)) v += d->line;
  else if (key == (horizontal ? key::LEFT : key::UP)) v -= d->line;
  else if (key == key::HOME) v = 0;
  else if (key == key::NPAGE) v += page;
  else if (key == key::PPAGE) v -= page;
  else if (key == key::LL) v = d->max;
  else return KEY_NOT_TAKEN;
  // The sum is 64-bit and limited before it is narrowed: cur 95 with a line of 10 and max 100
  // gives 105 and is stored as 100. A key at the end of the range still reports a change.
  d->cur = int32_t(std::clamp<int64_t>(v, 0, std::max<int32_t>(d->max, 0)));
  o->redraw |= RD_STATE;
  return KEY_CHANGED;
}

const DialogAttr scroll_attrs[] = {
    {AT_BOOL, "direction", A_DIRECTION, AC_READ | AC_WRITE},
    {AT_INT, "curvalue", A_CURVALUE, AC_READ | AC_WRITE},
    {AT_INT, "maxvalue", A_MAXVALUE, AC_READ | AC_WRITE},
    {AT_INT, "linemotion", A_LINEMOTION, AC_READ | AC_WRITE},
    {AT_INT, "pagemotion", A_PAGEMOTION, AC_READ | AC_WRITE},
    {AT_END, nullptr, 0, 0},
};

}  // namespace

// Only the first line of a label counts for its width and hotkey. The result points into text and
// is good until that changes.
std::string_view Label::line() const {
  std::string_view t(text);
  size_t lf = t.find('\n');
  return lf == std::string_view::npos ? t : t.substr(0, lf);
}

void label_parse(Label *l, std::string_view text) {
  // The text must be stored first, because line() reads it from the label.
  l->text.assign(text);
  std::string_view t = l->line();
  l->shown = 0;
  l->hotkey = 0;
  bool amp = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // A backslash makes the next character plain, so the pair counts as one. A backslash at the
    // very end counts as itself.
    if (c == '\\' && i + 1 < t.size()) {
      ++i;
    } else if (c == '&' && !amp) {
      // Only the first & marks a hotkey; later ones are shown and counted like other characters.
      amp = true;
      if (i + 1 >= t.size()) break;
      // The marked character is still counted below, the & is not: "A\&B &C" has hotkey C and 5
      // shown characters.
      l->hotkey = (unsigned char)t[++i];
    }
    ++l->shown;
  }
}

bool label_marked(const DialogObject *o) { return o->row->alt != 0; }

int label_width(const DialogObject *o, const Label &l) {
  // With marks in use "&Save" is 4 wide. Without them the & itself is shown and the width is 5.
  return label_marked(o) ? l.shown : int(l.line().size());
}

// Dialog and GroupBox share all their functions except the accept check, and have no key or hotkey
// function.
const DialogClass dlg_class_dialog = {"Dialog",  box_create, destroy, dialog_accept, box_draw, box_get,
                                      box_set,   nullptr,    nullptr, dialog_attrs,  0};
const DialogClass dlg_class_groupbox = {"GroupBox", box_create, destroy, groupbox_accept, box_draw, box_get,
                                        box_set,    nullptr,    nullptr, groupbox_attrs,  0};
const DialogClass dlg_class_statictext = {"StaticText", static_create, destroy,       nullptr,      static_draw,
                                          static_get,   static_set,    nullptr,       static_hotkey, static_attrs,
                                          0};
const DialogClass dlg_class_checkbox = {"CheckBox",  toggle_create, destroy,       nullptr,        toggle_draw,
                                        toggle_get,  toggle_set,    checkbox_key,  toggle_hotkey,  checkbox_attrs,
                                        1};
// The toggle functions compare o->cls with the address of this very object, so a copy of the table
// would behave as a CheckBox.
const DialogClass dlg_class_radiobutton = {"RadioButton", toggle_create, destroy,   nullptr,       toggle_draw,
                                           toggle_get,    toggle_set,    radio_key, toggle_hotkey, radio_attrs,
                                           1};
const DialogClass dlg_class_pushbutton = {"PushButton", push_create, destroy,  nullptr,     push_draw, push_get,
                                          push_set,     push_key,    push_hotkey, push_attrs, 1};
const DialogClass dlg_class_scrollbar = {"ScrollBar", scroll_create, destroy, nullptr,      scroll_draw, scroll_get,
                                         scroll_set,  scroll_key,    nullptr, scroll_attrs, 1};

// Dialog objects: the top-level rows, names and paths, creation by class or
// template, deletion, and the attribute machinery with the common
// attributes.
#include <cctype>
#include <climits>
#include <cstring>
#include <new>

#include "dlg/dlgenv.h"
#include "dlg/dlgscreen.h"
#include "dlg/object.h"

// Keeps the trees of dialog objects, one tree per used row of a fixed table, and reaches objects
// by dotted path. A read or write by spec is split at its last dot, the object part is walked down
// from the rows, and the attribute is looked up in the class's table before the common one, then
// handed to the class or to the common code here. Creation runs the class's own operations first
// and links the object into its tree only after they agree; deletion takes the object off the
// screen or out of its parent before freeing it. Serial numbers let callers test whether an object
// survived a call-back.
DialogRow dialog_table[DM_ROWS];
DlgEnv dlg_env;

namespace {

// Starts at 1, so the default serial 0 of a bare record never matches an object made by
// alloc_object.
uint64_t next_serial = 1;
int toolkit_cursor = 0;  // the rows that ".next" reads from
size_t object_count = 0;

// Objects the toolkit keeps at most: template copies double a tree with
// every copy, so a short description file could otherwise ask for more
// memory than the machine has.
constexpr size_t kMaxObjects = 100000;

// A new object record, counted; nullptr at the limit.
DialogObject *alloc_object() {
  // The limit is tested before allocating, and the count goes up only after new has succeeded, so
  // a throwing allocation leaves the count unchanged.
  if (object_count >= kMaxObjects) return nullptr;
  auto *o = new DialogObject;
  ++object_count;
  o->serial = next_serial++;
  return o;
}

// Must be paired with alloc_object, or the object count drifts. It neither unlinks the object nor
// calls the class's destroy; callers do that first where it is needed.
void free_object(DialogObject *o) {
  delete o;
  --object_count;
}

// The keyword is what creation accepts; reading the "class" attribute gives the descriptor's own
// display name instead.
struct ClassEntry {
  const char *keyword;
  const DialogClass *cls;
};

const ClassEntry dm_classes[] = {
    {"dialog", &dlg_class_dialog},           {"groupbox", &dlg_class_groupbox},
    {"statictext", &dlg_class_statictext},   {"checkbox", &dlg_class_checkbox},
    {"radiobutton", &dlg_class_radiobutton}, {"pushbutton", &dlg_class_pushbutton},
    {"scrollbar", &dlg_class_scrollbar},     {"edittext", &dlg_class_edittext},
    {"listbox", &dlg_class_listbox},         {"helptext", &dlg_class_helptext},
};

// Folds ASCII letters only and ignores the locale, so comparisons of names come out the same
// everywhere: 'A' (65) becomes 'a' (97), and bytes above 127 stay as they are.
inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// A missing neighbour or child becomes a null string, which is how a caller walking "first" and
// "next" sees the end of the list.
DialogValue path_value(const DialogObject *o) {
  return o ? DialogValue::string(dm_path(o)) : DialogValue::null_string();
}

DialogValue text_value(const std::string &s) {
  return s.empty() ? DialogValue::null_string() : DialogValue::string(s);
}

// Object part and attribute part of a spec, split at the last ".".
bool split_spec(std::string_view spec, std::string_view *object, std::string_view *attr) {
  // Splitting at the last dot leaves the whole path on the left: "main.box.x" gives "main.box" and
  // "x", while ".first" gives an empty object part, which dm_get takes as the toolkit itself.
  size_t dot = spec.rfind('.');
  if (dot == std::string_view::npos) return false;
  *object = spec.substr(0, dot);
  *attr = spec.substr(dot + 1);
  return true;
}

// Attribute name and optional "[index]".
int parse_attr(std::string_view a, std::string_view *name, int *index) {
  // "kbind[12]" gives the name "kbind" and index 12. A missing index and an explicit "[0]" both
  // come out as 0, so later code cannot tell them apart.
  size_t b = a.find('[');
  *index = 0;
  if (b == std::string_view::npos) {
    *name = a;
    return DS_OK;
  }
  *name = a.substr(0, b);
  std::string_view rest = a.substr(b + 1);
  size_t i = 0;
  long long v = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
    v = v * 10 + (rest[i] - '0');
    // Testing after every digit keeps v far from overflowing, however long the digit string:
    // 2147483647 passes and 2147483648 is refused.
    if (v > INT_MAX) return DS_ATTR;
    ++i;
  }
  // At least one digit is required and the bracket must be the last character, so "kbind[]" and
  // "kbind[1]x" both fail. The length test comes before rest[i] is read, which keeps that read in
  // range.
  if (i == 0 || i + 1 != rest.size() || rest[i] != ']') return DS_ATTR;
  *index = int(v);
  return DS_OK;
}

const DialogAttr *find_in(const DialogAttr *t, std::string_view name) {
  // A class without attributes of its own may leave its table null.
  if (!t) return nullptr;
  for (; t->type != AT_END; ++t)
    if (strn_casecmp(t->name, name, name.size())) return t;
  return nullptr;
}

// The attribute row of a name: the class table first, then the common one.
const DialogAttr *find_attr(const DialogObject *o, std::string_view name, bool *common) {
  // Searching the class table first lets a class replace a common attribute of the same name. With
  // no object only the common table is searched. The common flag means something only when a row
  // is returned.
  if (o) {
    if (const DialogAttr *a = find_in(o->cls->attrs, name)) {
      *common = false;
      return a;
    }
  }
  *common = true;
  return find_in(dm_common_attrs, name);
}

// Booleans are accepted as any integer and are not reduced to 0 or 1. AT_NONE, used by "udata",
// takes every value type.
bool type_fits(int attr_type, const DialogValue &v) {
  switch (attr_type) {
    case AT_STRING: return v.type == DV_STRING;
    case AT_BOOL:
    case AT_INT: return v.type == DV_INT;
    default: return true;
  }
}

// ---- creation ---------------------------------------------------------------

void link_last(DialogObject *parent, DialogObject *o) {
  // Appending keeps children in creation order, the order that "first" and "next" report. A
  // top-level object has no sibling list, so only its parent field is set.
  o->parent = parent;
  if (!parent) return;
  o->prev = parent->last_child;
  o->next = nullptr;
  if (parent->last_child) parent->last_child->next = o;
  else parent->first_child = o;
  parent->last_child = o;
}

// Closes the gap in the sibling list, moving the parent's first or last pointer when the object
// stood at an end. The parent field stays set, which tells free_tree that this is not a top-level
// object.
void unlink(DialogObject *o) {
  DialogObject *p = o->parent;
  if (o->prev) o->prev->next = o->next;
  else if (p) p->first_child = o->next;
  if (o->next) o->next->prev = o->prev;
  else if (p) p->last_child = o->prev;
  o->next = o->prev = nullptr;
}

// Frees an object and everything below it (already unlinked from its parent).
void free_tree(DialogObject *o) {
  for (DialogObject *c = o->first_child; c;) {
    // The sibling pointer has to be read before the child is freed.
    DialogObject *n = c->next;
    free_tree(c);
    c = n;
  }
  // The children are gone by now; clearing the pointers keeps the class's destroy from following
  // them.
  o->first_child = o->last_child = nullptr;
  // Without this the row would go on pointing at a freed record as its focus.
  if (o->row && o->row->focus == o) o->row->focus = nullptr;
  if (o->cls && o->cls->destroy) o->cls->destroy(o);
  // Resetting the row also drops its window pointer and its links to other rows, so the window
  // must have been taken off the screen before a top-level tree is freed.
  if (!o->parent && o->row && o->row->top == o) *o->row = DialogRow{};
  free_object(o);
}

// The attribute copy of a template (step 10 of creation).
void copy_common(DialogObject *o, const DialogObject *t) {
  // The name, key bindings, class data, tree links and serial are not copied here. Creation sets
  // the name, and the class's create receives the template for whatever the class keeps itself.
  o->x = t->x;
  o->y = t->y;
  o->w = t->w;
  o->h = t->h;
  o->visible = t->visible;
  o->sensitive = t->sensitive;
  o->rule = t->rule;
  o->help = t->help;
  // The value is owned through a unique pointer, so the copy needs its own allocation; changing
  // one object's value later leaves the other's alone.
  if (t->udata) o->udata = std::make_unique<DialogValue>(*t->udata);
  o->fgc = t->fgc;
  o->bgc = t->bgc;
  o->font = t->font;
  o->function = t->function;
  o->evmask = t->evmask;
  o->kbind = t->kbind;
}

// A template's children as they were before the copy started, so that a
// template that holds the new object is copied as it was.
struct Snapshot {
  // Only the shape of the tree is recorded. The template's objects must stay alive until the copy
  // ends, because their attributes are read through this pointer.
  const DialogObject *o;
  std::vector<Snapshot> kids;
};

void snapshot(const DialogObject *o, const DialogObject *exclude, Snapshot *s) {
  s->o = o;
  for (const DialogObject *c = o->first_child; c; c = c->next)
    if (c != exclude) {
      s->kids.emplace_back();
      // The recursion appends only to the new entry's own list, so this pointer into s->kids stays
      // valid while it runs.
      snapshot(c, exclude, &s->kids.back());
    }
}

// Works depth first: each child is created, given the template's common attributes, linked, and
// then filled with its own children. An error stops the copy at once, and children already linked
// stay in place.
int copy_children(DialogObject *to, const Snapshot &from) {
  for (const Snapshot &k : from.kids) {
    const DialogObject *t = k.o;
    DialogObject *c = alloc_object();
    if (!c) return DS_SPACE;
    c->name = t->name;
    c->cls = t->cls;
    // Row and parent are set before create runs so that the class can look at its surroundings,
    // though the parent's child list does not hold the new object yet.
    c->row = to->row;
    c->parent = to;
    c->redraw = RD_ALL;
    int rc = c->cls->create ? c->cls->create(c, t) : DS_OK;
    if (rc != DS_OK) {
      free_object(c);
      return rc;
    }
    copy_common(c, t);
    c->parent = nullptr;
    link_last(to, c);
    rc = copy_children(c, k);
    if (rc != DS_OK) return rc;
  }
  return DS_OK;
}

int new_object(const char *path, const char *cls_arg) {
  if (!path || !cls_arg) return DS_FAILURE;
  const DialogClass *cls = nullptr;
  const DialogObject *tmpl = nullptr;
  // A class keyword wins over an object path, so a dialog named "listbox" cannot serve as a
  // template under that bare name.
  if (dm_class_find(cls_arg, &cls) != DS_OK) {
    tmpl = dm_find(cls_arg);
    if (!tmpl) return DS_VALUE;
    cls = tmpl->cls;
  }
  std::string_view p(path);
  // For "main.box.ok" the new name is "ok" and the parent is looked up as "main.box". A path
  // without a dot asks for a top-level dialog.
  size_t dot = p.rfind('.');
  std::string_view name = dot == std::string_view::npos ? p : p.substr(dot + 1);
  if (!dm_name_ok(name)) return DS_PATH;
  DialogObject *parent = nullptr;
  DialogRow *row = nullptr;
  if (dot == std::string_view::npos) {
    // The scan goes on past the first free row because a dialog of the same name may sit in a
    // later one. A duplicate is therefore reported even when the table is full.
    for (DialogRow &r : dialog_table) {
      if (r.top) {
        if (strn_casecmp(r.top->name.c_str(), name, name.size())) return DS_DUPLICATE;
      } else if (!row) {
        row = &r;
      }
    }
    if (!row) return DS_SPACE;
  } else {
    parent = dm_find(p.substr(0, dot));
    if (!parent) return DS_PATH;
    if (dm_child(parent, name)) return DS_DUPLICATE;
    // A class without an accept_child operation cannot hold children made by path.
    if (!parent->cls->accept_child) return DS_PARENT;
    row = parent->row;
  }
  DialogObject *o = alloc_object();
  if (!o) return DS_SPACE;
  o->name.assign(name);
  o->cls = cls;
  if (!parent) {
    *row = DialogRow{};
    row->top = o;
  } else {
    // Children start visible and take their colours from bits 16 to 23 of the parent's values: a
    // parent fgc of 0x070102 gives 7. Top-level dialogs keep the defaults, so they start hidden. A
    // template's copy_common overwrites all of this further down.
    o->visible = 1;
    o->fgc = (parent->fgc >> 16) & 0xFF;
    o->bgc = (parent->bgc >> 16) & 0xFF;
  }
  o->row = row;
  o->parent = parent;
  o->redraw = RD_ALL;
  // Undoes steps 7 to 10 on a failure.
  auto fail = [&](int rc, bool created) {
    // The class's destroy runs only when its create succeeded; after a failed create there is only
    // the record to free.
    if (created && cls->destroy) cls->destroy(o);
    if (!parent) *row = DialogRow{};
    free_object(o);
    return rc;
  };
  int rc = cls->create ? cls->create(o, tmpl) : DS_OK;
  if (rc != DS_OK) return fail(rc, false);
  if (parent) {
    // The parent is asked after create, when the child has its class data, and before linking, so
    // a refusal needs no change to the sibling list.
    rc = parent->cls->accept_child(o);
    if (rc != DS_OK) return fail(rc, true);
  }
  Snapshot snap;
  if (tmpl) {
    copy_common(o, tmpl);
    // Taken before the object is linked. Copying "main" into "main.copy" from the live child list
    // would meet the new object among the children and copy it into itself without end.
    snapshot(tmpl, o, &snap);
  }
  o->parent = nullptr;
  link_last(parent, o);
  // The object is already linked at this point, so an error from here reports an incomplete copy
  // and the object itself remains.
  if (tmpl) return copy_children(o, snap);
  return DS_OK;
}

// ---- common attributes ---------------------------------------------------------

int common_get(DialogObject *o, int id, int index, DialogValue *out) {
  switch (id) {
    case CA_CLASS: *out = DialogValue::string(o->cls->name); return DS_OK;
    case CA_ID: *out = DialogValue::string(o->name); return DS_OK;
    case CA_X: *out = DialogValue::integer(o->x); return DS_OK;
    case CA_Y: *out = DialogValue::integer(o->y); return DS_OK;
    case CA_W: *out = DialogValue::integer(o->w); return DS_OK;
    case CA_H: *out = DialogValue::integer(o->h); return DS_OK;
    case CA_VISIBLE: *out = DialogValue::integer(o->visible); return DS_OK;
    case CA_SENSITIVE: *out = DialogValue::integer(o->sensitive); return DS_OK;
    case CA_RULE: *out = DialogValue::integer(o->rule); return DS_OK;
    // Focus is kept once per row, not per object, so at most one object of a dialog reads 1 here.
    case CA_FOCUS: *out = DialogValue::integer(o->row->focus == o); return DS_OK;
    case CA_HELP: *out = text_value(o->help); return DS_OK;
    case CA_UDATA: *out = o->udata ? *o->udata : DialogValue::none(); return DS_OK;
    case CA_FGC: *out = DialogValue::integer(o->fgc); return DS_OK;
    case CA_BGC: *out = DialogValue::integer(o->bgc); return DS_OK;
    case CA_FONT: *out = DialogValue::integer(o->font); return DS_OK;
    case CA_FUNCTION: *out = text_value(o->function); return DS_OK;
    case CA_EVMASK: *out = DialogValue::integer(o->evmask); return DS_OK;
    case CA_FIRST: *out = path_value(o->first_child); return DS_OK;
    case CA_NEXT: *out = path_value(o->next); return DS_OK;
    case CA_FOCUSOBJ: *out = path_value(o->row->focus); return DS_OK;
    case CA_KBIND:
      // Reading goes by position: index 0 gives the number of bindings, and 1 up to that number
      // gives the key code stored there. Writing is different and takes the key code itself as the
      // index.
      if (index == 0) {
        *out = DialogValue::integer(int32_t(o->kbind.size()));
        return DS_OK;
      }
      if (size_t(index) > o->kbind.size()) return DS_VALUE;
      *out = DialogValue::integer(o->kbind[size_t(index) - 1].first);
      return DS_OK;
    default: return DS_FAILURE;
  }
}

// A negative position centres the object in its parent or on the screen.
int32_t centred(const DialogObject *o, int32_t v, bool horizontal) {
  // Any negative value means centre, whatever its size: an object 20 wide on an 80 column screen
  // lands at (80 - 20) / 2 = 30. The size at this moment is used, so set the width and height
  // before centring; a later resize does not move the object.
  if (v >= 0) return v;
  int64_t outer = o->parent ? (horizontal ? o->parent->w : o->parent->h)
                            : (horizontal ? dm_screen_cols() : dm_screen_lines());
  int64_t c = (outer - (horizontal ? o->w : o->h)) / 2;
  return int32_t(c < INT_MIN ? INT_MIN : c > INT_MAX ? INT_MAX : c);
}

// A move uncovers cells the object used to cover, so the parent and everything in it are redrawn,
// not just the object.
void mark_moved(DialogObject *o) {
  if (o->parent) dm_mark(o->parent, RD_ALL);
  else o->redraw |= RD_ALL;
}

// A grown object paints over its old cells and needs only its own redraw. One that shrinks from 10
// columns to 6 leaves 4 that the parent must repaint.
void mark_resized(DialogObject *o, bool grew) {
  if (grew || !o->parent) o->redraw |= RD_ALL;
  else dm_mark(o->parent, RD_ALL);
}

// One capital letter, then up to 14 lower-case letters, digits or underscores: "Do_it2" passes,
// "DoIt" does not.
bool function_name_ok(std::string_view f) {
  if (f.size() > 15 || f.empty()) return false;
  if (f[0] < 'A' || f[0] > 'Z') return false;
  for (size_t i = 1; i < f.size(); ++i) {
    char c = f[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

// Names must differ, ignoring case, among the children of one parent or among the top-level
// dialogs, since dm_find takes the first match.
int rename(DialogObject *o, const std::string &name) {
  if (!dm_name_ok(name)) return DS_PATH;
  if (o->parent) {
    for (DialogObject *c = o->parent->first_child; c; c = c->next)
      if (str_casecmp(c->name, name)) return DS_DUPLICATE;
  } else {
    for (const DialogRow &r : dialog_table)
      if (r.top && str_casecmp(r.top->name, name)) return DS_DUPLICATE;
  }
  o->name = name;
  return DS_OK;
}

// Reads v.i or v.s without looking at the type, so the value must have passed type_fits first, as
// access_attr sees to.
int common_set(DialogObject *o, int id, int index, const DialogValue &v) {
  switch (id) {
    case CA_ID: return rename(o, v.s);
    case CA_X:
    case CA_Y: {
      int32_t n = centred(o, v.i, id == CA_X);
      int32_t &field = id == CA_X ? o->x : o->y;
      if (n != field) {
        field = n;
        mark_moved(o);
      }
      return DS_OK;
    }
    case CA_W:
    case CA_H: {
      int32_t &field = id == CA_W ? o->w : o->h;
      if (v.i != field) {
        // Has to be worked out before the field takes the new value.
        bool grew = v.i > field;
        field = v.i;
        mark_resized(o, grew);
      }
      return DS_OK;
    }
    case CA_VISIBLE:
      if (v.i != o->visible) {
        // Only a step from non-zero to zero hides the object. What lay under it must then come
        // back: a dialog gives up its window, a child has its parent redrawn.
        bool hidden = o->visible && !v.i;
        o->visible = v.i;
        o->redraw |= RD_ALL;
        if (hidden) {
          if (!o->parent) dm_window_remove(o->row);
          else dm_mark(o->parent, RD_ALL);
        }
      }
      return DS_OK;
    case CA_SENSITIVE: o->sensitive = v.i; return DS_OK;
    case CA_RULE: o->rule = v.i; return DS_OK;
    case CA_FOCUS: {
      DialogObject *top = dm_top(o);
      // Saved now because the object may be freed during the focus change, after which its record
      // must not be read.
      uint64_t serial = o->serial;
      DialogObject *f = dm_focus_move(top, o, 2);
      if (!f) return DS_FOCUS;
      // The call-backs of the focus change may have deleted the object.
      return dm_alive(nullptr, serial) ? DS_OK : DS_PATH;
    }
    case CA_HELP: o->help = v.s; return DS_OK;
    case CA_UDATA:
      if (v.type == DV_NONE) o->udata.reset();
      else o->udata = std::make_unique<DialogValue>(v);
      return DS_OK;
    case CA_FGC:
    case CA_BGC: {
      int32_t &field = id == CA_FGC ? o->fgc : o->bgc;
      if (v.i != field) {
        field = v.i;
        // Children are marked too, unlike for a font change, which redraws just the object's own
        // text.
        dm_mark(o, RD_ALL);
      }
      return DS_OK;
    }
    case CA_FONT:
      if (v.i != o->font) {
        o->font = v.i;
        o->redraw |= RD_TEXT;
      }
      return DS_OK;
    case CA_FUNCTION:
      if (v.null || v.s.empty()) {
        o->function.clear();
        return DS_OK;
      }
      if (!function_name_ok(v.s)) return DS_VALUE;
      o->function = v.s;
      return DS_OK;
    case CA_EVMASK: o->evmask = v.i; return DS_OK;
    case CA_KBCODE:
      // A class without a key operation ignores the key and still reports success; otherwise a key
      // the class does not take gives DS_VALUE.
      if (!o->cls->key) return DS_OK;
      return o->cls->key(o, v.i) == KEY_NOT_TAKEN ? DS_VALUE : DS_OK;
    case CA_KBIND: {
      // Writing any value to index 0 drops all bindings. Any other index is a key code: a value of
      // 0 removes its binding, and a code not yet bound is appended.
      if (index == 0) {
        o->kbind.clear();
        return DS_OK;
      }
      auto it = o->kbind.begin();
      while (it != o->kbind.end() && it->first != index) ++it;
      if (v.i == 0) {
        if (it != o->kbind.end()) o->kbind.erase(it);
      } else if (it == o->kbind.end()) {
        o->kbind.emplace_back(index, v.i);
      }
      return DS_OK;
    }
    default: return DS_FAILURE;
  }
}

// Reads or writes an attribute of a known object (or of the toolkit itself
// when o is null, reading only).
int access_attr(DialogObject *o, std::string_view attr, DialogValue *out, const DialogValue *in) {
  // Checks run from cheap to specific: syntax, name, access, index, then value type. A write to a
  // read-only attribute gets the same DS_ATTR as an unknown name, and "x[0]" passes as plain "x".
  std::string_view name;
  int index;
  int rc = parse_attr(attr, &name, &index);
  if (rc != DS_OK) return rc;
  bool common;
  const DialogAttr *a = find_attr(o, name, &common);
  if (!a) return DS_ATTR;
  if (!(a->access & (in ? AC_WRITE : AC_READ))) return DS_ATTR;
  if (index != 0 && !(a->access & AC_INDEX)) return DS_ATTR;
  if (!o) {
    // The toolkit itself: the rows in use, one after the other.
    if (a->id != CA_FIRST && a->id != CA_NEXT) return DS_ATTR;
    // "first" rewinds and both then take the next used row. With dialogs in rows 0 and 2, ".first"
    // gives row 0, ".next" row 2, and another ".next" a null string. The position is shared by all
    // callers, so two walks at once disturb each other. Both attributes are read-only, so a write
    // has already been turned away and out is valid here.
    if (a->id == CA_FIRST) toolkit_cursor = 0;
    *out = DialogValue::null_string();
    while (toolkit_cursor < DM_ROWS) {
      const DialogRow &r = dialog_table[toolkit_cursor++];
      if (r.top) {
        *out = DialogValue::string(r.top->name);
        break;
      }
    }
    return DS_OK;
  }
  if (in && !type_fits(a->type, *in)) return DS_TYPE;
  // There is no null check on these operations: a class that lists attributes must supply the get
  // and set that their access bits promise.
  if (!common) return in ? o->cls->set(o, a->id, index, *in) : o->cls->get(o, a->id, index, out);
  if (!in) return common_get(o, a->id, index, out);
  uint64_t serial = o->serial;
  rc = common_set(o, a->id, index, *in);
  if (rc != DS_OK) return rc;
  // Only a focus change calls the program back, which may delete the object.
  if (a->id == CA_FOCUS && !dm_alive(nullptr, serial)) return DS_OK;
  // After a common attribute is stored, the class's set sees it too and can react to it, and its
  // error becomes the result. Common and class ids thus arrive at the same function, so a class
  // must be able to tell its own from 0 to 21.
  return o->cls->set ? o->cls->set(o, a->id, index, *in) : DS_OK;
}

// Turns allocation failures, including strings or vectors asked to grow past their limit, into
// DS_MEMORY so that they do not reach the caller as exceptions. Other exceptions pass through.
template <class F>
int guard_memory(F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return DS_MEMORY;
  } catch (const std::length_error &) {
    return DS_MEMORY;
  }
}

// Finds an object by serial anywhere below o.
bool holds(const DialogObject *o, uint64_t serial) {
  if (o->serial == serial) return true;
  for (const DialogObject *c = o->first_child; c; c = c->next)
    if (holds(c, serial)) return true;
  return false;
}

}  // namespace

// The AT_END row stops every scan of the table and must stay last. Rows are also recognised by
// their address in dm_attr_read. Since dm_attr_walk compares access bits for equality, "kbind"
// with its index bit is skipped by a walk over plain read-write attributes.
const DialogAttr dm_common_attrs[] = {
    {AT_STRING, "class", CA_CLASS, AC_READ},
    {AT_STRING, "id", CA_ID, AC_READ | AC_WRITE},
    {AT_INT, "x", CA_X, AC_READ | AC_WRITE},
    {AT_INT, "y", CA_Y, AC_READ | AC_WRITE},
    {AT_INT, "w", CA_W, AC_READ | AC_WRITE},
    {AT_INT, "h", CA_H, AC_READ | AC_WRITE},
    {AT_BOOL, "visible", CA_VISIBLE, AC_READ | AC_WRITE},
    {AT_BOOL, "sensitive", CA_SENSITIVE, AC_READ | AC_WRITE},
    {AT_INT, "rule", CA_RULE, AC_READ | AC_WRITE},
    {AT_BOOL, "focus", CA_FOCUS, AC_READ | AC_WRITE},
    {AT_STRING, "help", CA_HELP, AC_READ | AC_WRITE},
    {AT_NONE, "udata", CA_UDATA, AC_READ | AC_WRITE},
    {AT_INT, "fgc", CA_FGC, AC_READ | AC_WRITE},
    {AT_INT, "bgc", CA_BGC, AC_READ | AC_WRITE},
    {AT_INT, "font", CA_FONT, AC_READ | AC_WRITE},
    {AT_STRING, "function", CA_FUNCTION, AC_READ | AC_WRITE},
    {AT_INT, "evmask", CA_EVMASK, AC_READ | AC_WRITE},
    {AT_STRING, "first", CA_FIRST, AC_READ},
    {AT_STRING, "next", CA_NEXT, AC_READ},
    {AT_INT, "kbcode", CA_KBCODE, AC_WRITE},
    {AT_STRING, "focusobj", CA_FOCUSOBJ, AC_READ},
    {AT_INT, "kbind", CA_KBIND, AC_READ | AC_WRITE | AC_INDEX},
    {AT_END, nullptr, 0, 0},
};

// Returns true for equal strings, the opposite sense of the C library's compare functions.
bool str_casecmp(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower((unsigned char)a[i]) != lower((unsigned char)b[i])) return false;
  return true;
}

// The full length of the stored name must match, so "w" does not find an attribute called "width".
bool strn_casecmp(const char *stored, std::string_view name, size_t n) {
  if (n > name.size() || std::strlen(stored) != n) return false;
  return str_casecmp(std::string_view(stored, n), name.substr(0, n));
}

bool dm_name_ok(std::string_view name) {
  if (name.empty()) return false;
  // The limit of 128 keeps out letters that a locale may add, and the cast is needed because
  // isalnum is undefined for negative char values. Dots are refused, so a name can never be
  // mistaken for a path.
  for (char c : name)
    if (!(std::isalnum((unsigned char)c) && (unsigned char)c < 128) && c != '_') return false;
  return true;
}

// Takes the larger of the left and top edges and the smaller of the right and bottom ones, with
// 64-bit sums so that x + w cannot overflow. {0,0,10,5} and {8,3,6,6} give {8,3,2,2}. Rectangles
// that merely touch count as empty, and b is then still overwritten, with zero width and height.
bool rect_intersect(const Rect &a, Rect *b) {
  int64_t x0 = std::max<int64_t>(a.x, b->x), y0 = std::max<int64_t>(a.y, b->y);
  int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.w, int64_t(b->x) + b->w);
  int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.h, int64_t(b->y) + b->h);
  if (x1 <= x0 || y1 <= y0) {
    *b = Rect{int(x0), int(y0), 0, 0};
    return false;
  }
  *b = Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
  return true;
}

// On failure out is left untouched. The keyword must not be null, since it is turned into a
// string_view.
int dm_class_find(const char *keyword, const DialogClass **out) {
  for (const ClassEntry &e : dm_classes)
    if (e.cls && str_casecmp(e.keyword, keyword)) {
      *out = e.cls;
      return DS_OK;
    }
  return DS_VALUE;
}

DialogObject *dm_child(DialogObject *parent, std::string_view name) {
  for (DialogObject *c = parent->first_child; c; c = c->next)
    if (strn_casecmp(c->name.c_str(), name, name.size())) return c;
  return nullptr;
}

// Resolves one name per round, the first among the rows and each later one among the children of
// the object found so far. An empty part, as in "main..ok" or "main.", fails the name check and
// finds nothing.
DialogObject *dm_find(std::string_view path) {
  DialogObject *o = nullptr;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string_view name = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!dm_name_ok(name)) return nullptr;
    if (!o) {
      for (DialogRow &r : dialog_table)
        if (r.top && strn_casecmp(r.top->name.c_str(), name, name.size())) {
          o = r.top;
          break;
        }
    } else {
      o = dm_child(o, name);
    }
    if (!o || dot == std::string_view::npos) return o;
    start = dot + 1;
  }
}

// Measures first, then fills from the right. For "main", "box" and "ok" the lengths plus one add
// up to 12, so 11 dots are laid out; "ok" goes in at 9, "box" at 5 and "main" at 0, and the dots
// left over are the separators.
std::string dm_path(const DialogObject *o) {
  size_t n = 0;
  for (const DialogObject *p = o; p; p = p->parent) n += p->name.size() + 1;
  std::string s(n ? n - 1 : 0, '.');
  size_t end = s.size();
  for (const DialogObject *p = o; p; p = p->parent) {
    end -= p->name.size();
    s.replace(end, p->name.size(), p->name);
    if (end) --end;
  }
  return s;
}

DialogObject *dm_top(DialogObject *o) {
  while (o->parent) o = o->parent;
  return o;
}

void dm_mark(DialogObject *o, uint32_t flags) {
  o->redraw |= flags;
  for (DialogObject *c = o->first_child; c; c = c->next) dm_mark(c, flags);
}

// With a row, only the top object of that row is compared; with a null row, every tree is searched
// for the serial. Taking a number and not a pointer means a caller can ask about an object that
// may already be freed.
bool dm_alive(const DialogRow *row, uint64_t serial) {
  if (row) return row->top && row->top->serial == serial;
  for (const DialogRow &r : dialog_table)
    if (r.top && holds(r.top, serial)) return true;
  return false;
}

int dm_screen_cols() { return dlg_screen ? dlg_screen->cols() : 80; }
int dm_screen_lines() { return dlg_screen ? dlg_screen->lines() : 24; }

int dm_new(const char *path, const char *cls) {
  return guard_memory([&] { return new_object(path, cls); });
}

// The name is neither checked nor compared with its siblings, so the caller must pick a valid,
// unused one. Visibility and colours start as in new_object, and the object is linked only once
// its create has succeeded.
DialogObject *dm_make_child(DialogObject *parent, const char *name, const DialogClass *cls) {
  try {
    DialogObject *o = alloc_object();
    if (!o) return nullptr;
    o->name = name;
    o->cls = cls;
    o->row = parent->row;
    o->parent = parent;
    o->visible = 1;
    o->fgc = (parent->fgc >> 16) & 0xFF;
    o->bgc = (parent->bgc >> 16) & 0xFF;
    o->redraw = RD_ALL;
    if (cls->create && cls->create(o, nullptr) != DS_OK) {
      free_object(o);
      return nullptr;
    }
    o->parent = nullptr;
    link_last(parent, o);
    return o;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// The screen is dealt with first, while the row and parent links still hold: a dialog loses its
// window, and a visible child has its parent marked for redraw. Unlinking must precede free_tree,
// which does not touch the sibling list of the object it is given.
void dm_delete_object(DialogObject *o) {
  if (!o->parent) {
    dm_window_remove(o->row);
  } else {
    if (o->visible) dm_mark(o->parent, RD_ALL);
    unlink(o);
  }
  free_tree(o);
}

int dm_delete(const char *path) {
  DialogObject *o = path ? dm_find(path) : nullptr;
  if (!o) return DS_PATH;
  dm_delete_object(o);
  return DS_OK;
}

// All windows go at once before any tree is freed, because free_tree clears the rows that point to
// them. Serials are not restarted, so old ones stay dead.
void dm_delete_all() {
  dm_windows_close_all();
  for (DialogRow &r : dialog_table)
    if (r.top) free_tree(r.top);
}

// A null object stands for the toolkit and can read only "first" and "next".
int dm_get_attr(DialogObject *o, std::string_view name, DialogValue *out) {
  return guard_memory([&] { return access_attr(o, name, out, nullptr); });
}

int dm_set_attr(DialogObject *o, std::string_view name, const DialogValue &value) {
  return guard_memory([&] { return access_attr(o, name, nullptr, &value); });
}

int dm_get(const char *spec, DialogValue *out) {
  std::string_view object, attr;
  if (!spec || !split_spec(spec, &object, &attr)) return DS_PATH;
  // An empty object part addresses the toolkit, as in ".first". dm_set has no such case, so there
  // the empty path finds nothing and gives DS_PATH.
  if (object.empty() && spec[0] == '.') return dm_get_attr(nullptr, attr, out);
  DialogObject *o = dm_find(object);
  if (!o) return DS_PATH;
  return dm_get_attr(o, attr, out);
}

int dm_set(const char *spec, const DialogValue &value) {
  std::string_view object, attr;
  if (!spec || !split_spec(spec, &object, &attr)) return DS_PATH;
  DialogObject *o = dm_find(object);
  if (!o) return DS_PATH;
  return dm_set_attr(o, attr, value);
}

// Compares addresses, not ids, so the argument must be a row of one of the tables and not a copy
// of one. Access bits are not checked here: the write-only "kbcode" ends in DS_FAILURE, which
// makes dm_attr_walk skip it, and "kbind" reads as its count because the index is 0.
int dm_attr_read(DialogObject *o, const DialogAttr &a, DialogValue *out) {
  bool common = false;
  for (const DialogAttr *t = dm_common_attrs; t->type != AT_END; ++t)
    if (t == &a) common = true;
  return common ? common_get(o, a.id, 0, out) : o->cls->get(o, a.id, 0, out);
}

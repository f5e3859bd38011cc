// The focus, call-backs and the event loop of DLG DO: keys are read, bound
// to rules, handed to the focused control or used to move the focus, and
// the loop ends with an event number and the path of the object concerned.
//
// A call-back runs program code, which may delete any object, even the
// dialog that DO runs.  The loop keeps no object across a call-back: it
// finds its dialog again by the top object's serial and its focus in the
// dialog's row (deleting the focus clears the row's word).
#include <cstdio>

#include "crt/keys.h"
#include "crt/tables.h"
#include "dlg/dlgenv.h"
#include "dlg/dlgscreen.h"
#include "dlg/help.h"
#include "dlg/object.h"

bool dm_insert = false;

namespace {

int callback_depth = 0;  // call-backs running

struct Depth {
  int &d;
  explicit Depth(int &depth) : d(depth) { ++d; }
  ~Depth() { --d; }
};

DialogObject *find_next(DialogObject *o) {
  for (; o; o = o->next) {
    if (dm_focusable(o) && dm_shown(o)) return o;
    if (DialogObject *f = find_next(o->first_child)) return f;
  }
  return nullptr;
}

DialogObject *find_prev(DialogObject *o) {
  for (; o; o = o->prev) {
    if (dm_focusable(o) && dm_shown(o)) return o;
    if (DialogObject *f = find_prev(o->last_child)) return f;
  }
  return nullptr;
}

// The object a focus move in `direction` from o reaches, wrapping around
// the dialog; nullptr when nothing in it can take the focus.
DialogObject *focus_target(DialogObject *top, DialogObject *o, int direction) {
  int d = direction;
  for (DialogObject *p = o; p;) {
    DialogObject *f = d == 1 ? find_prev(p->prev) : d == 0 ? find_next(p->next) : find_next(p);
    if (f) return f;
    p = p->parent;
    if (!p || p == top) break;
    if (d == 2) d = 0;  // onward from the parent: what follows it
  }
  return direction == 1 ? find_prev(top) : find_next(top);
}

bool is_button(const DialogObject *o) {
  return o->cls == &dlg_class_pushbutton || o->cls == &dlg_class_checkbox || o->cls == &dlg_class_radiobutton;
}

DialogObject *hotkey_walk(DialogObject *o, int key) {
  for (; o; o = o->next) {
    if (dm_shown(o) && o->cls->hotkey && o->cls->hotkey(o, key)) return o;
    if (DialogObject *f = hotkey_walk(o->first_child, key)) return f;
  }
  return nullptr;
}

// The object a hotkey leads to: the first shown object whose label has
// it, or, when that cannot take the focus (a label), the next one that can.
DialogObject *hotkey_find(DialogObject *top, int key) {
  DialogObject *t = hotkey_walk(top, key);
  if (t && !dm_focusable(t)) t = focus_target(top, t, 0);
  return t;
}

int next_key() {
  int k = dlg_env.get_key ? dlg_env.get_key() : -1;
  if (k >= 0 && k < 256) k = int(crt_tables.in0[k] & 0xFF);
  return k;
}

// One input event; *hot is set for a key typed after the hotkey prefix.
int get_event(DialogRow *row, bool *hot) {
  *hot = false;
  bool prefix = false;
  for (;;) {
    int k = next_key();
    if (k < 0) return -1;
    if (k == 27) {
      int e = next_key();
      if (e < 0) return -1;
      if (e == 9) return key::A1;
      if (e == key::LEFT) return 1;
      if (e == key::RIGHT) return 5;
      if (e == 24) {
        dm_dump(row->top);
        std::fflush(stderr);
      } else {
        dlg_beep();
      }
      continue;
    }
    if (row->alt && k == row->alt) {
      prefix = !prefix;
      continue;
    }
    if (k == 12 || k == 127 || k == key::REFRESH) {
      if (dlg_env.screen_refresh) dlg_env.screen_refresh();
      dm_set_cursor_state(2);
      continue;
    }
    if (k == 0 || k == key::BREAK || k == key::F(13)) {
      dlg_beep();
      continue;
    }
    if (k == key::BACKSPACE) k = 8;
    else if (k == 14) k = key::F(9);
    else if (k == key::IC) {
      dm_insert = !dm_insert;
      k = dm_insert ? key::IC : key::EIC;
    } else if (k == key::EIC) {
      dm_insert = false;
    }
    *hot = prefix;
    return k;
  }
}

int key_binding(DialogObject *o, int key, int *rule) {
  for (DialogObject *p = o; p; p = p->parent)
    for (const auto &b : p->kbind)
      if (b.first == key) {
        *rule = b.second;
        return KEY_ACTIVATED;
      }
  for (DialogObject *p = o; p; p = p->parent)
    if (p->cls->key) {
      int r = p->cls->key(p, key);
      if (r != KEY_NOT_TAKEN) {
        *rule = p->rule;
        return r;
      }
    }
  const DialogRow *row = o->row;
  if (key == 13 && row->cr) {
    *rule = row->cr;
    return KEY_ACTIVATED;
  }
  if (key >= key::F(1) && key <= key::F(9) && row->f[key - key::F(1)]) {
    *rule = row->f[key - key::F(1)];
    return KEY_ACTIVATED;
  }
  return KEY_NOT_TAKEN;
}

// One run of the loop over a dialog.
class Loop {
 public:
  Loop(DialogObject *top) : top_(top), row_(top->row), serial_(top->serial) {}

  int run(DialogObject *start, int *event, std::string *object) {
    if (!top_->visible) {
      top_->visible = 1;
      top_->redraw |= RD_ALL;
    }
    if (start == top_) {
      if (!row_->focus || !dm_shown(row_->focus)) dm_focus_move(top_, top_, 0);
    } else {
      dm_focus_move(top_, start, 2);
    }
    if (!alive()) return finish(DM_NO_CALLBACK, std::string(), event, object);
    if (!row_->focus) return DS_FOCUS;
    Step step = RESTART;
    for (;;) {
      if (!alive()) return finish(DM_NO_CALLBACK, std::string(), event, object);
      if (!row_->focus) {
        // The focus was deleted by a call-back: move it from the dialog.
        dm_focus_move(top_, top_, 0);
        if (!alive()) return finish(DM_NO_CALLBACK, std::string(), event, object);
        if (!row_->focus) return DS_FOCUS;
        step = RESTART;
      }
      if (step == RESTART) {
        dm_insert = false;
        int rule;
        key_binding(row_->focus, key::EIC, &rule);
      }
      int rc = show();
      if (rc != DS_OK) return rc;
      bool hot;
      int k = get_event(row_, &hot);
      if (k < 0) return finish(DM_NO_CALLBACK, dm_path(row_->focus), event, object);
      if (hot) {
        DialogObject *t = hotkey_find(top_, k);
        if (!t) {
          dlg_beep();
          step = DRAW;
          continue;
        }
        step = to_hotkey(t);
      } else {
        int rule = 0;
        int r = key_binding(row_->focus, k, &rule);
        if (r == KEY_ACTIVATED || r == KEY_CHANGED) step = activated(r, rule);
        else if (r == KEY_TAKEN) step = DRAW;
        else step = not_taken(k);
      }
      if (step == END) return finish(end_event_, end_path_, event, object);
    }
  }

 private:
  enum Step { RESTART, DRAW, END };

  bool alive() const { return dm_alive(row_, serial_); }

  int finish(int ev, std::string path, int *event, std::string *object) {
    if (event) *event = ev;
    if (object) *object = std::move(path);
    return DS_OK;
  }

  Step end(int ev, std::string path) {
    end_event_ = ev;
    end_path_ = std::move(path);
    return END;
  }

  // The path of the focus, or of the dialog when a call-back removed both.
  std::string focus_path() const {
    if (!alive()) return std::string();
    return row_->focus ? dm_path(row_->focus) : dm_path(top_);
  }

  int show() {
    int rc = dm_draw_object(top_);
    if (rc != DS_OK) return rc;
    if (dlg_screen && row_->window) {
      row_->window->move(row_->cursor_y, row_->cursor_x);
      row_->window->stage();
      if (dlg_env.cursor) dlg_env.cursor(0);
      dlg_screen->update();
    }
    dm_set_cursor_state(row_->cursor_mode);
    return DS_OK;
  }

  Step activated(int result, int rule) {
    DialogObject *focus = row_->focus;
    std::string path = dm_path(focus);
    int r = rule;
    int cb;
    if (r == -1) {
      cb = dm_callback(focus, EV_HELP);
      if (!alive()) return end(DM_NO_CALLBACK, std::string());
      if (cb == DM_NO_CALLBACK) {
        if (row_->focus && help_for(row_->focus) != DS_OK) dlg_beep();
        if (!alive()) return end(DM_NO_CALLBACK, std::string());
        return DRAW;
      }
      r = cb;
    } else {
      cb = dm_callback(focus, EV_ACTIVATE);
      if (!alive()) return end(DM_NO_CALLBACK, std::string());
      if (cb != DM_NO_CALLBACK) r = cb;
    }
    if (row_->focus) path = dm_path(row_->focus);
    if (r != 0) return end(r, path);
    if (cb == DM_NO_CALLBACK && result == KEY_ACTIVATED) return end(0, path);
    return DRAW;
  }

  Step not_taken(int k) {
    DialogObject *focus = row_->focus;
    int dir = -1;
    if (k == 13 || k == 9 || k == key::DOWN) dir = 0;
    else if (k == key::UP || k == key::A1) dir = 1;
    if (dir >= 0) {
      uint64_t left_serial = focus->serial;
      int32_t left_rule = focus->rule;
      int left_on = focus->cls->on_action;
      std::string left_path = dm_path(focus);
      dm_focus_move(top_, focus, dir);
      if (!alive()) return end(DM_NO_CALLBACK, std::string());
      if (row_->focus && row_->focus->serial == left_serial) return DRAW;
      if (left_rule != 0 && !left_on) return end(left_rule, left_path);
      return RESTART;
    }
    if (!row_->alt || !is_button(focus)) {
      dlg_beep();
      return DRAW;
    }
    DialogObject *t = hotkey_find(top_, k);
    bool from_push = focus->cls == &dlg_class_pushbutton;
    if (!t || (t->cls == &dlg_class_pushbutton) != from_push) {
      dlg_beep();
      return DRAW;
    }
    return to_hotkey(t);
  }

  Step to_hotkey(DialogObject *t) {
    DialogObject *focus = row_->focus;
    uint64_t left_serial = focus->serial, target_serial = t->serial;
    int32_t left_rule = focus->rule;
    int left_on = focus->cls->on_action;
    std::string left_path = dm_path(focus);
    dm_set_focus(t);
    if (!alive()) return end(DM_NO_CALLBACK, std::string());
    bool changed = !row_->focus || row_->focus->serial != left_serial;
    if (changed && left_rule != 0 && !left_on) return end(left_rule, left_path);
    DialogObject *now = row_->focus;
    if (now && now->serial == target_serial && is_button(now)) {
      int r = now->cls->key(now, 32);
      if (r != KEY_NOT_TAKEN) return activated(r, now->rule);
    }
    return RESTART;
  }

  DialogObject *top_;
  DialogRow *row_;
  uint64_t serial_;
  int end_event_ = 0;
  std::string end_path_;
};

}  // namespace

bool dm_shown(const DialogObject *o) {
  for (; o && o->parent; o = o->parent)
    if (!o->visible) return false;
  return true;
}

bool dm_focusable(const DialogObject *o) {
  if (!o->cls->key) return false;
  for (; o && o->parent; o = o->parent)
    if (!o->sensitive) return false;
  return true;
}

int dm_callback(DialogObject *o, int event) {
  if (o->function.empty() || !(o->evmask & event) || !dlg_env.callback) return DM_NO_CALLBACK;
  // The call-back may delete the object: keep copies of what it needs.
  std::string function = o->function, path = dm_path(o);
  Depth d(callback_depth);
  return dlg_env.callback(function.c_str(), path.c_str(), event);
}

void dm_set_focus(DialogObject *o) {
  DialogRow *row = o->row;
  if (row->focus == o) return;
  uint64_t serial = o->serial;
  if (DialogObject *old = row->focus) {
    old->redraw |= RD_FOCUS;
    dm_callback(old, EV_FOCUS_OUT);
    if (!dm_alive(nullptr, serial)) return;
  }
  o->redraw |= RD_FOCUS;
  row->focus = o;
  row->cursor_mode = 2;
  dm_insert = false;
  dm_callback(o, EV_FOCUS_IN);
}

DialogObject *dm_focus_move(DialogObject *top, DialogObject *o, int direction) {
  DialogObject *f = focus_target(top, o, direction);
  if (f) dm_set_focus(f);
  return f;
}


bool dm_in_callback() { return callback_depth > 0; }

int dm_do(const char *path, int *event, std::string *object) {
  if (callback_depth > 0) return DS_FAILURE;
  DialogObject *o = path ? dm_find(path) : nullptr;
  if (!o) return DS_PATH;
  try {
    Loop loop(dm_top(o));
    return loop.run(o, event, object);
  } catch (const std::bad_alloc &) {
    return DS_MEMORY;
  }
}

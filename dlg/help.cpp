// On-line help: the help file's topic index (one for the process), the
// HelpText class that shows a topic with its links, and the help dialog
// that the program defines (a dialog Help with a HelpText Text and push
// buttons) driven through its topics.
//
// Help file: lines beginning with ";" are comments; "<tag>" at the start of
// a line starts a topic (the tag "end" ends the index); "[<<]<tag>" and
// "[>>]<tag>" right after it name the previous and next topics; the other
// lines are the topic's text, in which "[->text]<tag>" is a link.  Lines
// are read whole, whatever their length.
#include "dlg/help.h"

#include <algorithm>

#include "crt/keys.h"
#include "dlg/dlgenv.h"
#include "dlg/textfile.h"
#include "dlg/textview.h"

namespace {

inline int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Code bytes of a link in the shown text.
constexpr unsigned char LINK = 132, LINK_SELECTED = 129, LINK_END = 128;

struct Topic {
  std::string tag, next, prev;
  int64_t pos = 0;  // the file offset of the topic's first text line
};

struct Link {
  std::string target;
  int32_t line = 0;    // line of the view
  int32_t column = 0;  // display column of the link text
  int32_t width = 0;   // display width of the link text
  int32_t start = 0;   // byte offset of the start code within the line
};

struct HelpState {
  std::string file;
  std::vector<Topic> topics;
  int current = -1;
  std::vector<Link> links;
  int selected = -1;
  uint64_t view = 0;  // serial of the HelpText that shows the topic
};

HelpState help;

bool starts(const std::string &s, const char *p) { return s.compare(0, std::char_traits<char>::length(p), p) == 0; }

// "<tag>" at the start of s: the tag (not empty).
bool tag_at(std::string_view s, std::string *tag) {
  if (s.empty() || s[0] != '<') return false;
  size_t gt = s.find('>', 1);
  if (gt == std::string_view::npos || gt == 1) return false;
  tag->assign(s.substr(1, gt - 1));
  return true;
}

int find_topic(std::string_view tag) {
  for (size_t i = 0; i < help.topics.size(); ++i)
    if (help_tag_equal(help.topics[i].tag, tag)) return int(i);
  return -1;
}

// The text of a topic line with its links turned into codes; the links go
// to `links` with the view line `line`.
std::string link_line(const std::string &s, int32_t line, std::vector<Link> *links) {
  std::string out;
  int32_t col = 0;
  size_t p = 0;
  while (p < s.size()) {
    size_t at = s.find("[->", p);
    if (at == std::string::npos) break;
    size_t close = s.find(']', at + 3);
    std::string target;
    if (close == std::string::npos || !tag_at(std::string_view(s).substr(close + 1), &target)) {
      // Not a link: shown as it is.
      std::string_view plain = std::string_view(s).substr(p, at + 3 - p);
      out.append(plain);
      col += tv_width(plain);
      p = at + 3;
      continue;
    }
    std::string_view before = std::string_view(s).substr(p, at - p);
    out.append(before);
    col += tv_width(before);
    std::string_view text = std::string_view(s).substr(at + 3, close - at - 3);
    Link l;
    l.target = target;
    l.line = line;
    l.column = col;
    l.width = tv_width(text);
    l.start = int32_t(out.size());
    out += char(LINK);
    out.append(text);
    out += char(LINK_END);
    col += l.width;
    links->push_back(std::move(l));
    p = close + 1 + target.size() + 2;
  }
  out.append(s, p, std::string::npos);
  return out;
}

// Sets the start code of a link in the shown text.
void mark_link(TextView &v, int index, unsigned char code) {
  if (index < 0 || size_t(index) >= help.links.size()) return;
  const Link &l = help.links[size_t(index)];
  if (l.line > v.line_count) return;
  size_t at = size_t(v.lines[size_t(l.line)].off + l.start);
  if (at < v.text.size()) v.text[at] = char(code);
  tv_dirty(v, l.line, l.line);
  v.changes |= TC_TEXT;
}

// The link under the cursor becomes the selected one.
void select_under_cursor(DialogObject *o) {
  TextView &v = *tv_of(o);
  if (help.view != o->serial) return;
  int hit = -1;
  for (size_t i = 0; i < help.links.size(); ++i) {
    const Link &l = help.links[i];
    if (l.line == v.cy && v.cx >= l.column && v.cx < l.column + std::max(l.width, 1)) {
      hit = int(i);
      break;
    }
  }
  if (hit == help.selected) return;
  mark_link(v, help.selected, LINK);
  help.selected = hit;
  mark_link(v, hit, LINK_SELECTED);
}

int help_index(const std::string &file) {
  help = HelpState{};
  if (file.empty()) return DS_VALUE;
  TextFile f;
  if (!f.open(file.c_str())) return DS_FILE;
  HelpState h;
  std::string line, tag;
  for (;;) {
    if (!f.line(&line)) break;
    if (starts(line, ";") || !tag_at(line, &tag)) continue;
    if (str_casecmp(tag, "end")) break;
    Topic t;
    t.tag = tag;
    t.pos = f.tell();
    bool had_prev = false;
    for (;;) {
      int64_t back = f.tell();
      if (!f.line(&line)) break;
      if (starts(line, ";")) continue;
      std::string other;
      if (!had_prev && starts(line, "[<<]") && tag_at(std::string_view(line).substr(4), &other)) {
        t.prev = other;
        t.pos = f.tell();
        had_prev = true;
        continue;
      }
      if (starts(line, "[>>]") && tag_at(std::string_view(line).substr(4), &other)) {
        t.next = other;
        t.pos = f.tell();
        break;
      }
      f.seek(back);
      break;
    }
    h.topics.push_back(std::move(t));
  }
  if (f.error()) return DS_FILE;
  if (h.topics.empty()) return DS_VALUE;
  h.file = file;
  help = std::move(h);
  return DS_OK;
}

int help_show(DialogObject *o, const std::string &tag) {
  if (help.topics.empty()) return DS_NO_HELP;
  int t = find_topic(tag);
  if (t < 0) return DS_NO_TAG;
  TextFile f;
  if (!f.open(help.file.c_str())) return DS_FILE;
  f.seek(help.topics[size_t(t)].pos);
  std::vector<Link> links;
  std::string text, line;
  int32_t n = 0;
  while (f.line(&line)) {
    if (starts(line, "<")) break;
    if (starts(line, ";")) continue;
    text += link_line(line, n++, &links);
    text += '\n';
  }
  if (f.error()) return DS_FILE;
  TextView &v = *tv_of(o);
  tv_clear(v);
  tv_append(v, text);
  help.links = std::move(links);
  help.selected = -1;
  help.current = t;
  help.view = o->serial;
  select_under_cursor(o);
  return DS_OK;
}

DialogValue text_or_null(const std::string &s) { return s.empty() ? DialogValue::null_string() : DialogValue::string(s); }

// ---- the HelpText class ------------------------------------------------------------

enum : int {
  A_FILE = 102, A_BORDER = 108, A_TITLE = 109, A_HSB = 110, A_VSB = 111, A_CX = 116, A_CY = 117,
  A_TOPIC = 200, A_FORW, A_BACKW, A_LINK,
};

constexpr int RW = AC_READ | AC_WRITE;

const DialogAttr helptext_attrs[] = {
    {AT_STRING, "file", A_FILE, RW},   {AT_INT, "border", A_BORDER, RW},  {AT_STRING, "title", A_TITLE, RW},
    {AT_BOOL, "hsb", A_HSB, RW},       {AT_BOOL, "vsb", A_VSB, RW},       {AT_STRING, "topic", A_TOPIC, RW},
    {AT_STRING, "forw", A_FORW, AC_READ}, {AT_STRING, "backw", A_BACKW, AC_READ}, {AT_STRING, "link", A_LINK, AC_READ},
    {AT_INT, "cx", A_CX, RW},          {AT_INT, "cy", A_CY, RW},          {AT_END, nullptr, 0, 0},
};

int help_create(DialogObject *o, const DialogObject *tmpl) {
  auto v = std::make_unique<TextView>();
  if (tmpl) {
    const TextView &t = *tv_of(tmpl);
    v->multiline = t.multiline;
    v->border = t.border;
    v->title = t.title;
    v->vsb = t.vsb;
    v->hsb = t.hsb;
  } else {
    o->w = 40;
    o->h = 10;
    o->sensitive = 1;
    v->multiline = v->border = v->vsb = v->hsb = 1;
  }
  v->help = true;
  o->data = std::move(v);
  return DS_OK;
}

// Deleting any HelpText forgets the index, the topic and its links.
void help_destroy(DialogObject *o) {
  help = HelpState{};
  o->data.reset();
}

void help_draw(DialogObject *o, const DrawArea &a) {
  tv_layout(o);
  tv_draw(o, a);
}

int help_get(DialogObject *o, int id, int, DialogValue *out) {
  TextView &v = *tv_of(o);
  const Topic *t = help.current >= 0 ? &help.topics[size_t(help.current)] : nullptr;
  switch (id) {
    case A_FILE: *out = text_or_null(help.file); return DS_OK;
    case A_TOPIC: *out = text_or_null(t ? t->tag : std::string()); return DS_OK;
    case A_FORW: *out = text_or_null(t ? t->next : std::string()); return DS_OK;
    case A_BACKW: *out = text_or_null(t ? t->prev : std::string()); return DS_OK;
    case A_LINK:
      *out = help.selected >= 0 && help.view == o->serial ? DialogValue::string(help.links[size_t(help.selected)].target)
                                                          : DialogValue::null_string();
      return DS_OK;
    case A_BORDER: *out = DialogValue::integer(v.border); return DS_OK;
    case A_TITLE: *out = text_or_null(v.title); return DS_OK;
    case A_HSB: *out = DialogValue::integer(v.hsb); return DS_OK;
    case A_VSB: *out = DialogValue::integer(v.vsb); return DS_OK;
    case A_CX: *out = DialogValue::integer(v.cx); return DS_OK;
    case A_CY: *out = DialogValue::integer(v.cy); return DS_OK;
    default: return DS_FAILURE;
  }
}

int help_set(DialogObject *o, int id, int, const DialogValue &val) {
  TextView &v = *tv_of(o);
  int32_t n = val.type == DV_INT ? val.i : 0;
  if (id < 100) {
    if (id == CA_W || id == CA_H) v.changes |= TC_VIEW;
    return DS_OK;
  }
  tv_layout(o);
  switch (id) {
    case A_FILE: {
      if (val.null || val.s.empty()) return DS_VALUE;
      int rc = help_index(val.s);
      o->redraw |= RD_STATE | RD_FRAME;
      return rc;
    }
    case A_TOPIC: {
      int rc = help_show(o, val.s);
      o->redraw |= RD_STATE | RD_FRAME;
      return rc;
    }
    case A_BORDER:
      if (n < 0 || n > 4) return DS_VALUE;
      if (n != v.border) {
        v.border = n;
        o->redraw |= RD_ALL;
        v.changes |= TC_VIEW;
      }
      return DS_OK;
    case A_TITLE:
      v.title = val.s;
      o->redraw |= RD_ALL;
      return DS_OK;
    case A_HSB:
    case A_VSB: {
      int32_t &field = id == A_HSB ? v.hsb : v.vsb;
      if (n != field) {
        field = n;
        o->redraw |= RD_ALL;
        v.changes |= TC_VIEW;
      }
      return DS_OK;
    }
    case A_CX:
    case A_CY: {
      int rc = id == A_CX ? tv_set_cursor(v, v.cy, n) : tv_set_cursor(v, n, 0);
      if (rc != DS_OK) return rc;
      select_under_cursor(o);
      o->redraw |= RD_STATE | (id == A_CX ? RD_VIEW4 : RD_VIEW8);
      return DS_OK;
    }
    default: return DS_FAILURE;
  }
}

// The next (or previous) link from the cursor, by line and then column.
int link_from_cursor(const TextView &v, bool forward) {
  int best = -1;
  for (size_t i = 0; i < help.links.size(); ++i) {
    const Link &l = help.links[i];
    bool after = l.line > v.cy || (l.line == v.cy && l.column > v.cx);
    bool before = l.line < v.cy || (l.line == v.cy && l.column < v.cx);
    if (forward ? !after : !before) continue;
    if (best < 0) {
      best = int(i);
      continue;
    }
    const Link &b = help.links[size_t(best)];
    bool closer = forward ? (l.line < b.line || (l.line == b.line && l.column < b.column))
                          : (l.line > b.line || (l.line == b.line && l.column > b.column));
    if (closer) best = int(i);
  }
  return best;
}

int help_key(DialogObject *o, int key) {
  TextView &v = *tv_of(o);
  tv_layout(o);
  int r = KEY_TAKEN;
  bool mine = help.view == o->serial;
  if (tv_cursor_key(v, key)) {
    select_under_cursor(o);
  } else if (key == ' ' || key == 8) {
    int l = mine ? link_from_cursor(v, key == ' ') : -1;
    if (l < 0) {
      dlg_beep();
    } else {
      tv_set_cursor(v, help.links[size_t(l)].line, help.links[size_t(l)].column);
      select_under_cursor(o);
    }
  } else if (key == 13) {
    if (mine && help.selected >= 0) r = KEY_ACTIVATED;
    else dlg_beep();
  } else if (key == key::DL || key == key::IL || key == key::DC || key == key::EOS || key == key::EOL ||
             (key >= 33 && key <= 254)) {
    dlg_beep();
  } else {
    return KEY_NOT_TAKEN;
  }
  tv_flag_changes(o);
  return r;
}

// ---- the help dialog ---------------------------------------------------------------

int set_int(const char *spec, int32_t v) { return dm_set(spec, DialogValue::integer(v)); }

std::string get_text(const char *spec) {
  DialogValue v;
  if (dm_get(spec, &v) != DS_OK || v.type != DV_STRING) return std::string();
  return v.s;
}

struct Visit {
  std::string tag;
  int32_t cy, cx;
};

class HelpRun {
 public:
  ~HelpRun() {
    // On every end the dialog goes from the screen.
    set_int("Help.visible", 0);
  }

  int run(const std::string &tag) {
    int rc = set_int("Help.Text.rule", 0);
    if (rc == DS_OK) rc = set_int("Help.Close.rule", 1);
    if (rc == DS_OK) rc = set_int("Help.Return.rule", 2);
    if (rc != DS_OK) return rc;
    for (const auto &b : {std::pair<const char *, int>{"Help.Next.rule", 3}, {"Help.Prev.rule", 4}}) {
      rc = set_int(b.first, b.second);
      if (rc != DS_OK && rc != DS_PATH) return rc;
    }
    rc = show(tag, nullptr);
    if (rc != DS_OK) return rc;
    for (;;) {
      int event = 0;
      std::string object;
      rc = dm_do("Help.Text", &event, &object);
      if (rc != DS_OK) return rc;
      // Close, or the end of the input (the loop would only end again).
      if (event == 1 || event == DM_NO_CALLBACK) return DS_OK;
      if (event == 2) {
        if (history_.empty()) {
          dlg_beep();
          continue;
        }
        Visit back = history_.back();
        history_.pop_back();
        rc = show_later(back.tag, &back);
        if (rc != DS_OK) return rc;
        continue;
      }
      const char *from = event == 0 ? "Help.Text.link" : event == 3 ? "Help.Text.forw"
                         : event == 4 ? "Help.Text.backw" : event == 5 ? "Help.help" : nullptr;
      if (!from) continue;
      std::string target = get_text(from);
      std::string current = get_text("Help.Text.topic");
      if (target.empty() || help_tag_equal(target, current)) {
        dlg_beep();
        continue;
      }
      history_.push_back(Visit{current, int_of("Help.Text.cy"), int_of("Help.Text.cx")});
      rc = show_later(target, nullptr);
      if (rc != DS_OK) return rc;
    }
  }

 private:
  static int32_t int_of(const char *spec) {
    DialogValue v;
    return dm_get(spec, &v) == DS_OK && v.type == DV_INT ? v.i : 0;
  }

  int show(const std::string &tag, const Visit *at) {
    int rc = dm_set("Help.Text.topic", DialogValue::string(tag));
    if (rc != DS_OK) return rc;
    if (at) {
      dm_set("Help.Text.cy", DialogValue::integer(at->cy));
      dm_set("Help.Text.cx", DialogValue::integer(at->cx));
    }
    set_int("Help.Return.visible", history_.empty() ? 0 : 1);
    set_int("Help.Next.visible", get_text("Help.Text.forw").empty() ? 0 : 1);
    set_int("Help.Prev.visible", get_text("Help.Text.backw").empty() ? 0 : 1);
    return DS_OK;
  }

  // A topic after the first: a missing one beeps and the topic on top of
  // the history comes back (the run ends when there is none).
  int show_later(const std::string &tag, const Visit *at) {
    int rc = show(tag, at);
    while (rc == DS_NO_TAG) {
      dlg_beep();
      if (history_.empty()) return DS_NO_TAG;
      Visit back = history_.back();
      history_.pop_back();
      rc = show(back.tag, &back);
    }
    return rc;
  }

  std::vector<Visit> history_;
};

}  // namespace

bool help_tag_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '?' || b[i] == '?') continue;
    if (lower((unsigned char)a[i]) != lower((unsigned char)b[i])) return false;
  }
  return true;
}

int dm_help(const char *tag) {
  if (dm_in_callback()) return DS_FAILURE;
  try {
    HelpRun run;
    return run.run(tag ? tag : "");
  } catch (const std::bad_alloc &) {
    return DS_MEMORY;
  }
}

int help_for(DialogObject *o) {
  for (; o; o = o->parent)
    if (!o->help.empty()) {
      std::string tag = o->help;
      return dm_help(tag.c_str());
    }
  return DS_NO_TAG;
}

const DialogClass dlg_class_helptext = {"HelpText", help_create, help_destroy, nullptr,        help_draw, help_get,
                                        help_set,   help_key,    nullptr,      helptext_attrs, 0};

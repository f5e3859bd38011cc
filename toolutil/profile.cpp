/*
 * Reads and edits ini-style text as whole images in memory. One line classifier decides for reader
 * and writer alike what a header, entry or comment is, so both agree on where a section ends. The
 * walk needs a slot from prof_open; the slot keeps the position and last result, and each step
 * builds a fresh cursor from that position. A write checks its arguments, reads the file, builds
 * the new image and replaces an existing file only if the image differs.
 */
#include "toolutil/profile.h"

#include <cerrno>

#include "toolutil/fileio.h"
#include "toolutil/lines.h"
#include "toolutil/slots.h"

using toolutil::Line;
using toolutil::LineCursor;
using toolutil::same_name;
using toolutil::trim;

namespace {

enum class Kind { Comment, Header, Entry, Other };

// Classifies one line; name is the section name of a header or the key of an
// entry, value the entry's value.
Kind classify(std::string_view text, std::string_view *name = nullptr, std::string_view *value = nullptr) {
  if (text.empty()) return Kind::Other;
  if (text[0] == ';' || text[0] == '#') return Kind::Comment;
  if (text[0] == '[') {
    // A "[" line without "]" goes on to the entry test, so "[a=b" is an entry with the key "[a".
    size_t close = text.find(']');
    if (close != std::string_view::npos) {
      if (name) *name = trim(text.substr(1, close - 1));
      return Kind::Header;
    }
  }
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return Kind::Other;
  if (name) *name = trim(text.substr(0, eq));
  if (value) *value = trim(text.substr(eq + 1));
  return Kind::Entry;
}

// Reads on to the header of section.  True when found, the cursor after it.
bool seek_header(LineCursor &cur, std::string_view section) {
  Line l;
  std::string_view name;
  // The first header of that name wins. As prof_find stops at the next header, it does not see
  // entries in a second section of the same name.
  while (cur.next(l))
    if (classify(l.text, &name) == Kind::Header && same_name(name, section)) return true;
  return false;
}

toolutil::SlotTable g_table;

int seek_in_slot(toolutil::ReadSlot &s, std::string_view section) {
  LineCursor cur(s.data);
  s.state = 0;
  // A failed search leaves the cursor at the end, so further steps on this slot return 1 until
  // prof_seek_section moves it back.
  if (!section.empty()) s.state = seek_header(cur, section) ? 0 : 1;
  s.pos = cur.pos();
  return s.state;
}

std::string entry_line(std::string_view key, std::string_view value) {
  std::string l(key);
  l += '=';
  l += value;
  return l;
}

}  // namespace

void prof_init() { g_table.init(); }
void prof_close_all() { g_table.close_all(); }

int prof_open(const std::string &path, std::string_view section) {
  int slot = g_table.open(path);
  if (slot < 0) return -1;
  seek_in_slot(*g_table.get(slot), section);
  return slot;
}

int prof_seek_section(int slot, std::string_view section) {
  toolutil::ReadSlot *s = g_table.get(slot);
  if (!s) return -1;
  return seek_in_slot(*s, section);
}

int prof_next_section(int slot, std::string &name) {
  toolutil::ReadSlot *s = g_table.get(slot);
  if (!s) return -1;
  LineCursor cur(s->data, s->pos);
  Line l;
  std::string_view n;
  s->state = 1;
  while (cur.next(l)) {
    if (classify(l.text, &n) == Kind::Header) {
      name = toolutil::upper(n);
      s->state = 0;
      break;
    }
  }
  s->pos = cur.pos();
  return s->state;
}

int prof_next_entry(int slot, std::string &key, std::string &value) {
  toolutil::ReadSlot *s = g_table.get(slot);
  if (!s) return -1;
  LineCursor cur(s->data, s->pos);
  Line l;
  std::string_view k, v;
  s->state = 1;
  while (cur.next(l)) {
    Kind kind = classify(l.text, &k, &v);
    if (kind == Kind::Header) {
      // Goes back to the start of the header line, so repeated calls keep returning 1 instead of
      // running into the next section's entries.
      cur.seek(l.start);
      break;
    }
    if (kind == Kind::Entry) {
      key = toolutil::upper(k);
      value = std::string(v);
      s->state = 0;
      break;
    }
  }
  s->pos = cur.pos();
  return s->state;
}

int prof_close(int slot) { return g_table.close(slot); }

std::optional<std::string> prof_find(std::string_view data, std::string_view section, std::string_view key) {
  LineCursor cur(data);
  if (!section.empty() && !seek_header(cur, section)) return std::nullopt;
  Line l;
  std::string_view k, v;
  while (cur.next(l)) {
    Kind kind = classify(l.text, &k, &v);
    if (kind == Kind::Header) break;
    if (kind == Kind::Entry && same_name(k, key)) return std::string(v);
  }
  return std::nullopt;
}

std::string prof_get_string(std::string_view section, std::string_view key, std::string_view dflt,
                            const std::string &path) {
  std::string data;
  if (toolutil::read_file(path, data) != 0) return std::string(dflt);
  return prof_find(data, section, key).value_or(std::string(dflt));
}

bool prof_writable(std::string_view section, std::optional<std::string_view> key,
                   std::optional<std::string_view> value) {
  if (toolutil::breaks_line(section) || section.find(']') != std::string_view::npos || trim(section) != section)
    return false;
  if (key) {
    if (toolutil::breaks_line(*key) || key->find('=') != std::string_view::npos || trim(*key) != *key) return false;
    // A key "#a" would be written as "#a=1" and read back as a comment; "[a" with the value "b]"
    // would become a header.
    if (!key->empty() && ((*key)[0] == '[' || (*key)[0] == ';' || (*key)[0] == '#')) return false;
  }
  if (value && (toolutil::breaks_line(*value) || trim(*value) != *value)) return false;
  return true;
}

std::string prof_rewrite(std::string_view in, std::string_view section, std::optional<std::string_view> key,
                         std::optional<std::string_view> value) {
  const bool set = key && value;
  std::string out;
  out.reserve(in.size() + (set ? section.size() + key->size() + value->size() + 8 : 0));
  LineCursor cur(in);
  Line l;
  std::string_view name;
  if (!section.empty()) {
    // Copy up to the section's header: with a key including it; without one
    // leaving it out, together with the blank lines directly before it.
    size_t held = std::string_view::npos;
    bool found = false;
    while (cur.next(l)) {
      if (classify(l.text, &name) == Kind::Header && same_name(name, section)) {
        found = true;
        if (key) out.append(l.raw);
        break;
      }
      if (!key && toolutil::blank_line(l.text)) {
        if (held == std::string_view::npos) held = l.start;
        continue;
      }
      // The held blank lines turned out not to stand directly before the section's header, so they
      // are copied ahead of this line.
      if (held != std::string_view::npos) out.append(in.substr(held, l.start - held));
      held = std::string_view::npos;
      out.append(l.raw);
    }
    if (!found) {
      std::string whole(in);
      if (set) {
        // Ends an unterminated last line before the separating blank line: "a=1" with section s
        // and k=v added becomes "a=1\n\n[s]\nk=v\n".
        if (!whole.empty() && whole.back() != '\n') whole += '\n';
        whole += "\n[";
        whole += section;
        whole += "]\n";
        whole += entry_line(*key, *value);
        whole += '\n';
      }
      return whole;
    }
  }
  // The section's lines.
  size_t rest = in.size();
  bool written = false;
  std::string_view k;
  while (cur.next(l)) {
    Kind kind = classify(l.text, &k);
    if (kind == Kind::Header) {
      rest = l.start;
      break;
    }
    if (kind == Kind::Comment) {
      out.append(l.raw);
      continue;
    }
    // Without a key the whole section is going, so its lines other than the comments copied above
    // are dropped.
    if (!key) continue;
    if (kind == Kind::Entry && same_name(k, *key)) {
      if (value) toolutil::append_line(out, entry_line(*key, *value));
      written = true;
      // Copying resumes after the matched line, so later entries with the same key stay as they
      // are.
      rest = cur.pos();
      break;
    }
    out.append(l.raw);
  }
  // The new entry lands directly before the next header, after any blank lines: setting y=2 in
  // "[a]\nx=1\n\n[b]\n" gives "[a]\nx=1\n\ny=2\n[b]\n".
  if (set && !written) toolutil::append_line(out, entry_line(*key, *value));
  out.append(in.substr(rest));
  return out;
}

int prof_write(std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> value, const std::string &path) {
  // Clearing a value that came without a key makes the call a plain section removal, and the value
  // is not checked.
  if (!key) value.reset();
  if (!prof_writable(section, key, value)) return 0;
  std::string data;
  if (toolutil::read_file(path, data) != 0) {
    // Only a missing file may be created; after another read error the content is unknown, and
    // writing could lose it.
    if (errno != ENOENT) return 0;
    // Removing something from a missing file already counts as done.
    if (!key || !value) return 1;
    std::string text;
    if (!section.empty()) {
      text = "[";
      text += section;
      text += "]\n";
    }
    text += entry_line(*key, *value) + "\n";
    return toolutil::create_file(path, text) == 0 ? 1 : 0;
  }
  std::string out = prof_rewrite(data, section, key, value);
  // An unchanged image, as when the entry to remove is absent, succeeds without writing the file.
  if (out == data) return 1;
  return toolutil::write_replacing(path, out) == 0 ? 1 : 0;
}

/*
 * Reads and edits text files made of keyword lines, each a key of one to three words followed by a
 * value. kw_parse is the single definition of such a line, and the lookups, the key check and the
 * rewriting all rest on it. Listing keys goes through slots in g_table: kw_open gives a slot,
 * kw_next_key walks it and kw_close ends it. kw_get_value and kw_set_value need no slot and read
 * the file afresh by path on each call.
 */
#include "toolutil/kwfile.h"

#include <cerrno>

#include "toolutil/lines.h"
#include "toolutil/fileio.h"
#include "toolutil/slots.h"

using toolutil::is_blank;
using toolutil::Line;
using toolutil::LineCursor;

namespace {

struct KeywordRow {
  int id;
  const char *keyword;
  int words;  // words before the value, the keyword included
};

// The word count decides where the key ends: in "LOCK a b c d" the key is "LOCK a b" and the value
// "c d", while in "NDB 4" the key is just NDB. A larger count needs room in the words array of
// KeywordDirective.
constexpr KeywordRow kKeywords[] = {
    {1, "NUSERS", 1}, {2, "NTASKS", 1}, {3, "NDB", 1},     {4, "NOPEN", 1},  {5, "NLOCKS", 1},
    {6, "NLOCKM", 1}, {7, "NFILES", 1}, {8, "NBUFFS", 1},  {9, "DATE", 1},   {10, "LOCK", 3},
    {11, "VOLUME", 2}, {12, "PRINTER", 2}, {13, "PORT", 2},
};

constexpr size_t kMaxWord = 255;

// The comparison is exact, so "ndb" is not a keyword.
const KeywordRow *find_keyword(std::string_view word) {
  for (const KeywordRow &k : kKeywords)
    if (word == k.keyword) return &k;
  return nullptr;
}

toolutil::SlotTable g_table;

bool is_comment(std::string_view text) { return !text.empty() && (text[0] == ';' || text[0] == '#'); }

bool directive_line(KeywordDirective &d, std::string_view text) {
  return !is_comment(text) && kw_parse(d, text) == 1;
}

}  // namespace

// Joins the words with single blanks, whatever spacing the line had.
std::string KeywordDirective::key() const {
  std::string k;
  for (int i = 0; i < nwords; ++i) {
    if (i) k += ' ';
    k += words[i];
  }
  return k;
}

bool KeywordDirective::matches(const KeywordDirective &other) const {
  if (nwords != other.nwords) return false;
  for (int i = 0; i < nwords; ++i)
    if (words[i] != other.words[i]) return false;
  return true;
}

// Returns 1 with d filled, or 0 with d reset. A key without a value is still accepted, its value
// left empty, but one with too few words is not.
int kw_parse(KeywordDirective &d, std::string_view line) {
  d = KeywordDirective{};
  // The explicit length 2 makes the NUL part of the search set; parsing stops at whichever of the
  // two comes first.
  size_t end = line.find_first_of(std::string_view("\n\0", 2));
  if (end != std::string_view::npos) line = line.substr(0, end);
  int expected = 0;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) {
      if (d.id != 0 && d.nwords == expected) return 1;
      d = KeywordDirective{};
      return 0;
    }
    if (d.id != 0 && d.nwords == expected) {
      d.value = std::string(toolutil::trim(line.substr(i)));
      return 1;
    }
    size_t start = i;
    // A quoted word may hold blanks and keeps its quotes. Text directly after the closing quote
    // still belongs to it, so "a b"c is one word; an unclosed quote runs to the end of the line.
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
    }
    while (i < line.size() && !is_blank(line[i])) ++i;
    std::string_view word = line.substr(start, i - start);
    if (word.size() > kMaxWord) {
      d = KeywordDirective{};
      return 0;
    }
    if (d.nwords == 0) {
      const KeywordRow *k = find_keyword(word);
      if (!k) {
        d = KeywordDirective{};
        return 0;
      }
      d.id = k->id;
      expected = k->words;
    }
    d.words[d.nwords++] = std::string(word);
  }
}

int kw_keyword_id(std::string_view text) {
  KeywordDirective d;
  return kw_parse(d, text) == 1 ? d.id : 0;
}

namespace {

// Whether "<key> <value>" reads back as a directive of key with value: an
// unclosed quote in a key word, for one, would take the value in.
bool reads_back(std::string_view key, const KeywordDirective &want, std::string_view value) {
  KeywordDirective d;
  // An empty value is tested with "x", since only a visible value shows whether the key swallows
  // it. A value with outer blanks also fails, because kw_parse trims it.
  std::string line = std::string(key) + " " + std::string(value.empty() ? "x" : value);
  return kw_parse(d, line) == 1 && d.matches(want) && d.value == (value.empty() ? "x" : value);
}

}  // namespace

bool kw_valid_key(std::string_view key) {
  KeywordDirective d;
  return !toolutil::breaks_line(key) && kw_parse(d, key) == 1 && d.value.empty() && reads_back(key, d, "");
}

void kw_init() { g_table.init(); }
void kw_close_all() { g_table.close_all(); }
int kw_open(const std::string &path) { return g_table.open(path); }
int kw_close(int slot) { return g_table.close(slot); }

// Returns 0 with the next key, 1 at the end of the data with key untouched, or -1 when the table
// gives no slot. The position is saved in the slot, so each call resumes after the last line read.
int kw_next_key(int slot, std::string &key) {
  toolutil::ReadSlot *s = g_table.get(slot);
  if (!s) return -1;
  LineCursor cur(s->data, s->pos);
  Line line;
  KeywordDirective d;
  s->state = 1;
  while (cur.next(line)) {
    if (directive_line(d, line.text)) {
      key = d.key();
      s->state = 0;
      break;
    }
  }
  s->pos = cur.pos();
  return s->state;
}

// Returns the length of the first matching value, or -1 for a malformed key. 0 covers an empty
// value, an absent key and an unreadable file alike.
int kw_get_value(std::string_view key, std::string &value, const std::string &path) {
  value.clear();
  KeywordDirective want;
  if (kw_parse(want, key) != 1) return -1;
  std::string data;
  if (toolutil::read_file(path, data) != 0) return 0;
  LineCursor cur(data);
  Line line;
  KeywordDirective d;
  while (cur.next(line)) {
    if (directive_line(d, line.text) && d.matches(want)) {
      value = d.value;
      return static_cast<int>(value.size());
    }
  }
  return 0;
}

// Replaces the first line that matches key, or drops it when line is none; later duplicates are
// copied unchanged. Without a match, the new line goes at the end, after any held empty lines.
std::string kw_rewrite(std::string_view in, const KeywordDirective &key, std::optional<std::string_view> line) {
  std::string out;
  out.reserve(in.size() + (line ? line->size() + 2 : 0));
  LineCursor cur(in);
  Line l;
  KeywordDirective d;
  // Empty lines are held back until a line that is not empty follows; those
  // directly before the matching line go with it.
  size_t held_from = std::string_view::npos;
  bool matched = false;
  while (cur.next(l)) {
    if (l.text.empty()) {
      if (held_from == std::string_view::npos) held_from = l.start;
      continue;
    }
    if (directive_line(d, l.text) && d.matches(key)) {
      matched = true;
      held_from = std::string_view::npos;
      if (line) toolutil::append_line(out, *line);
      break;
    }
    if (held_from != std::string_view::npos) {
      out.append(in.substr(held_from, l.start - held_from));
      held_from = std::string_view::npos;
    }
    out.append(l.raw);
  }
  if (matched) {
    out.append(in.substr(cur.pos()));
  } else {
    if (held_from != std::string_view::npos) out.append(in.substr(held_from));
    if (line) toolutil::append_line(out, *line);
  }
  return out;
}

// Returns 1 on success, 0 when the text is refused or the file fails, and -1 for a key that does
// not parse or carries a value, such as "NDB 4".
int kw_set_value(std::string_view key, std::optional<std::string_view> value, const std::string &path) {
  KeywordDirective want;
  if (kw_parse(want, key) != 1 || !want.value.empty()) return -1;
  if (toolutil::breaks_line(key)) return 0;
  if (value && (toolutil::breaks_line(*value) || !reads_back(key, want, *value))) return 0;
  std::string line;
  if (value) line = std::string(key) + " " + std::string(*value);
  std::string data;
  if (toolutil::read_file(path, data) != 0) {
    // Only a missing file may be created; any other read error stops here, so existing content is
    // not taken for empty. Removing a key from a missing file counts as done.
    if (errno != ENOENT) return 0;
    if (!value) return 1;
    return toolutil::create_file(path, line + "\n") == 0 ? 1 : 0;
  }
  std::string out = kw_rewrite(data, want, value ? std::optional<std::string_view>(line) : std::nullopt);
  if (out == data) return 1;
  return toolutil::write_replacing(path, out) == 0 ? 1 : 0;
}

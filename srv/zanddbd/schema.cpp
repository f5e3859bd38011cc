// Schema files: one statement a line, "#" starts a comment, words apart by
// blanks.  Names are resolved after the whole file is read, so statements
// may name what a later line declares; each message gives file and line.
#include "srv/zanddbd/schema.h"

#include <crypt.h>
#include <sha2.h>

#include <cstring>
#include <map>
#include <sstream>

#include "platform/fs.h"

namespace zdb {

namespace {

// Caps only the stored messages. failures_ goes on counting past it, so a file with more errors
// than this still fails to compile.
constexpr size_t kMaxMessages = 50;

// Plain digits only, with no sign or blank. Nine digits at most keep the value below 1000000000,
// so the std::stol in number() can neither overflow nor throw.
bool is_number(const std::string &w) {
  if (w.empty() || w.size() > 9) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return true;
}

// Item and master stay as text until resolve_sets looks them up; the line is kept so that errors
// found that late still point at the FIELD statement.
struct PendingField {
  std::string item;
  bool key = false;
  std::string path;     // master named by PATH, or empty
  int line = 0;
};

// A type of 0 marks a set whose type word was refused and already reported. READ and WRITE are
// masks with one bit per class.
struct PendingSet {
  std::string name;
  char type = 0;
  uint32_t read = 0, write = 0;
  std::vector<PendingField> fields;
  int line = 0;
};

// Each component pairs an item name with a length in bytes, checked against the item in
// resolve_indexes.
struct PendingIndex {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> comps;
  int line = 0;
};

struct PendingLink {
  std::string set, index;
  int line = 0;
};

// Compiles one text and is used once: run() feeds each line to statement(), which collects raw
// declarations in the members below, and resolve() then turns names into indexes and fills the
// Schema. An error never stops the pass, so one run reports as many mistakes as it can; failures_
// decides at the end whether a schema is returned.
class Compiler {
 public:
  Compiler(const std::string &file, std::vector<std::string> &errors)
      : file_(file), errors_(errors) {}

  std::shared_ptr<Schema> run(const std::string &text);

 private:
  // Returns nothing, so that a statement handler can report and leave with a single "return
  // error(...)".
  void error(int line, const std::string &msg) {
    ++failures_;
    if (errors_.size() < kMaxMessages)
      errors_.push_back(file_ + ":" + std::to_string(line) + ": " + msg);
  }
  bool name_word(int line, const std::string &w, const char *what) {
    if (valid_schema_name(w)) return true;
    error(line, std::string("bad ") + what + " name \"" + w + "\" (1-16 of A-Z, 0-9 and -)");
    return false;
  }
  // Besides a method crypt knows, the word needs a second "$" with text after it, because run()
  // cuts at the last "$" to get the salt. "$6$abc$xyz" passes; "$6" is too short and "$6$abc$" has
  // nothing after the last "$". The message does not repeat the word.
  bool hash_word(int line, const std::string &w) {
    if (w.size() < 4 || w[0] != '$' || w.size() > 512 || crypt_checksalt(w.c_str()) != CRYPT_SALT_OK ||
        w.rfind('$') == 0 || w.back() == '$') {
      error(line, "not a crypt(3) hash of a supported method (make one with zanddbd hash)");
      return false;
    }
    return true;
  }
  // On false the error has already been reported, so callers just leave. `out` may then hold an
  // out-of-range value or nothing at all and must not be used.
  bool number(int line, const std::string &w, long lo, long hi, const char *what, long &out) {
    if (is_number(w)) {
      out = std::stol(w);
      if (out >= lo && out <= hi) return true;
    }
    error(line, std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                    std::to_string(hi));
    return false;
  }
  void statement(int line, const std::vector<std::string> &w);
  void item_statement(int line, const std::vector<std::string> &w);
  void set_statement(int line, const std::vector<std::string> &w);
  void field_statement(int line, const std::vector<std::string> &w);
  void index_statement(int line, const std::vector<std::string> &w);
  void resolve(Schema &s);
  void resolve_sets(Schema &s);
  void resolve_indexes(Schema &s);

  std::string file_;
  std::vector<std::string> &errors_;
  size_t failures_ = 0;
  std::string database_;
  // Lines count from 1, so 0 here means the statement has not been seen. The same holds for
  // maint_line_ and password_lines_.
  int database_line_ = 0;
  std::string maint_;
  int maint_line_ = 0;
  std::string passwords_[kClasses];
  int password_lines_[kClasses] = {};
  std::vector<Item> items_;
  std::vector<PendingSet> sets_;
  std::vector<PendingIndex> indexes_;
  std::vector<PendingLink> links_;
};

void Compiler::statement(int line, const std::vector<std::string> &w) {
  const std::string &kw = w[0];
  if (kw == "DATABASE") {
    if (w.size() != 2) return error(line, "DATABASE takes one name");
    if (database_line_) return error(line, "a second DATABASE statement");
    // Set before the name is checked, so that a bad name gives one message and not a second one
    // about a missing DATABASE. MAINT-WORD and PASSWORD follow the same order.
    database_line_ = line;
    if (name_word(line, w[1], "database")) database_ = w[1];
  } else if (kw == "MAINT-WORD") {
    if (w.size() != 2) return error(line, "MAINT-WORD takes one hash");
    if (maint_line_) return error(line, "a second MAINT-WORD statement");
    maint_line_ = line;
    if (hash_word(line, w[1])) maint_ = w[1];
  } else if (kw == "PASSWORD") {
    long cls;
    if (w.size() != 3) return error(line, "PASSWORD takes a class and a hash");
    // The range check comes before `cls` is used as an index into the two per-class arrays.
    if (!number(line, w[1], 0, kClasses - 1, "a class", cls)) return;
    if (password_lines_[cls]) return error(line, "a second PASSWORD for class " + w[1]);
    password_lines_[cls] = line;
    if (hash_word(line, w[2])) passwords_[cls] = w[2];
  } else if (kw == "ITEM") {
    item_statement(line, w);
  } else if (kw == "SET") {
    set_statement(line, w);
  } else if (kw == "FIELD") {
    field_statement(line, w);
  } else if (kw == "INDEX") {
    index_statement(line, w);
  } else if (kw == "LINK") {
    if (w.size() != 3) return error(line, "LINK takes a set and an index item");
    // Both names may be declared further down, so nothing is checked here; resolve_sets does it.
    links_.push_back({w[1], w[2], line});
  } else {
    error(line, "unknown statement \"" + kw + "\"");
  }
}

// The item is stored only when the whole statement is right. After an error it is left out, so
// later uses of its name are reported as unknown too. "ITEM NOTE X SIZE 20 COUNT 3" gives three
// elements of 20 bytes, 60 in the record.
void Compiler::item_statement(int line, const std::vector<std::string> &w) {
  if (w.size() < 3) return error(line, "ITEM takes a name and a type");
  if (!name_word(line, w[1], "item")) return;
  Item it;
  it.name = w[1];
  it.line = line;
  const std::string &t = w[2];
  if (t == "D" || t == "S") it.size = 4;
  else if (t == "I") it.size = 2;
  else if (t == "L") it.size = 8;
  else if (t == "X" || t == "B") it.size = 0;
  else return error(line, "unknown item type \"" + t + "\" (B, D, I, L, S or X)");
  it.type = t[0];
  bool have_size = false, have_count = false;
  // SIZE and COUNT come as word and number, in either order and once each; a repeated one falls
  // through to the "unexpected" message.
  for (size_t i = 3; i < w.size(); i += 2) {
    long v;
    if (i + 1 >= w.size()) return error(line, "\"" + w[i] + "\" needs a number");
    if (w[i] == "SIZE" && !have_size) {
      // No SIZE has been taken yet at this point, so a nonzero size can only come from a numeric
      // type, whose width is fixed.
      if (it.size) return error(line, "SIZE belongs to X and B items only");
      if (!number(line, w[i + 1], 1, kMaxRecord, "SIZE", v)) return;
      it.size = int32_t(v);
      have_size = true;
    } else if (w[i] == "COUNT" && !have_count) {
      if (!number(line, w[i + 1], 1, kMaxRecord, "COUNT", v)) return;
      it.count = int32_t(v);
      have_count = true;
    } else {
      return error(line, "unexpected \"" + w[i] + "\"");
    }
  }
  if (!it.size) return error(line, "an X or B item needs SIZE");
  // Each factor has passed its own limit, but the product can still be too long: SIZE 200 COUNT
  // 200 makes 40000 bytes and is refused.
  if (int64_t(it.size) * it.count > kMaxRecord)
    return error(line, "the item is longer than " + std::to_string(kMaxRecord) + " bytes");
  items_.push_back(it);
}

// Once the statement has a name and a type word, the set is stored even if something in it is
// wrong. The FIELD lines that follow attach to the last set, and without this they would land in
// the one before.
void Compiler::set_statement(int line, const std::vector<std::string> &w) {
  if (w.size() < 3) return error(line, "SET takes a name and a type");
  PendingSet s;
  s.line = line;
  s.name = w[1];
  if (w[2] != "M" && w[2] != "A" && w[2] != "D")
    error(line, "unknown set type \"" + w[2] + "\" (M, A or D)");
  else
    s.type = w[2][0];
  // Points at the mask that the class numbers now being read go to, and is null until READ or
  // WRITE appears. "READ 1 3 WRITE 2" sets read to 0xA and write to 0x4.
  uint32_t *list = nullptr;
  bool seen_read = false, seen_write = false;
  for (size_t i = 3; i < w.size(); ++i) {
    long cls;
    if (w[i] == "READ" && !seen_read) {
      list = &s.read;
      seen_read = true;
    } else if (w[i] == "WRITE" && !seen_write) {
      list = &s.write;
      seen_write = true;
    } else if (list && number(line, w[i], 0, kClasses - 1, "a class", cls)) {
      *list |= 1u << cls;
    } else if (!list) {
      error(line, "unexpected \"" + w[i] + "\" (READ or WRITE and classes)");
    }
  }
  // Writing implies reading: in the example above read becomes 0xE. Schema::access relies on this
  // and never yields write alone for a compiled set.
  s.read |= s.write;
  name_word(line, s.name, "set");
  sets_.push_back(s);
}

// A field belongs to the latest SET statement, so the order of these lines matters, unlike that of
// names. The order of the fields is also their order in the record.
void Compiler::field_statement(int line, const std::vector<std::string> &w) {
  if (sets_.empty()) return error(line, "FIELD outside a SET");
  if (w.size() < 2) return error(line, "FIELD takes an item");
  PendingField f;
  f.item = w[1];
  f.line = line;
  // KEY and PATH may each appear once, in either order. A repeat, or a PATH with no word after it,
  // ends in the "unexpected" message.
  for (size_t i = 2; i < w.size(); ++i) {
    if (w[i] == "KEY" && !f.key) {
      f.key = true;
    } else if (w[i] == "PATH" && f.path.empty() && i + 1 < w.size()) {
      f.path = w[++i];
    } else {
      return error(line, "unexpected \"" + w[i] + "\" (KEY or PATH and a master)");
    }
  }
  sets_.back().fields.push_back(f);
}

void Compiler::index_statement(int line, const std::vector<std::string> &w) {
  // The keyword and the name make two words and each component adds two, so the count must be
  // even: six words are two components.
  if (w.size() < 4 || w.size() % 2) return error(line, "INDEX takes a name and pairs of item and length");
  if (!name_word(line, w[1], "index item")) return;
  PendingIndex x;
  x.name = w[1];
  x.line = line;
  for (size_t i = 2; i + 1 < w.size(); i += 2) {
    long len;
    if (!number(line, w[i + 1], 1, kMaxRecord, "a component length", len)) return;
    x.comps.push_back({w[i], int32_t(len)});
  }
  if (x.comps.size() > size_t(kMaxComponents))
    return error(line, "more than " + std::to_string(kMaxComponents) + " components");
  indexes_.push_back(x);
}

// Reads every statement first, then checks what must be there, then resolves. Returns null if
// anything at all was reported.
std::shared_ptr<Schema> Compiler::run(const std::string &text) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // A "#" cuts the line wherever it stands, even inside a word.
    if (size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::vector<std::string> words;
    std::istringstream ws(raw);
    // Extraction splits on all white space, including a carriage return, so files with CRLF line
    // ends read the same.
    for (std::string word; ws >> word;) words.push_back(word);
    if (!words.empty()) statement(line, words);
  }
  // What is missing has no line of its own, so the last line is named, or 1 when the text is
  // empty.
  if (!database_line_) error(line ? line : 1, "no DATABASE statement");
  if (!maint_line_) error(line ? line : 1, "no MAINT-WORD statement");
  auto s = std::make_shared<Schema>();
  s->file = file_;
  s->name = database_;
  s->maint_word = maint_;
  for (int c = 0; c < kClasses; ++c) {
    s->passwords[c] = passwords_[c];
    if (passwords_[c].empty()) continue;
    // The part before the last "$" is the setting, without the hash itself: "$6$abc$xyz" gives
    // "$6$abc". The lowest class with a hash sets the value, and later classes must match it
    // exactly.
    std::string salt = passwords_[c].substr(0, passwords_[c].rfind('$'));
    if (s->password_salt.empty())
      s->password_salt = salt;
    else if (salt != s->password_salt)
      error(password_lines_[c], "every PASSWORD hash must share one salt (zanddbd hash --like)");
  }
  // Runs even after failed statements, so that errors in names show up in the same pass.
  resolve(*s);
  if (failures_) return nullptr;
  return s;
}

// The order is fixed: items are copied first because both later steps look them up in `s`, and
// index items come before sets because links refer to them.
void Compiler::resolve(Schema &s) {
  if (items_.empty()) error(1, "no ITEM statement");
  if (items_.size() > size_t(kMaxItems)) error(items_[kMaxItems].line, "more than 1024 items");
  if (sets_.empty()) error(1, "no SET statement");
  if (sets_.size() > size_t(kMaxSets)) error(sets_[kMaxSets].line, "more than 199 sets");
  if (indexes_.size() > size_t(kMaxIndexItems))
    error(indexes_[kMaxIndexItems].line, "more than 255 index items");
  s.items = items_;
  for (size_t i = 0; i < items_.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (items_[i].name == items_[j].name) error(items_[i].line, "item " + items_[i].name + " declared twice");
  resolve_indexes(s);
  resolve_sets(s);
  if (failures_) return;

  // The layout digest covers everything that shapes the stored records and
  // keys, not the access classes and words.
  std::ostringstream layout;
  // This text is what gets hashed, so any change to its format changes the digest of every
  // existing schema. Items are later referred to by position, which means that reordering ITEM
  // lines changes the digest too.
  for (const Item &it : s.items) layout << "I " << it.name << ' ' << it.type << ' ' << it.size << ' ' << it.count << '\n';
  for (const IndexItem &x : s.iitems) {
    layout << "X " << x.name;
    for (const Component &c : x.comps) layout << ' ' << c.item << ':' << c.length;
    layout << '\n';
  }
  // A detail with items 0 and 3, a path to set 0 on field 1 and a link to index item 2 gives "S
  // ORDERS D 0 3 P 0:1 L 2". The P and L marks keep the lists apart, so that a number cannot pass
  // from one to another unnoticed.
  for (const Set &st : s.sets) {
    layout << "S " << st.name << ' ' << st.type;
    for (int it : st.items) layout << ' ' << it;
    layout << " P";
    for (const Path &p : st.paths) layout << ' ' << p.set << ':' << p.pos;
    layout << " L";
    for (int l : st.links) layout << ' ' << l;
    layout << '\n';
  }
  std::string text = layout.str();
  SHA2_CTX ctx;
  SHA256Init(&ctx);
  SHA256Update(&ctx, reinterpret_cast<const uint8_t *>(text.data()), text.size());
  // Room for 64 hex digits and the terminating null that SHA256End writes.
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256End(&ctx, hex);
  s.digest = hex;
}

// Every declaration adds one entry even when it is wrong, so a link to a faulty index item is not
// also reported as unknown.
void Compiler::resolve_indexes(Schema &s) {
  for (const PendingIndex &px : indexes_) {
    IndexItem x;
    x.name = px.name;
    x.line = px.line;
    // Items and index items share one set of names, just as schema_object numbers them in one
    // sequence.
    if (s.item_index(px.name) >= 0) error(px.line, "index item " + px.name + " has the name of an item");
    // Holds only the index items before this one, so the message goes to the later declaration.
    for (const IndexItem &other : s.iitems)
      if (other.name == px.name) error(px.line, "index item " + px.name + " declared twice");
    for (const auto &[name, len] : px.comps) {
      int item = s.item_index(name);
      if (item < 0) {
        error(px.line, "unknown item " + name);
        continue;
      }
      const Item &it = s.items[item];
      if (it.count != 1) error(px.line, "component " + name + " is a compound item");
      // Text and byte items may be used in part, say 8 bytes of an X item of 20. A numeric
      // component must have the full width, such as 4 for a D item.
      if (it.type == 'X' || it.type == 'B') {
        if (len > it.size) error(px.line, "component " + name + " is longer than the item");
      } else if (len != it.size) {
        error(px.line, "numeric component " + name + " must be whole (" + std::to_string(it.size) + " bytes)");
      }
      x.comps.push_back({item, len});
      // Components of 8 and 4 bytes make a key of 12.
      x.key_length += len;
    }
    s.iitems.push_back(x);
  }
}

// Works in two passes: the first builds each set from its fields, the second joins sets by paths
// and links, which needs all of them present. s.sets gets one entry for each declaration, so the
// same index serves sets_ and s.sets.
void Compiler::resolve_sets(Schema &s) {
  for (const PendingSet &ps : sets_) {
    Set st;
    st.name = ps.name;
    st.type = ps.type;
    st.read = ps.read;
    st.write = ps.write;
    st.line = ps.line;
    for (const Set &other : s.sets)
      if (other.name == ps.name) error(ps.line, "set " + ps.name + " declared twice");
    if (ps.fields.empty()) error(ps.line, "set " + ps.name + " has no FIELD");
    if (ps.type == 'A' && ps.fields.size() > 1)
      error(ps.fields[1].line, "an automatic master holds its key only");
    // Running byte position without padding: fields of 4, 20 and 2 bytes lie at 0, 4 and 24, and
    // the record is 26 long. Kept in 64 bits so that a long list of fields cannot overflow before
    // the limit is tested.
    int64_t offset = 0;
    for (size_t f = 0; f < ps.fields.size(); ++f) {
      const PendingField &pf = ps.fields[f];
      int item = s.item_index(pf.item);
      if (item < 0) {
        error(pf.line, "unknown item " + pf.item);
        // A placeholder that keeps items and offsets in step with the fields. It is never used as
        // item 0, since the error just reported stops the compile.
        st.items.push_back(0);
        st.offsets.push_back(int32_t(offset));
        continue;
      }
      const Item &it = s.items[item];
      st.items.push_back(item);
      st.offsets.push_back(int32_t(offset));
      offset += int64_t(it.size) * it.count;
      // The first field of a master is its key whether or not KEY is written; the word only states
      // it, and is refused anywhere else.
      if (pf.key && (f != 0 || ps.type == 'D'))
        error(pf.line, "KEY marks the first field of a master only");
      // A type of 0 was reported at the SET statement, so it is passed over here.
      if (f == 0 && ps.type != 'D' && ps.type && it.count != 1)
        error(pf.line, "the key " + pf.item + " is a compound item");
      if (!pf.path.empty() && ps.type != 'D') error(pf.line, "PATH belongs to detail sets only");
    }
    if (offset > kMaxRecord)
      error(ps.line, "the record of " + ps.name + " is longer than " + std::to_string(kMaxRecord) + " bytes");
    st.reclen = int32_t(offset);
    s.sets.push_back(st);
  }
  // From here on every set has a known type, at least one field and valid item numbers, so the
  // second pass can use items[0] without asking.
  if (failures_) return;

  // Paths, once every set is known; each is listed at both ends.
  for (size_t d = 0; d < sets_.size(); ++d) {
    for (size_t f = 0; f < sets_[d].fields.size(); ++f) {
      const PendingField &pf = sets_[d].fields[f];
      if (pf.path.empty()) continue;
      int m = s.set_index(pf.path);
      if (m < 0) {
        error(pf.line, "unknown set " + pf.path);
        continue;
      }
      // The reference stays valid because s.sets no longer grows in this pass.
      Set &master = s.sets[size_t(m)];
      if (!master.master()) {
        error(pf.line, "PATH names " + pf.path + ", which is not a master");
        continue;
      }
      if (master.items[0] != s.sets[d].items[f]) {
        error(pf.line, "PATH " + pf.path + " needs the master's key item " + s.items[size_t(master.items[0])].name);
        continue;
      }
      if (s.items[size_t(s.sets[d].items[f])].count != 1) continue;
      // Both ends store the position in the detail's fields. If field 1 of set 2 names master 0,
      // set 2 gets {0, 1} and the master gets {2, 1}.
      s.sets[d].paths.push_back({m, int(f)});
      master.paths.push_back({int(d), int(f)});
      // The detail's limit is reported for each path past the sixteenth, the master's only once,
      // when the seventeenth arrives.
      if (s.sets[d].paths.size() > size_t(kMaxPaths)) error(pf.line, "more than 16 paths in " + s.sets[d].name);
      if (master.paths.size() == size_t(kMaxPaths) + 1) error(pf.line, "more than 16 paths to " + master.name);
    }
  }
  for (const PendingLink &pl : links_) {
    // Both names are looked up before either is judged, so one statement can report two unknown
    // names.
    int st = s.set_index(pl.set), x = s.iitem_index(pl.index);
    if (st < 0) error(pl.line, "unknown set " + pl.set);
    if (x < 0) error(pl.line, "unknown index item " + pl.index);
    if (st < 0 || x < 0) continue;
    Set &set = s.sets[size_t(st)];
    bool ok = true;
    for (int l : set.links)
      if (l == x) ok = false, error(pl.line, pl.index + " is linked to " + pl.set + " twice");
    // An index key is built from the set's own fields, so each component's item must be among
    // them; their order does not matter.
    for (const Component &c : s.iitems[size_t(x)].comps) {
      bool held = false;
      for (int it : set.items) held |= it == c.item;
      if (!held) ok = false, error(pl.line, pl.set + " does not hold " + s.items[size_t(c.item)].name);
    }
    if (!ok) continue;
    set.links.push_back(x);
    if (set.links.size() == size_t(kMaxLinks) + 1) error(pl.line, "more than 16 links to " + pl.set);
  }
}

// The shift takes the lowest byte first, and 4321 places it last. 0x600 becomes 00 00 06 00 for
// 4321 and 00 06 00 00 for 1234.
void put32(std::string &out, uint32_t v, int order) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[order == 4321 ? 3 - i : i] = char(v >> (8 * i));
  out.append(b, 4);
}

// Pads with blanks to 16 bytes and adds no null. Names that passed valid_schema_name are never
// longer, so nothing is cut off.
void put_name(std::string &out, const std::string &name) {
  std::string n = name;
  n.resize(16, ' ');
  out += n;
}

}  // namespace

// Compares character ranges directly, so the locale has no say; lower case is refused and a
// leading digit or "-" is allowed.
bool valid_schema_name(const std::string &n) {
  if (n.empty() || n.size() > 16) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// An exact match by linear search, in which the first of two equal names wins. It also serves
// while the schema is being built and then sees only what has been added so far.
int Schema::item_index(const std::string &n) const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].name == n) return int(i);
  return -1;
}
int Schema::iitem_index(const std::string &n) const {
  for (size_t i = 0; i < iitems.size(); ++i)
    if (iitems[i].name == n) return int(i);
  return -1;
}
int Schema::set_index(const std::string &n) const {
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i].name == n) return int(i);
  return -1;
}

// A negative class gets both flags before the set is looked at. Otherwise `set` must be a valid
// index and `cls` below 32, the width of the masks. With read 0xE and write 0x4, class 2 gets 3,
// class 1 gets 1 and class 0 gets 0.
uint32_t Schema::access(int set, int cls) const {
  if (cls < 0) return 3;
  const Set &s = sets[size_t(set)];
  return ((s.read >> cls) & 1) | (((s.write >> cls) & 1) << 1);
}

std::shared_ptr<Schema> compile_schema(const std::string &text, const std::string &file,
                                       std::vector<std::string> &errors) {
  // A null byte would end a word early wherever it is passed on as a C string, as hash_word does
  // for crypt, so such text is refused before parsing.
  if (text.find('\0') != std::string::npos) {
    errors.push_back(file + ":1: not a text file");
    return nullptr;
  }
  Compiler c(file, errors);
  return c.run(text);
}

// Errors from opening or reading carry only the path, with no line number; those from compiling
// carry both.
std::shared_ptr<Schema> load_schema(const std::string &path, std::vector<std::string> &errors) {
  // Only a regular file: a named pipe or a device would hold the server.
  fs::Fd in = fs::open(path.c_str(), fs::READ | fs::REGULAR);
  if (!in) {
    errors.push_back(path + ": " + std::strerror(errno));
    return nullptr;
  }
  std::string text;
  char buf[65536];
  // Reads by position until a read returns nothing, so a short read does no harm and the file size
  // need not be known beforehand.
  for (int64_t at = 0;;) {
    ssize_t n = fs::read_at(in.get(), buf, sizeof buf, at);
    if (n < 0) {
      errors.push_back(path + ": read failed");
      return nullptr;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    at += n;
  }
  return compile_schema(text, path, errors);
}

// Writes the counts first, then items, index items and sets, with no padding between them. An item
// takes 32 bytes and an index item 120; a set takes 36 plus 4 for each field, 12 for each path and
// 8 for each link, so a reader has to walk the sets in order.
std::string schema_object(const Schema &s, int order, int cls) {
  std::string out;
  put32(out, kSchemaVersion, order);
  put32(out, uint32_t(s.items.size()), order);
  put32(out, uint32_t(s.iitems.size()), order);
  put32(out, uint32_t(s.sets.size()), order);
  for (const Item &it : s.items) {
    put_name(out, it.name);
    // Going through uint8_t keeps a signed char from spreading its sign over the word; "X" is sent
    // as 88.
    put32(out, uint32_t(uint8_t(it.type)), order);
    put32(out, uint32_t(it.count), order);
    put32(out, uint32_t(it.size), order);
    put32(out, 0, order);
  }
  for (const IndexItem &x : s.iitems) {
    put_name(out, x.name);
    put32(out, 0, order);
    put32(out, uint32_t(x.comps.size()), order);
    // All eight slots are written, so that every index item has the same length. Unused ones are
    // zero, which is also a valid item number, so only the count before them tells which are in
    // use.
    for (int c = 0; c < kMaxComponents; ++c) {
      bool used = size_t(c) < x.comps.size();
      put32(out, used ? uint32_t(x.comps[size_t(c)].item) : 0, order);
      put32(out, used ? uint32_t(x.comps[size_t(c)].length) : 0, order);
      put32(out, 0, order);
    }
  }
  for (size_t i = 0; i < s.sets.size(); ++i) {
    const Set &st = s.sets[i];
    put_name(out, st.name);
    put32(out, uint32_t(uint8_t(st.type)), order);
    put32(out, uint32_t(st.items.size()), order);
    put32(out, uint32_t(st.paths.size()), order);
    put32(out, uint32_t(st.links.size()), order);
    // The one value that depends on the class; everything else is the same for each caller with
    // the same byte order.
    put32(out, s.access(int(i), cls), order);
    for (int it : st.items) put32(out, uint32_t(it), order);
    for (const Path &p : st.paths) {
      put32(out, uint32_t(p.set), order);
      put32(out, 0, order);
      put32(out, uint32_t(p.pos), order);
    }
    for (int l : st.links) {
      // Index items are numbered on from the items: with 40 items, index item 2 is sent as 42.
      // Component items and set fields above keep their plain 0-based numbers.
      put32(out, uint32_t(s.items.size()) + uint32_t(l), order);
      put32(out, 0, order);
    }
  }
  return out;
}

}  // namespace zdb

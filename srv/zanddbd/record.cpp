/*
 * Turns canonical records into byte strings that sort as their values do, and converts records and
 * single elements between the stored little-endian form and a big-endian wire. element_key encodes
 * one value; index_key joins such encodings for an index item, and record_keys gathers all keys of
 * a record. The order in which record_keys adds them must stay the order in which key_columns
 * numbers the columns. pattern_match stands apart and works on plain text. Nothing here keeps
 * state between calls.
 */
#include "srv/zanddbd/record.h"

#include <algorithm>
#include <cstring>

#include "base/charset.h"

namespace zdb {

KeyColumns key_columns(const Set &s) {
  KeyColumns k;
  // A master has one key column and a detail one per path; links follow in both cases. A detail
  // with two paths and one link gets columns 0, 1 and 2.
  if (s.master()) k.master = k.count++;
  else
    for (size_t p = 0; p < s.paths.size(); ++p) k.paths.push_back(k.count++);
  for (size_t l = 0; l < s.links.size(); ++l) k.links.push_back(k.count++);
  return k;
}

void swap_element(char type, char *v, int order) {
  if (order != 4321) return;
  // Other types get length 0, so the reversal leaves them alone. Reversing is its own inverse, so
  // the same call serves both directions.
  int n = type == 'I' ? 2 : (type == 'D' || type == 'S') ? 4 : type == 'L' ? 8 : 0;
  std::reverse(v, v + n);
}

void swap_record(const Schema &schema, const Set &set, char *rec, int order) {
  if (order != 4321) return;
  for (size_t f = 0; f < set.items.size(); ++f) {
    const Item &it = schema.items[size_t(set.items[f])];
    if (it.type == 'X' || it.type == 'B') continue;
    char *p = rec + set.offsets[f];
    for (int32_t e = 0; e < it.count; ++e, p += it.size) swap_element(it.type, p, order);
  }
}

std::string element_key(char type, const char *v, int32_t size, int32_t length) {
  std::string k;
  switch (type) {
    case 'D':
    case 'I': {
      // Big-endian with the sign bit flipped: negatives sort first.
      k.resize(size_t(size));
      for (int32_t i = 0; i < size; ++i) k[size_t(i)] = v[size - 1 - i];
      // For a two-byte 1 the key is 80 01, for -1 it is 7F FF, so -1 sorts first.
      k[0] = char(uint8_t(k[0]) ^ 0x80);
      return k;
    }
    case 'S':
    case 'L': {
      // IEEE big-endian: negatives with every bit inverted, the others
      // with the sign bit set, so that the bytes sort as the numbers.
      k.resize(size_t(size));
      for (int32_t i = 0; i < size; ++i) k[size_t(i)] = v[size - 1 - i];
      // As a four-byte float, 1.0 (3F800000) becomes BF800000 and -1.0 (BF800000) becomes
      // 407FFFFF.
      if (uint8_t(k[0]) & 0x80)
        for (char &c : k) c = char(~uint8_t(c));
      else
        k[0] = char(uint8_t(k[0]) | 0x80);
      return k;
    }
    default:
      return std::string(v, size_t(std::min(size, length)));
  }
}

// The view covers all elements of the field and points into `rec`, so it lives no longer than the
// record's bytes.
std::string_view field_value(const Schema &schema, const Set &set, int field, std::string_view rec) {
  const Item &it = schema.items[size_t(set.items[size_t(field)])];
  return rec.substr(size_t(set.offsets[size_t(field)]), size_t(it.size) * size_t(it.count));
}

namespace {
// index_key uses the result as an index without testing for -1, so every component must be an item
// of the set.
int field_of(const Set &set, int item) {
  for (size_t f = 0; f < set.items.size(); ++f)
    if (set.items[f] == item) return int(f);
  return -1;
}
}  // namespace

std::string index_key(const Schema &schema, const IndexItem &x, const Set &set, std::string_view rec) {
  std::string k;
  for (const Component &c : x.comps) {
    const Item &it = schema.items[size_t(c.item)];
    std::string_view v = field_value(schema, set, field_of(set, c.item), rec);
    // Only the first element of a repeated item enters the key. Each component has a fixed width,
    // so the joined keys compare component by component without separators.
    k += element_key(it.type, v.data(), it.size, c.length);
  }
  return k;
}

std::vector<std::string> record_keys(const Schema &schema, const Set &set, std::string_view rec) {
  std::vector<std::string> keys;
  record_keys(schema, set, rec, keys);
  return keys;
}

void record_keys(const Schema &schema, const Set &set, std::string_view rec, std::vector<std::string> &keys) {
  size_t n = 0;
  auto add = [&](std::string key) {
    // Slots left from an earlier record are overwritten; the resize at the end drops any surplus.
    if (n < keys.size()) keys[n] = std::move(key);
    else keys.push_back(std::move(key));
    ++n;
  };
  auto field_key = [&](int f) {
    const Item &it = schema.items[size_t(set.items[size_t(f)])];
    return element_key(it.type, field_value(schema, set, f, rec).data(), it.size, it.size);
  };
  if (set.master())
    add(field_key(0));
  else
    for (const Path &p : set.paths) add(field_key(p.pos));
  for (int l : set.links) add(index_key(schema, schema.iitems[size_t(l)], set, rec));
  keys.resize(n);
}

std::string prefix_end(std::string_view prefix) {
  std::string k(prefix);
  while (!k.empty() && uint8_t(k.back()) == 0xFF) k.pop_back();
  // Trailing FF bytes cannot be raised, so the byte before them is: 41 42 FF gives 41 43.
  if (!k.empty()) k.back() = char(uint8_t(k.back()) + 1);
  return k;
}

namespace {

uint8_t fold_iso(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
  // F7 is the division sign, not a letter; DF and FF have no capital in this set and stay as they
  // are.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return uint8_t(c - 32);
  return c;
}

uint8_t fold(uint8_t c, bool on, int charset) {
  if (!on) return c;
  if (charset == ZD_CHARSET_TAVEK8 && c >= 128) {
    char b = char(c);
    zd__charset_map(ZD_CHARSET_TAVEK8, ZD_CHARSET_ISO8859_1, &b, 1);
    return uint8_t(0x80 | fold_iso(uint8_t(b)));  // stays apart from the ASCII letters
  }
  return fold_iso(c);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool pattern_match(std::string_view pattern, std::string_view text, bool fold_case, int charset) {
  pattern = trim_blanks(pattern);
  text = trim_blanks(text);
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // `star` is the last "*" seen and `mark` the text position where its run ends. On a mismatch the
  // run takes one more byte and matching resumes after the star. "*ab" against "aab" fails at the
  // second "a", restarts at position 1 and succeeds.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold(uint8_t(pattern[p]), fold_case, charset) ==
                                         fold(uint8_t(text[t]), fold_case, charset))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, only stars may be left over, so an empty pattern matches only blank
  // text.
  return p == pattern.size();
}

}  // namespace zdb

// The tests' own encoder of schema objects (the bytes a server sends after
// an open), little-endian or big-endian, independent of the client's
// decoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SchemaItem {
  std::string name;
  char type;
  int32_t count, size;
};
struct SchemaIndexItem {
  std::string name;
  std::vector<std::pair<int32_t, int32_t>> components;  // 0-based item, length
};
struct SchemaPath {
  int32_t set, pos;  // 0-based related set; search item position
};
struct SchemaSet {
  std::string name;
  char type;
  std::vector<int32_t> items;  // 0-based
  int32_t access;
  std::vector<SchemaPath> paths;
  std::vector<int32_t> links;  // first word of each link
};

struct SchemaBytes {
  int32_t version = 0x600;
  std::vector<SchemaItem> items;
  std::vector<SchemaIndexItem> iitems;
  std::vector<SchemaSet> sets;
  // Counts to write in place of the real ones (-1: the real one).
  int32_t item_count = -1;
  bool big_endian = false;  // the words of a 4321 server

  std::string hex() const {
    std::string out;
    auto word = [&](int64_t v) {
      char b[16];
      uint32_t u = uint32_t(int32_t(v));
      if (big_endian) u = (u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24);
      std::snprintf(b, sizeof b, "%02X%02X%02X%02X", u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF, u >> 24);
      out += b;
    };
    auto name = [&](const std::string &n) {
      std::string padded = n + std::string(16 - n.size(), ' ');
      for (unsigned char c : padded) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
      }
    };
    word(version);
    word(item_count >= 0 ? item_count : int32_t(items.size()));
    word(int32_t(iitems.size()));
    word(int32_t(sets.size()));
    for (const SchemaItem &i : items) {
      name(i.name);
      word(i.type);
      word(i.count);
      word(i.size);
      word(0);
    }
    for (const SchemaIndexItem &ii : iitems) {
      name(ii.name);
      word(0);
      word(int32_t(ii.components.size()));
      for (size_t c = 0; c < 8; ++c) {
        word(c < ii.components.size() ? ii.components[c].first : 0);
        word(c < ii.components.size() ? ii.components[c].second : 0);
        word(0);
      }
    }
    for (const SchemaSet &s : sets) {
      name(s.name);
      word(s.type);
      word(int32_t(s.items.size()));
      word(int32_t(s.paths.size()));
      word(int32_t(s.links.size()));
      word(s.access);
      for (int32_t i : s.items) word(i);
      for (const SchemaPath &p : s.paths) {
        word(p.set);
        word(0);
        word(p.pos);
      }
      for (int32_t l : s.links) {
        word(l);
        word(0);
      }
    }
    return out;
  }
};

// A small base: items NO (D), NAME (X 10), QTY (I, 2 elements); index item
// NAME-NO over NAME 4 and NO; a master CUSTOMERS (NO, NAME) linked to the
// index item, a detail ORDERS (NO, QTY) with a path to it, an automatic
// master AUTO (NAME), a read-only set RO (NO) and a set HIDDEN (NO) without
// access.
inline SchemaBytes test_schema() {
  SchemaBytes s;
  s.items = {{"NO", 'D', 1, 4}, {"NAME", 'X', 1, 10}, {"QTY", 'I', 2, 2}};
  s.iitems = {{"NAME-NO", {{1, 4}, {0, 4}}}};
  s.sets = {{"CUSTOMERS", 'M', {0, 1}, 3, {}, {3}},
            {"ORDERS", 'D', {0, 2}, 3, {{0, 0}}, {}},
            {"AUTO", 'A', {1}, 3, {}, {}},
            {"RO", 'M', {0}, 1, {}, {}},
            {"HIDDEN", 'M', {0}, 0, {}, {}}};
  return s;
}

inline std::string test_schema_hex() { return test_schema().hex(); }

// Records and keys.  A record is stored in canonical form: every element
// of every field back to back, numbers little-endian, text in the server's
// character set.  Keys are byte strings that sort as their values do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "srv/zanddbd/schema.h"

namespace zdb {

// The key columns of a set's table: the master key (masters), one per path
// (details), one per linked index item, numbered from 0 in that order.
struct KeyColumns {
  int master = -1;             // column of the master key, or -1
  std::vector<int> paths;      // column of each path of a detail
  std::vector<int> links;      // column of each linked index item
  int count = 0;
};
KeyColumns key_columns(const Set &s);

// Swaps every numeric element of a record between little-endian and the
// byte order `order` (nothing for 1234).
void swap_record(const Schema &schema, const Set &set, char *rec, int order);

// Swaps one element of an item's type in place.
void swap_element(char type, char *value, int order);

// The key of one element given in canonical form, cut to `length` bytes
// (text and bytes only; numbers are always whole).
std::string element_key(char type, const char *value, int32_t size, int32_t length);

// The value of a field of a canonical record.
std::string_view field_value(const Schema &schema, const Set &set, int field, std::string_view rec);

// The index key of a canonical record: its components joined.
std::string index_key(const Schema &schema, const IndexItem &x, const Set &set, std::string_view rec);

// Every key of a canonical record in column order.
std::vector<std::string> record_keys(const Schema &schema, const Set &set, std::string_view rec);
// The same into `keys`, whose room is kept.
void record_keys(const Schema &schema, const Set &set, std::string_view rec, std::vector<std::string> &keys);

// The smallest byte string above every string that starts with `prefix`;
// empty when there is none (a prefix of 0xFF bytes only, or none at all).
std::string prefix_end(std::string_view prefix);

// Matches a pattern ("*" any run, "?" any one byte) against text; with
// `fold` letters match without regard to case (ISO 8859-1 letters when
// charset is 1, TAVEK8 mapped through it when 0).
bool pattern_match(std::string_view pattern, std::string_view text, bool fold, int charset);

}  // namespace zdb

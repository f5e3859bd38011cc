// Byte images of data files for tests: the 32-byte header and the items
// as PRINT # writes them (16-bit words high byte first).
//
//   std::string f = data_file(16, 2, {whole("10 PRINT 1") + word(30), whole("20 END") + word(62)});
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A 16-bit word, high byte first.
inline std::string word(unsigned w) { return {char((w >> 8) & 0xFF), char(w & 0xFF)}; }

// A string item: word 60, its length, the bytes and a pad byte when odd.
inline std::string whole(const std::string &text) {
  return word(60) + word(unsigned(text.size())) + text + (text.size() % 2 ? std::string(1, '\0') : "");
}

// The header (record length, records in use, records created = in use)
// and the records, each filled up with zero bytes to the record length.
inline std::string data_file(int recl, int maxrec, const std::vector<std::string> &records) {
  char head[40];
  std::snprintf(head, sizeof head, "$$VR300$$\n%6d\n%6d\n%6d\n", recl, maxrec, maxrec);
  std::string out(head, 31);
  out += '\0';
  for (std::string r : records) {
    r.resize(size_t(recl), '\0');
    out += r;
  }
  return out;
}

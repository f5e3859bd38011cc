// Form files written byte by byte from the file layout, independently of the
// interpreter's own encoder: big-endian words; a header block (w0 = 3 x
// lines, w1 = line data words, w2 = header words, w3 = 0, w4..w6 the field
// bounds, then the IF, CF and OF position words), a directory block of
// three words per line (record offset in words, record length up to its end
// byte, 0x8000 for a protected line | rows) and the line data; each block
// padded with zeros to a multiple of 256 bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace formbuild {

// A field position word: line (1-based) and column.
inline uint16_t pos(int line, int col) { return uint16_t(line << 8 | col); }

struct Record {
  std::string bytes;  // FC FE ... FF
  uint16_t flags = 0x8001;
};

// Record bytes from pieces: text(...) is FD text FC, the other bytes as
// they are (appended, not joined with operator+, which gcc 12 misreads).
inline std::string text(const std::string &t) {
  std::string s("\xFD");
  s.append(t).append("\xFC");
  return s;
}
inline std::string line(const std::string &body) {
  std::string s("\xFC\xFE");
  s.append(body).append("\xFF");
  return s;
}
// Joins pieces.
inline std::string cat(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string &p : parts) s.append(p);
  return s;
}

inline void word(std::string *out, unsigned w) {
  out->push_back(char(w >> 8));
  out->push_back(char(w & 0xFF));
}
inline void pad(std::string *out, size_t from) {
  while ((out->size() - from) % 256) out->push_back('\0');
}

inline std::string file(const std::vector<uint16_t> &ifs, const std::vector<uint16_t> &cfs,
                        const std::vector<uint16_t> &ofs, const std::vector<Record> &records) {
  std::string data, dir;
  for (const Record &r : records) {
    word(&dir, unsigned(data.size() / 2));
    word(&dir, unsigned(r.bytes.size() - 1));
    word(&dir, r.flags);
    data += r.bytes;
    if (data.size() % 2) data.push_back('\0');
  }
  unsigned ni = unsigned(ifs.size()), no = unsigned(ofs.size());
  std::string out;
  word(&out, unsigned(3 * records.size()));
  word(&out, unsigned(data.size() / 2));
  word(&out, 7 + 2 * ni + no);
  word(&out, 0);
  word(&out, ni + 6);
  word(&out, 2 * ni + 6);
  word(&out, 2 * ni + 6 + no);
  for (uint16_t p : ifs) word(&out, p);
  for (uint16_t p : cfs) word(&out, p);
  for (uint16_t p : ofs) word(&out, p);
  pad(&out, 0);
  size_t at = out.size();
  out += dir;
  pad(&out, at);
  at = out.size();
  out += data;
  pad(&out, at);
  return out;
}

// The test form: three lines.
//   1  "Name: " [input and output field, 10 cells] " Age: " [input, 3]
//   2  20 line-drawing cells ('q', a horizontal line)
//   3  "City: " [input, 8] " Total: " [output, 6]
// Input order Name, Age, City; change order City, Name, Age; output order
// Name, Total.
inline std::string card() {
  std::vector<Record> r = {
      {line(cat({text("Name: "), "\x87", text(std::string(10, ' ')), "\x84", text(" Age: "), "\x86", text("   "),
                 "\x84"}))},
      {line(cat({"\x81", text(std::string(20, 'q')), "\x80"}))},
      {line(cat({text("City: "), "\x86", text(std::string(8, ' ')), "\x84", text(" Total: "), "\x85",
                 text(std::string(6, ' ')), "\x84"}))},
  };
  return file({pos(1, 6), pos(1, 22), pos(3, 6)}, {pos(3, 6), pos(1, 6), pos(1, 22)}, {pos(1, 6), pos(3, 22)},
              r);
}

}  // namespace formbuild

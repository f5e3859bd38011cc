// Line-oriented text of the tools' configuration files, held in memory.
//
// A line is read whole, whatever its length.  Its text excludes the line
// end: a line feed and a carriage return directly before it.  The raw form
// keeps the line end, so that lines copied into a rewritten file stay byte
// for byte as they were.  The last line of a file may lack its line feed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toolutil {

struct Line {
  std::string_view raw;   // the line with its line end
  std::string_view text;  // the line without its line end
  size_t start = 0;       // offset of the line in the buffer
};

// Walks the lines of a buffer from a position.
class LineCursor {
 public:
  explicit LineCursor(std::string_view data, size_t pos = 0) : data_(data), pos_(pos) {}
  // The next line, or false at the end of the buffer.
  bool next(Line &line);
  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }

 private:
  std::string_view data_;
  size_t pos_;
};

// White space as the file syntaxes use it: blank, tab, vertical tab, form
// feed and carriage return (a line feed ends the line).
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s);
std::string_view trim_left(std::string_view s);
bool blank_line(std::string_view text);  // empty or only white space

// Case-free comparison of ASCII names.
bool same_name(std::string_view a, std::string_view b);
std::string upper(std::string_view s);
// First letter upper case, the rest lower case.
std::string capitalized(std::string_view s);

// True when text holds a line feed, a carriage return or a NUL, which no
// line of a file can carry and read back.
bool breaks_line(std::string_view text);

// Appends a line to a file image, first ending an unterminated last line.
void append_line(std::string &out, std::string_view text);

}  // namespace toolutil

// The text of an output window, free of any window toolkit: lines are
// appended (each text starts a new line, carriage returns dropped), and
// when the text grows past the capacity whole lines go from the front.  The
// window shows the text by appending what was appended and removing what
// was dropped, never by setting the whole text again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zds {

// Splits a child's output into lines: carriage returns are dropped, each
// line feed ends a line, and what remains at the end is a line too.
class LineSplitter {
 public:
  template <class Emit>
  void Feed(const char *data, size_t n, Emit &&emit) {
    for (size_t i = 0; i < n; ++i) {
      char c = data[i];
      if (c == '\r') continue;
      if (c == '\n') {
        emit(line_);
        line_.clear();
      } else {
        line_ += c;
      }
    }
  }
  template <class Emit>
  void Finish(Emit &&emit) {
    if (!line_.empty()) emit(line_);
    line_.clear();
  }

 private:
  std::string line_;
};

class LogBuffer {
 public:
  explicit LogBuffer(size_t capacity = size_t(4) << 20) : capacity_(capacity) {}

  // Appends text as one or more lines.  `added` gets what was appended to
  // the end, `dropped` the number of characters that went from the front.
  void Append(std::string_view text, std::string *added, size_t *dropped);

  std::string_view text() const { return std::string_view(text_).substr(start_); }
  size_t lines() const { return lines_; }
  // A window that has stopped taking text (no line could be dropped).
  bool stopped() const { return stopped_; }

 private:
  size_t capacity_;
  // The text is text_ from start_: what goes from the front is only
  // skipped, and the string is compacted once the skipped part is as long
  // as the capacity, so that a full window does not move its whole text
  // for every line.
  std::string text_;
  size_t start_ = 0;
  size_t lines_ = 0;
  bool stopped_ = false;
};

}  // namespace zds

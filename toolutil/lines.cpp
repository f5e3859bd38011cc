/*
 * Cuts an in-memory buffer into lines and supplies the blank, case and line-end helpers that
 * rewriting a file builds on. The lines and trimmed views handed out point into the caller's
 * buffer, so that buffer must outlive them.
 */
#include "toolutil/lines.h"

#include <strings.h>

namespace toolutil {

bool LineCursor::next(Line &line) {
  if (pos_ >= data_.size()) return false;
  size_t end = data_.find('\n', pos_);
  size_t stop = end == std::string_view::npos ? data_.size() : end + 1;
  line.start = pos_;
  line.raw = data_.substr(pos_, stop - pos_);
  size_t text_end = end == std::string_view::npos ? data_.size() : end;
  // A carriage return belongs to the line end only before a line feed: "a\r\n" gives the text "a",
  // while a final "a\r" keeps it. The test against pos_ stops an empty line from looking at the
  // byte before it.
  if (end != std::string_view::npos && text_end > pos_ && data_[text_end - 1] == '\r') --text_end;
  line.text = data_.substr(pos_, text_end - pos_);
  pos_ = stop;
  return true;
}

std::string_view trim_left(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && is_blank(s[b])) ++b;
  return s.substr(b);
}

std::string_view trim(std::string_view s) {
  s = trim_left(s);
  size_t e = s.size();
  while (e > 0 && is_blank(s[e - 1])) --e;
  return s.substr(0, e);
}

bool blank_line(std::string_view text) { return trim(text).empty(); }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || strncasecmp(a.data(), b.data(), a.size()) == 0);
}

namespace {
char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char down(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string upper(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = up(c);
  return out;
}

std::string capitalized(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) out[i] = i == 0 ? up(out[i]) : down(out[i]);
  return out;
}

// The length 3 is given because the literal would otherwise end at its NUL, and a NUL in text
// would go unnoticed.
bool breaks_line(std::string_view text) { return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos; }

void append_line(std::string &out, std::string_view text) {
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += text;
  out += '\n';
}

}  // namespace toolutil

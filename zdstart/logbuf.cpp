/*
 * Adds text to the end of a bounded buffer, moves a start offset past whole lines once it fills,
 * and erases the skipped part only now and then.
 */
#include "zdstart/logbuf.h"

namespace zds {

void LogBuffer::Append(std::string_view text, std::string *added, size_t *dropped) {
  added->clear();
  *dropped = 0;
  if (stopped_) return;
  if (text_.size() > start_) {
    added->push_back('\n');
    ++lines_;
  }
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') ++lines_;
    added->push_back(c);
  }
  if (text_.size() == start_ && !added->empty()) lines_ = lines_ ? lines_ : 1;
  text_ += *added;
  // Whole lines go from the front until the text fits.
  size_t cut = start_;
  while (text_.size() - cut >= capacity_) {
    size_t nl = text_.find('\n', cut);
    // No line feed is left after cut, so the remaining line cannot go; later calls add nothing.
    if (nl == std::string::npos) {
      stopped_ = true;
      break;
    }
    cut = nl + 1;
    if (lines_) --lines_;
  }
  *dropped = cut - start_;
  start_ = cut;
  if (start_ >= capacity_) {
    text_.erase(0, start_);
    start_ = 0;
  }
}

}  // namespace zds

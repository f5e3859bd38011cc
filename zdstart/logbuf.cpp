#include "zdstart/logbuf.h"

namespace zds {

void LogBuffer::Append(std::string_view text, std::string *added, size_t *dropped) {
  added->clear();
  *dropped = 0;
  if (stopped_) return;
  if (!text_.empty()) {
    added->push_back('\n');
    ++lines_;
  }
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') ++lines_;
    added->push_back(c);
  }
  if (text_.empty() && !added->empty()) lines_ = lines_ ? lines_ : 1;
  text_ += *added;
  // Whole lines go from the front until the text fits.
  size_t cut = 0;
  while (text_.size() - cut >= capacity_) {
    size_t nl = text_.find('\n', cut);
    if (nl == std::string::npos) {
      stopped_ = true;
      break;
    }
    cut = nl + 1;
    if (lines_) --lines_;
  }
  if (cut) {
    text_.erase(0, cut);
    *dropped = cut;
  }
}

}  // namespace zds

/*
 * Picks Alt letters for labels: each label placed adds its letter to the set the next one must
 * avoid.
 */
#include "toolutil/mnemonic.h"

namespace toolutil {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

char mnemonic_of(std::string_view label) {
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] != '&') return lower(label[i + 1]);
    // Steps over both characters of "&&", so "A&&B&C" yields 'c'.
    ++i;
  }
  return 0;
}

std::string place_mnemonic(std::string_view label, std::string_view taken) {
  std::string out(label);
  for (size_t i = 0; i < out.size(); ++i)
    if (alnum(out[i]) && taken.find(lower(out[i])) == std::string_view::npos) {
      out.insert(i, 1, '&');
      break;
    }
  return out;
}

std::vector<std::string> mnemonic_labels(std::string taken, std::initializer_list<std::string_view> plain) {
  std::vector<std::string> out;
  for (std::string_view label : plain) {
    out.push_back(place_mnemonic(label, taken));
    // With "o" taken, "OK" becomes "O&K" and a following "Keep" becomes "K&eep"; a label left
    // unmarked adds nothing.
    if (char m = mnemonic_of(out.back())) taken += m;
  }
  return out;
}

}  // namespace toolutil

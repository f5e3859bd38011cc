/*
 * Makes one pass over the characters with three pieces of state: the word being built, whether
 * anything was collected for it, and the open quote character, if there is one.
 */
#include "toolutil/words.h"

namespace toolutil {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool has_word = false;  // a character was collected for the current word
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 < text.size()) {
        word += text[++i];
        has_word = true;
      }
      continue;
    }
    if (quote) {
      if (c == quote)
        quote = 0;
      else {
        word += c;
        has_word = true;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (has_word) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is emptied before the next word.
      word.clear();
      has_word = false;
      continue;
    }
    word += c;
    has_word = true;
  }
  if (has_word && !quote) words.push_back(std::move(word));
  return words;
}

}  // namespace toolutil

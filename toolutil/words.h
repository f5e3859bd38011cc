// Splitting a text into words, as start files write command lines and
// environment assignments: words are separated by blanks, tabs and line
// feeds; a single or double quote starts a quoted part that ends at the same
// quote character, with separators (and the other quote character) ordinary
// inside it; a backslash, inside or outside quotes, makes the next character
// ordinary and is itself dropped.  A quoted empty part makes no word by
// itself, and a word whose quote is not closed is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace toolutil {

std::vector<std::string> split_words(std::string_view text);

}  // namespace toolutil

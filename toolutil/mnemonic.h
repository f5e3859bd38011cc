// Mnemonics of control labels: "&" marks the letter that Alt reaches, "&&"
// stands for "&" itself.  Two controls of one window with the same
// mnemonic make Alt only move the focus between them, so the buttons a
// window makes get letters that its other labels leave free.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace toolutil {

// The mnemonic of label: the character after its first single "&", in
// lower case; 0 when it has none.
char mnemonic_of(std::string_view label);

// label (which holds no "&") with a mnemonic on its first letter or digit
// that is not in taken (lower case); label as it is when every one is taken.
std::string place_mnemonic(std::string_view label, std::string_view taken);

// Labels for plain (button texts without "&") in a window whose other
// labels have the mnemonics taken: each gets the first letter or digit
// that neither those labels nor the buttons before it have.
std::vector<std::string> mnemonic_labels(std::string taken, std::initializer_list<std::string_view> plain);

}  // namespace toolutil

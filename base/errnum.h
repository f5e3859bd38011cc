// The interpreter's error numbers by name (errors.def): E_SUBSCRIPT is 17,
// E_END_OF_FILE 59, and so on.  A header of its own, without the raising
// functions of errors.h, so that the libraries below the kernel (screen,
// output handlers, keyword rows) may name the numbers too.
#pragma once

enum ZdError : int {
#define ERR(number, name, text) E_##name = number,
#include "base/errors.def"
#undef ERR
};

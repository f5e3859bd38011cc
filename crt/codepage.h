// Console code pages.  The screen layer keeps characters in the system's own
// sets and turns them into console characters through its translation tables
// (built-in or from a map file); the console characters are those of a code
// page.  On a terminal that works in UTF-8, console characters are converted
// to Unicode here, on the way to curses and on the way back from the
// keyboard.  Known code pages: 437, 850, 1252 and 28591 (ISO 8859-1).
#pragma once

#include <cstdint>

bool codepage_known(unsigned cp);

// Makes `cp` the console code page (a known one).
void codepage_select(unsigned cp);
unsigned codepage_current();

// Unicode of a console character of the current code page; 0 for none.
uint32_t codepage_to_unicode(int c);

// Console character of a Unicode character, or -1 when the code page lacks it.
int codepage_from_unicode(uint32_t u);

// Unicode of a character of the alternate (line-drawing) character set,
// named by its VT100 letter; 0 for an unknown letter.
uint32_t acs_to_unicode(int c);

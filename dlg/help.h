// On-line help: the help dialog and the help of an object.
#pragma once

#include <string_view>

struct DialogObject;

// Help tags compare at the same length, without regard to case, a "?" on
// either side matching any character.
bool help_tag_equal(std::string_view a, std::string_view b);

// Runs the program's Help dialog on the help tag of the object or of its
// nearest ancestor that has one; 14 when none has.
int help_for(DialogObject *o);

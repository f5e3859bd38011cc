// PRINT USING and DISP USING: a list of values formatted by an image (an
// IMAGE line or a string), through the image driver of image.h.
#pragma once

#include <cstdint>

// Reads the image operand and the list from the current statement (the
// token pointer at the image: a line reference or a string item) and writes
// the formatted text to `select_code` in display mode.  Errors are raised;
// output written before an error stays written.  Used by PRINT USING (the
// PRINTER IS select code), DISP USING (8) and the report writer.
void out_using(int32_t select_code);

// Screen output handler: turns one output request of the front end for
// select code 8 into cells of the screen buffer.  It decodes the in-band
// enhancement and character-set bytes, keeps display-mode text inside the
// CRT width and inside the output fields of a form, and carries out the
// request's control code.  It does not draw: the statements that write to
// the screen update it when they are done.
#pragma once

// Reads out_req; returns 0, 2 (the screen buffer refused a line or a
// character) or 120 (output field overflow).
int crthnd_out();
// Forgets the continuation state (device set-up and reset).
void crthnd_reset();
// Installs the handler in the output front end.
void crthnd_install();

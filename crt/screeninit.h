// Start of the screen: console, code-page map, curses and the buffer.
#pragma once

// Sets up the terminal and the screen buffer; ends the process on failure.
void screen_init();

// Takes LC_CTYPE from the user's environment (LC_ALL, LC_CTYPE, then the
// LANG value given, else the current LANG), so that the terminal's
// encoding is known and ncursesw can draw.  Start-up calls it again after
// it sets the C locale for everything else.
void crt_keep_ctype(const char *user_lang);

// Whether screen_init loaded a map file, and its path.
bool crt_map_loaded();
const char *crt_map_path();

// Message boxes of the console programs: one line "<title>: <text>" on
// standard error.
#pragma once

void message_box(const char *title, const char *text);

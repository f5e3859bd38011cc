// The terminal area (crtlink.cpp): the terminal layer linked into the
// interpreter.  Its install function (install_terminal, areas.def) sets the
// screen hooks and the process ending; start-up calls link_terminal_env
// once it has decided whether standard input and output are terminals.
#pragma once

// Gives the terminal layer the terminal flags of the interpreter state.
void link_terminal_env();

// Code-page map files ("cp<code page>.map" in the terminal folder): they say
// how each character of the system's three character sets is shown on the
// console and how typed console characters are read back.
//
//   # comment
//   TAVEK8 OUTPUT {
//     'a' = 0x61; 130, 131 = ALT 0x6c;
//   }
//   LDRAW INPUT
//   {
//     ...
//   }
#pragma once

// Reads the map file at `path` into the translation tables.  1: a map was
// read; 0: the file cannot be opened; -1: an error, with its line number, its
// message and the text of the offending line (empty at end of file).
int map_load(const char *path, int *line_number, const char **message, const char **line_text);

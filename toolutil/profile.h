// Profile (ini-style) files of the GUI tools: start files and the ini-style
// configuration files.  Reading walks up to three open files section by
// section and entry by entry; writing changes one entry, or removes one
// entry or one whole section, and keeps everything else of the file (comments,
// blank lines, the order of sections and entries) byte for byte.
//
// Syntax: a line whose first character is ';' or '#' is a comment; one whose
// first character is '[' and which holds ']' is a section header (the name
// between them, trimmed); another line holding '=' is an entry (the key before
// the first '=', the value after it, both trimmed).  Other lines are skipped
// when reading and kept when writing.  Entries before the first header belong
// to the section "".  Section names and keys compare without regard to case;
// the walk returns them in upper case.  Written forms: "[s]\n", "\n[s]\n" for
// a section appended to an existing file, "k=v\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>

void prof_init();
void prof_close_all();

// Opens path for reading in the first free slot and, when section is not
// empty, reads on to its header (state 0 found; 1 not found, the slot then
// stays open at the end of the file).  The slot, or -1 (errno ENOSPC when all
// three slots are in use, else the open's error).
int prof_open(const std::string &path, std::string_view section);
// Back to the start of the file and, for a section, on to its header.  The
// state (0 found, 1 not found); -1 with EINVAL for a bad slot.
int prof_seek_section(int slot, std::string_view section);
// Reads on to the next section header; name gets it in upper case.  0 found,
// 1 end of file, -1 with EINVAL for a bad slot.
int prof_next_section(int slot, std::string &name);
// Reads on to the next entry of the current section (key in upper case).  A
// section header ends the section: the slot is left at that header, so that
// prof_next_section finds it, and the result is 1.  0 found, 1 end of the
// section, -1 with EINVAL for a bad slot.
int prof_next_entry(int slot, std::string &key, std::string &value);
// 0, or -1 with EINVAL for a bad slot.
int prof_close(int slot);

// The value of the first entry key of section (for "": before the first
// header) in path, or dflt when the file, the section or the key is missing.
std::string prof_get_string(std::string_view section, std::string_view key, std::string_view dflt,
                            const std::string &path);

// The same over a file's content.
std::optional<std::string> prof_find(std::string_view data, std::string_view section, std::string_view key);

// Key and value: sets the entry (in place of the first one with that key,
// else at the end of the section, else in a new section at the end).  Key
// alone: removes the first entry with that key.  Neither: removes the whole
// section (comments inside it stay; blank lines directly before its header
// go with it).  A missing file is created only to set an entry.  1 on
// success; 0 on failure, the file untouched.  Anything that could not be read
// back as written is refused: a line break; a key holding "=", with blanks at
// either end, or beginning with "[", ";" or "#"; a section holding "]" or with
// blanks at either end; a value with blanks at either end.
int prof_write(std::string_view section, std::optional<std::string_view> key,
               std::optional<std::string_view> value, const std::string &path);

// The checks and the file image of prof_write, on the image in.
bool prof_writable(std::string_view section, std::optional<std::string_view> key,
                   std::optional<std::string_view> value);
std::string prof_rewrite(std::string_view in, std::string_view section, std::optional<std::string_view> key,
                         std::optional<std::string_view> value);

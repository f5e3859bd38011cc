// Keyword-directive files: line-oriented configuration files whose lines
// are directives made of a keyword, a fixed number of key words and a value
// (NUSERS 10, VOLUME DATA /data, LOCK a b value).  The library lists the
// directives of a file, reads the value of one and replaces or removes one
// while the rest of the file stays byte for byte as it was.
//
// Syntax: a line whose first character is ';' or '#' is a comment; words are
// separated by white space; a word that begins with '"' runs to the next '"'
// and then to the next white space, quotes included; a key word of more than
// 255 characters makes no directive.  The value is the rest of the line from
// its first to its last non-blank character.  Lines that are no directive are
// skipped when reading and copied when writing.  A directive is written as
// "<key> <value>\n".
//
// Results and errno as the callers expect them: nothing is shown here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// One parsed line: up to three words (the keyword and its key words), the
// value, the number of words read and the keyword id (0: none).
struct KeywordDirective {
  std::string words[3];
  std::string value;
  int nwords = 0;
  int id = 0;
  // The words joined by single blanks.
  std::string key() const;
  // Same number of words and each word equal.
  bool matches(const KeywordDirective &other) const;
};

// The open-file table: three slots.
void kw_init();
void kw_close_all();
// The slot of path opened for reading, or -1 (errno ENOSPC when all three
// slots are in use, else the open's error).
int kw_open(const std::string &path);
// 0, or -1 with EINVAL for a bad slot or an uninitialised table.
int kw_close(int slot);
// Reads on to the next directive and puts its key into key.  0 a directive
// was read, 1 end of file, -1 with EINVAL for a bad slot.
int kw_next_key(int slot, std::string &key);

// The keyword id of text when it parses as a directive, else 0.
int kw_keyword_id(std::string_view text);
// Parses one line (without its line end).  1 when it is a directive, else 0.
int kw_parse(KeywordDirective &directive, std::string_view line);
// True when key is the key of a directive: it parses, carries no value and
// holds no line break.
bool kw_valid_key(std::string_view key);

// value becomes the value of the first directive of path whose words equal
// key's and the result its length; 0 (value empty) when the file cannot be
// read or has no such directive; -1 when key does not parse.
int kw_get_value(std::string_view key, std::string &value, const std::string &path);

// Replaces the first directive matching key by "<key> <value>" (appended when
// there is none), or removes it when no value is given.  Empty lines directly
// before the removed line go with it.  1 on success, 0 on failure (the file
// is then untouched), -1 when key is no directive key.  A value that could
// not be read back as written (a line break, blanks at either end) is
// refused.
int kw_set_value(std::string_view key, std::optional<std::string_view> value, const std::string &path);

// The file image after kw_set_value's change, from the image in.
std::string kw_rewrite(std::string_view in, const KeywordDirective &key, std::optional<std::string_view> line);

// Puts the written file temporary in place of target (target's symbolic links
// followed, its mode kept).  0 on success; -1 with errno on failure, when the
// target is as it was and temporary is removed.
int replace_file(const std::string &temporary, const std::string &target);

/*
 * Builds in-memory tables of volumes, printers, the MSI name and the date and time formats from
 * line-oriented text, and answers lookups on them. Text flows from read_config through
 * read_config_files and read_config_stream, which passes it line by line to parse_line; that
 * function stores into the file-scope tables. Lookups take the first matching row and single
 * settings keep their first non-empty value, so the user's file, read before the system's, takes
 * precedence. The tables accumulate over calls until clear_config. A syntax error ends the reading
 * of its own file but not of the other one.
 */
#include "kernel/src/zconfig.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/instdir.h"
#include "platform/fs.h"

namespace {

// Rows stay in reading order, and the row number is the volume index that callers see.
std::vector<volume_row> g_volumes;
std::vector<printer_row> g_printers;
// Empty means not set yet, here and in the two format buffers below; parse_line tests this so that
// a later line cannot replace an earlier value.
char g_msi[VOLUME_NAME_MAX + 1];
char g_date_format[FORMAT_MAX + 1];
char g_time_format[FORMAT_MAX + 1];

// Keyword tokens of the configuration files.
enum Token { T_NONE = 0, T_MSI = 1, T_VOLUME, T_PRINTER, T_JEX, T_OTHER, T_PIPE, T_FILE, T_PORT,
             T_SYSTEM, T_DATE, T_TIME };

// The word must be in capitals, because token() raises only the input letter before comparing.
struct Keyword {
  Token token;
  const char *word;
};

// Tried in this order; the first whose letters begin the word wins.
const Keyword kKeywords[] = {
    {T_MSI, "MSI"},   {T_VOLUME, "VOLUME"}, {T_PRINTER, "PRINTER"}, {T_JEX, "JEX"},
    {T_OTHER, "OTHER"}, {T_FILE, "FILE"},   {T_PIPE, "PIPE"},       {T_PORT, "PORT"},
    {T_SYSTEM, "SYSTEM"}, {T_DATE, "DATE"}, {T_TIME, "TIME"},
};

// One line being parsed.  A syntax error records its message and the column
// where reading stopped; every step returns false after it.
class LineParser {
 public:
  // Keeps a reference, not a copy: the line must stay alive and unchanged while the parser is in
  // use.
  explicit LineParser(const std::string &line) : s_(line) {}

  const char *error() const { return error_; }
  std::size_t column() const { return pos_; }

  // Leaves pos_ alone, so a step that wants the error marked at the start of a value moves pos_
  // back before calling this.
  bool fail(const char *message) {
    error_ = message;
    return false;
  }

  void skip_blanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  bool at_end() {
    skip_blanks();
    return pos_ >= s_.size() || s_[pos_] == '#';
  }

  // A keyword at the current position (T_NONE when none matches).
  Token token() {
    skip_blanks();
    // No word boundary is needed after a match: "printer11" reads as PRINTER followed by the
    // number 11. Without a match pos_ stays on the first non-blank character.
    for (const Keyword &k : kKeywords) {
      std::size_t n = std::strlen(k.word), i = 0;
      while (i < n && pos_ + i < s_.size() &&
             std::toupper(static_cast<unsigned char>(s_[pos_ + i])) == k.word[i])
        ++i;
      if (i == n) {
        pos_ += n;
        return k.token;
      }
    }
    return T_NONE;
  }

  // A string of at most `max` characters into `out` (max + 1 bytes).
  bool string(char *out, int max) {
    if (at_end()) return fail("String value expected");
    std::size_t start = pos_, end;
    char quote = s_[pos_];
    // Quotes permit blanks and an empty value. A '#' ends the scan even inside them, so a quoted
    // value containing one is reported as a missing quote.
    if (quote == '"' || quote == '\'') {
      start = ++pos_;
      while (pos_ < s_.size() && s_[pos_] != quote && s_[pos_] != '#' && s_[pos_] != '\0') ++pos_;
      if (pos_ >= s_.size() || s_[pos_] != quote) return fail("Missing quote");
      end = pos_++;
    } else {
      while (pos_ < s_.size() && s_[pos_] != '#' && s_[pos_] != '\0' &&
             !std::isspace(static_cast<unsigned char>(s_[pos_])))
        ++pos_;
      end = pos_;
    }
    std::size_t len = end - start;
    if (len > static_cast<std::size_t>(max)) {
      pos_ = start;
      return fail("String length exceeds maximum");
    }
    // Reached only when len is at most max, so the terminator fits in the max + 1 bytes; on
    // failure out is not touched.
    std::memcpy(out, s_.data() + start, len);
    out[len] = '\0';
    return true;
  }

  // A decimal integer with optional sign in lo..hi.
  bool number(long lo, long hi, int32_t *out) {
    skip_blanks();
    std::size_t start = pos_;
    bool neg = false;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) neg = s_[pos_++] == '-';
    if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      pos_ = start;
      return fail("Improper numeric value");
    }
    long v = 0;
    bool big = false;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      // The guard keeps v at or below 9999999, which fits a 32-bit long. For 12345678, v is
      // 1234567 when the 8 arrives, so big is set and the value is rejected whatever the range;
      // leading zeros do no harm.
      if (v < 1000000) v = v * 10 + (s_[pos_] - '0');
      else big = true;
      ++pos_;
    }
    if (neg) v = -v;
    if (big || v < lo || v > hi) {
      pos_ = start;
      return fail("Illegal value");
    }
    *out = static_cast<int32_t>(v);
    return true;
  }

  bool end_of_statement() {
    if (!at_end()) return fail("EOL or '#' expected");
    return true;
  }

 private:
  const std::string &s_;
  std::size_t pos_ = 0;
  const char *error_ = nullptr;
};

template <class Row>
bool append_row(std::vector<Row> &rows, const Row &row) {
  try {
    rows.push_back(row);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Parses one line; returns false with the parser's error set.
bool parse_line(LineParser &p) {
  // A blank or comment-only line is valid. Every statement below is read to its end before
  // anything is stored, so a line with a syntax error leaves the tables as they were.
  if (p.at_end()) return true;
  Token t = p.token();
  switch (t) {
    case T_NONE:
      return p.fail("token expected");
    case T_MSI: {
      char name[VOLUME_NAME_MAX + 1];
      if (!p.string(name, VOLUME_NAME_MAX) || !p.end_of_statement()) return false;
      if (!g_msi[0]) std::strcpy(g_msi, name);
      return true;
    }
    case T_VOLUME: {
      volume_row row{};
      if (!p.string(row.name, VOLUME_NAME_MAX) || !p.string(row.path, VOLUME_PATH_MAX))
        return false;
      // An optional third string overwrites the second as the path: VOLUME C /a /b stores the path
      // /b.
      if (!p.at_end() && !p.string(row.path, VOLUME_PATH_MAX)) return false;
      if (!p.end_of_statement()) return false;
      if (!append_row(g_volumes, row)) return p.fail("Memory overflow");
      return true;
    }
    case T_PRINTER: {
      printer_row row{};
      row.language = 1;
      if (!p.number(-2, 99, &row.select_code)) return false;
      if (row.select_code >= 8 && row.select_code <= 10)
        return p.fail("Printer select codes 8 .. 10 are reserved");
      Token k = p.token();
      // The language word is optional. If it is absent, k already holds the kind and no further
      // token may be read. PRINTER 11 OTHER FILE out.txt gives select code 11, language 0, kind
      // PK_FILE and text out.txt.
      if (k == T_JEX || k == T_OTHER) {
        row.language = k == T_JEX ? 1 : 0;
        k = p.token();
      }
      switch (k) {
        case T_PIPE: row.kind = PK_PIPE; break;
        case T_FILE: row.kind = PK_FILE; break;
        case T_SYSTEM: row.kind = PK_SYSTEM; break;
        default: return p.fail("'PIPE', 'SYSTEM' or 'FILE' expected");
      }
      if (!p.string(row.text, PRINTER_TEXT_MAX) || !p.end_of_statement()) return false;
      if (!append_row(g_printers, row)) return p.fail("Memory overflow");
      return true;
    }
    case T_PORT: {
      printer_row row{};
      row.language = 0;
      row.kind = PK_PORT;
      if (!p.number(-2, 99, &row.select_code) || !p.string(row.text, PRINTER_TEXT_MAX) ||
          !p.end_of_statement())
        return false;
      if (!append_row(g_printers, row)) return p.fail("Memory overflow");
      return true;
    }
    case T_DATE: {
      char fmt[FORMAT_MAX + 1];
      if (!p.string(fmt, FORMAT_MAX) || !p.end_of_statement()) return false;
      if (!g_date_format[0]) {
        // These two spellings, in capitals only, are translated to strftime form; other text is
        // stored as written and must already be a strftime format.
        if (std::strcmp(fmt, "MM/DD/YY") == 0) std::strcpy(g_date_format, "%m/%d/%y");
        else if (std::strcmp(fmt, "DD.MM.YY") == 0) std::strcpy(g_date_format, "%d.%m.%y");
        else std::strcpy(g_date_format, fmt);
      }
      return true;
    }
    case T_TIME: {
      char fmt[FORMAT_MAX + 1];
      if (!p.string(fmt, FORMAT_MAX) || !p.end_of_statement()) return false;
      if (!g_time_format[0]) std::strcpy(g_time_format, fmt);
      return true;
    }
    default:  // JEX, OTHER, FILE, PIPE, SYSTEM cannot begin a line
      return p.fail("Illegal token");
  }
}

// Reads one file.  Returns 1 (read, or absent), or -1.
int read_file(const char *path) {
  std::FILE *f = fs::open_stream(path);
  if (!f) {
    // An absent file is normal, since either configuration file may be missing; this relies on
    // errno as left by the failed open.
    if (errno == ENOENT) return 1;
    std::perror(path);
    return -1;
  }
  int result = read_config_stream(f);
  std::fclose(f);
  return result;
}

// Appends the value of $NAME references and the other characters of `src`
// to `out`; false when the result does not fit in `size` bytes.  A reference
// without a value (empty name, too long, unset or empty variable) is copied
// as written.
bool expand_path(const char *src, char *out, std::size_t size) {
  std::size_t n = 0;
  auto put = [&](const char *s, std::size_t len) {
    // Using >= keeps one byte free for the terminator: with size 8, at most 7 characters are
    // accepted.
    if (n + len >= size) return false;
    std::memcpy(out + n, s, len);
    n += len;
    return true;
  };
  for (const char *s = src; *s;) {
    if (*s == '$') {
      const char *name = s + 1, *e = name;
      // Names consist of ASCII letters and digits only, so an underscore ends one: $MY_DIR looks
      // up MY and then copies _DIR.
      while (std::isalnum(static_cast<unsigned char>(*e)) && static_cast<unsigned char>(*e) < 128)
        ++e;
      std::size_t len = static_cast<std::size_t>(e - name);
      const char *value = nullptr;
      if (len > 0 && len <= 79) {
        char var[80];
        std::memcpy(var, name, len);
        var[len] = '\0';
        value = std::getenv(var);
      }
      // The value is copied without being scanned again, so a '$' inside it stays literal. With
      // HOME set to /home/u, $HOME/data becomes /home/u/data/ after the closing slash is added.
      if (value && *value) {
        if (!put(value, std::strlen(value))) return false;
      } else if (!put(s, len + 1)) {
        return false;
      }
      s = e;
    } else {
      if (!put(s, 1)) return false;
      ++s;
    }
  }
  if (n > 0 && out[n - 1] != '/' && !put("/", 1)) return false;
  if (size) out[n] = '\0';
  return true;
}

}  // namespace

int read_config_stream(std::FILE *f) {
  std::string line;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
    // A file ending in a newline leaves an empty line here, which is skipped; a last line without
    // a newline is still parsed, and the loop ends after it.
    if (c == EOF && line.empty()) break;
    // Accepts files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    LineParser p(line);
    if (!parse_line(p)) {
      // The caret is padded by the column count, placing it under the character where parsing
      // stopped. Rows stored from earlier lines remain in the tables.
      std::fprintf(stderr, "%s\n%*s^\nIllegal config file: %s\n", line.c_str(),
                   static_cast<int>(p.column()), "", p.error());
      return -1;
    }
    if (c == EOF) break;
  }
  return 1;
}

// Needed before configuring afresh, since otherwise new rows go behind the old ones and the old
// MSI and formats stay in force.
void clear_config() {
  g_volumes.clear();
  g_printers.clear();
  g_msi[0] = g_date_format[0] = g_time_format[0] = '\0';
}

int read_config_files(const char *user_file, const char *system_file) {
  int result = 1;
  if (user_file && read_file(user_file) < 0) result = -1;
  // Read even if the user's file failed, so that errors in both files are reported in one run.
  if (system_file && read_file(system_file) < 0) result = -1;
  if (result < 0) return -1;
  // Tested before the MSI check, because map_device also fails on an empty table and would then
  // blame the MSI device.
  if (g_volumes.empty()) {
    std::fputs("Illegal config file: No VOLUMEs defined at all\n", stderr);
    std::exit(1);
  }
  if (map_device(nullptr, nullptr, 0, nullptr) != 0) {
    std::fputs("Illegal config file: Specified MSI device is undefined\n", stderr);
    std::exit(1);
  }
  return 1;
}

int read_config() {
  std::string user;
  if (const char *home = std::getenv("HOME"); home && *home) {
    user = home;
    if (user.back() != '/') user += '/';
    user += "zand.rc";
  }
  std::string system = get_etc_dir();
  system += "/zand.config";
  // Without a usable HOME the user's file is passed as null and skipped.
  return read_config_files(user.empty() ? nullptr : user.c_str(), system.c_str());
}

int map_device(const char *name, char *path, std::size_t pathsize, int *index) {
  // From here on a null name means that no MSI is set either, which selects row 0 if there is one.
  if (!name || !*name) name = g_msi[0] ? g_msi : nullptr;
  int found = -1;
  if (!name) {
    if (!g_volumes.empty()) found = 0;
  } else {
    for (std::size_t i = 0; i < g_volumes.size(); ++i) {
      if (std::strcmp(g_volumes[i].name, name) == 0) {
        found = static_cast<int>(i);
        break;
      }
    }
  }
  if (found < 0) return -1;
  // Set before the path is expanded, so the index is valid even when the result is -2.
  if (index) *index = found;
  if (path && !expand_path(g_volumes[found].path, path, pathsize)) {
    if (pathsize) path[0] = '\0';
    return -2;
  }
  return 0;
}

int get_device(int index, char *out_name, const char *out_templates[2]) {
  if (out_templates) {
    // Filled in before the index is checked, so a caller can obtain the templates with an invalid
    // index.
    out_templates[0] = ":XXXXXX";
    out_templates[1] = "XXX";
  }
  if (index < 0 || index >= volume_count()) return -1;
  if (out_name) std::strcpy(out_name, g_volumes[index].name);
  return 0;
}

int get_printer(int select_code, int *out_kind, char *out_text) {
  // With duplicate select codes the earliest row wins, so a user's printer hides a system one with
  // the same code.
  for (const printer_row &r : g_printers) {
    if (r.select_code == select_code) {
      if (out_kind) *out_kind = r.kind;
      if (out_text) std::strcpy(out_text, r.text);
      return 1;
    }
  }
  return -1;
}

const char *date_format() { return g_date_format[0] ? g_date_format : "%m/%d/%y"; }
const char *time_format() { return g_time_format[0] ? g_time_format : "%H:%M:%S"; }

int volume_count() { return static_cast<int>(g_volumes.size()); }
// The pointer leads into the vector and is good only until more configuration is read or
// clear_config runs; printer_at has the same limit.
const volume_row *volume_at(int index) {
  return index >= 0 && index < volume_count() ? &g_volumes[index] : nullptr;
}
int printer_count() { return static_cast<int>(g_printers.size()); }
const printer_row *printer_at(int index) {
  return index >= 0 && index < printer_count() ? &g_printers[index] : nullptr;
}
const char *msi_name() { return g_msi; }

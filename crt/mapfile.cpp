/*
 * Parses a map file line by line and stores its entries in the shared translation tables.
 * map_load() walks through the sections, each a character-set name, a direction and a braced body,
 * and picks the table that the body fills. The line reader drops blank and comment lines and
 * counts lines for error reports, while parse_entries() and parse_code() take one body line apart.
 * Entries take effect as they are parsed, so those read before an error stay in the tables.
 */
#include "crt/mapfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "crt/tables.h"
#include "platform/fs.h"

namespace {

constexpr int kMaxLine = 256;
constexpr int kMaxSources = 80;

const char kEof[] = "unexpected eof";
const char kNoName[] = "characterset name expected";
const char kNoDirection[] = "'input' or 'output' expected";
const char kNoBrace[] = "'{' expected";
const char kSyntax[] = "syntax error";

// `line` holds one line at a time, so a pointer from next() is good only until the following call.
// The two spare bytes take the newline and the terminator of a line with the full 256 characters.
struct Reader {
  explicit Reader(FILE *file) : f(file) {}
  FILE *f;
  int line_no = 0;
  char line[kMaxLine + 2];
  bool too_long = false;

  // Next line that is neither empty nor a comment; returns the text after its
  // leading blanks, or nullptr at end of file.
  const char *next() {
    for (;;) {
      if (!std::fgets(line, sizeof line, f)) return nullptr;
      ++line_no;
      size_t n = std::strlen(line);
      too_long = false;
      if (n > 0 && line[n - 1] == '\n') {
        line[--n] = 0;
      } else if (n > kMaxLine) {
        // Longer than a line may be: skip the rest of it and report it.
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {}
        too_long = true;
        line[kMaxLine] = 0;
      }
      if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
      const char *p = skip(line);
      // An overlong line is returned even if it is a comment, so that the caller can see
      // `too_long` and report it.
      if (!too_long && (*p == 0 || *p == '#')) continue;
      return p;
    }
  }
  static const char *skip(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
  }
};

// Only all-upper or all-lower spelling matches. Callers advance by the length of one spelling, so
// both must be equally long.
bool starts(const char *p, const char *a, const char *b) {
  return std::strncmp(p, a, std::strlen(a)) == 0 || std::strncmp(p, b, std::strlen(b)) == 0;
}

// One code: a number (decimal, 0 octal, 0x hexadecimal; low 8 bits) or a
// quoted character.  Returns false on anything else.
bool parse_code(const char *&p, int *code) {
  p = Reader::skip(p);
  if (*p == '\'') {
    // The check of p[1] comes first so that p[2] is not read beyond the end of the line.
    if (p[1] == 0 || p[2] != '\'') return false;
    *code = (unsigned char)p[1];
    p += 3;
    return true;
  }
  if (!std::isdigit((unsigned char)*p)) return false;
  unsigned long v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (!std::isxdigit((unsigned char)*p)) return false;
    while (std::isxdigit((unsigned char)*p)) {
      int d = std::isdigit((unsigned char)*p) ? *p - '0' : (std::tolower((unsigned char)*p) - 'a' + 10);
      // The mask prevents overflow on long numbers and leaves the low 8 bits, the only ones kept,
      // unaffected.
      v = ((v << 4) | unsigned(d)) & 0xFFFF;
      ++p;
    }
  } else if (p[0] == '0') {
    while (*p >= '0' && *p <= '7') v = ((v << 3) | unsigned(*p++ - '0')) & 0xFFFF;
    // An 8 or 9 stops the octal loop, so 08 is refused here, whereas 017 gives 15.
    if (std::isdigit((unsigned char)*p)) return false;
  } else {
    while (std::isdigit((unsigned char)*p)) v = (v * 10 + unsigned(*p++ - '0')) & 0xFFFF;
  }
  if (std::isalnum((unsigned char)*p) || *p == '_') return false;
  *code = int(v & 0xFF);
  return true;
}

// The entries of one mapping line.
bool parse_entries(const char *p, uint32_t *table, uint8_t *mapped, int size, bool output) {
  // A line holds one or more complete entries, each closed by a semicolon. For output, "130, 131 =
  // ALT 0x6c;" stores 0x6c with CH_ALT at 130 and 131 and marks both as mapped.
  p = Reader::skip(p);
  if (*p == 0) return false;
  while (*p) {
    int sources[kMaxSources];
    int n = 0;
    for (;;) {
      int c;
      // After a comma another code must follow, so "130, = 5;" fails here.
      if (!parse_code(p, &c) || c >= size) return false;
      if (n == kMaxSources) return false;
      sources[n++] = c;
      p = Reader::skip(p);
      if (*p == ',') { ++p; continue; }
      break;
    }
    if (*p != '=') return false;
    p = Reader::skip(p + 1);
    uint32_t flag = 0;
    if (output && (std::strncmp(p, "ALT", 3) == 0 || std::strncmp(p, "alt", 3) == 0)) {
      flag = CH_ALT;
      p += 3;
    }
    int target;
    if (!parse_code(p, &target)) return false;
    p = Reader::skip(p);
    if (*p != ';') return false;
    p = Reader::skip(p + 1);
    for (int i = 0; i < n; ++i) {
      // Nothing of an entry is stored until its semicolon has been seen.
      table[sources[i]] = uint32_t(target) | flag;
      if (mapped) mapped[sources[i]] = 1;
    }
  }
  return true;
}

}  // namespace

int map_load(const char *path, int *line_number, const char **message, const char **line_text) {
  // Static because the caller receives a pointer to it; the text lasts until the next failing call
  // overwrites it.
  static char offending[kMaxLine + 2];
  FILE *f = fs::open_stream(path);
  if (!f) return 0;
  Reader r(f);
  int sections = 0;
  // Closes the file as well, so every error exit must go through here and do nothing more with
  // `f`.
  auto fail = [&](const char *msg, bool at_eof) {
    *line_number = r.line_no;
    *message = msg;
    if (at_eof) offending[0] = 0;
    else std::snprintf(offending, sizeof offending, "%s", r.line);
    *line_text = offending;
    std::fclose(f);
    return -1;
  };
  for (;;) {
    const char *p = r.next();
    if (!p) {
      // End of file is normal between sections, but a file without a single section is an error.
      if (sections == 0) return fail(kEof, true);
      break;
    }
    // Character-set name.
    static const struct { const char *upper, *lower; int size; } kSets[] = {
        {"TAVEK8", "tavek8", 256}, {"SYSCTRL", "sysctrl", 128}, {"LDRAW", "ldraw", 128}};
    int set = -1;
    for (int i = 0; i < 3; ++i)
      if (starts(p, kSets[i].upper, kSets[i].lower)) { set = i; p += std::strlen(kSets[i].upper); break; }
    if (set < 0 || r.too_long) return fail(kNoName, false);
    // Direction, on this line or a later one.
    p = Reader::skip(p);
    // Each part of a section's heading may stand on the same line as the one before or on a later
    // line.
    if (*p == 0 && !(p = r.next())) return fail(kNoDirection, true);
    bool output;
    if (starts(p, "INPUT", "input")) { output = false; p += 5; }
    else if (starts(p, "OUTPUT", "output")) { output = true; p += 6; }
    else return fail(kNoDirection, false);
    // Opening brace; the rest of its line is not read.
    p = Reader::skip(p);
    if (*p == 0 && !(p = r.next())) return fail(kNoBrace, true);
    if (*p != '{') return fail(kNoBrace, false);
    CrtTables &t = crt_tables;
    uint32_t *table;
    uint8_t *mapped = nullptr;
    // The case numbers are positions in kSets, so the two must be changed together. For input
    // `mapped` stays null and parse_entries() marks nothing.
    switch (set) {
      case 0: table = output ? t.out0 : t.in0; if (output) mapped = t.mapped_out0; break;
      case 1: table = output ? t.out1 : t.in1; if (output) mapped = t.mapped_out1; break;
      default: table = output ? t.out2 : t.in2; if (output) mapped = t.mapped_out2; break;
    }
    for (;;) {
      p = r.next();
      if (!p) return fail(kSyntax, true);
      if (*p == '}') break;
      if (r.too_long || !parse_entries(p, table, mapped, kSets[set].size, output)) return fail(kSyntax, false);
    }
    ++sections;
  }
  std::fclose(f);
  return 1;
}

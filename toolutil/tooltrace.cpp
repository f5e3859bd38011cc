/*
 * Formats trace lines, buffer dumps and error reports and sends them to the environment's debug
 * output; errors and failed assertions also open its message box. A table with one level for each
 * letter decides which Trace lines pass, while raw lines, dumps and ShowError's lines bypass it.
 */
#include "toolutil/tooltrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/trace.h"
#include "toolutil/toolenv.h"

using toolutil::tool_env;

namespace {

unsigned char g_levels[26];

std::string vformat(const char *format, va_list ap) {
  va_list copy;
  // The first vsnprintf uses up its argument list, so it gets a copy and ap stays fresh for a
  // second pass.
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the closing NUL: 511 characters fit the buffer, 512 need the larger string.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

void output(const std::string &text) { tool_env().debug_output(text); }

}  // namespace

void trace_set_flags(const char *text) { debug_parse_flags(text, g_levels); }

void trace_flags_from_env() { trace_set_flags(std::getenv("ZANDREL_TOOL_TRACE")); }

bool TraceEnabled(int letter, int level) {
  // Levels are unsigned and start at 0, so level 0 lines pass for any letter from A to Z.
  return letter >= 'A' && letter <= 'Z' && g_levels[letter - 'A'] >= level;
}

void Trace(int letter, int level, const char *format, ...) {
  if (!TraceEnabled(letter, level)) return;
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  // Lines are formatted up to 8191 characters.
  if (text.size() > 8191) text.resize(8191);
  std::string line;
  const char *body = text.c_str();
  // A leading line feed moves ahead of the prefix: "\nopen" for N at level 1 gives "\nN1: open\n".
  if (*body == '\n') {
    line += '\n';
    ++body;
  }
  line += static_cast<char>(letter);
  line += std::to_string(level);
  line += ": ";
  line += body;
  line += '\n';
  output(line);
}

void TraceRaw(const char *text) { output(std::string(text ? text : "") + "\n"); }

std::string trace_dump_text(const char *title, const void *data, int size) {
  std::string out = "(";
  out += std::to_string(size);
  out += " bytes) ";
  out += title ? title : "";
  out += "\n";
  const auto *b = static_cast<const unsigned char *>(data);
  for (int row = 0; row < size; row += 16) {
    char cell[16];
    std::snprintf(cell, sizeof cell, "%03x:", row);
    out += cell;
    for (int i = 0; i < 16; ++i) {
      if (row + i < size) {
        std::snprintf(cell, sizeof cell, " %02x", b[row + i]);
        out += cell;
      } else {
        // Three blanks match the width of one byte's cell, keeping the bar in its column when the
        // last row is short.
        out += "   ";
      }
    }
    out += " |";
    for (int i = 0; i < 16; ++i) {
      if (row + i < size)
        out += b[row + i] >= 32 && b[row + i] <= 126 ? static_cast<char>(b[row + i]) : '.';
      else
        out += ' ';
    }
    out += "|\n";
  }
  return out;
}

void TraceDump(const char *title, const void *data, int size) { output(trace_dump_text(title, data, size)); }

void ShowError(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  tool_env().box(toolutil::BoxKind::Error, "General Failure", text);
  // The box has already received the text with its line feeds; the trace needs it as a single
  // line.
  for (char &c : text)
    if (c == '\n') c = ' ';
  TraceRaw(("*** Error: " + text).c_str());
}

void AssertFailed(const char *expression, const char *file, int line) {
  const char *slash = std::strrchr(file, '/');
  const char *name = slash ? slash + 1 : file;
  // The trace goes out before the box, which may wait for the user.
  Trace('S', 0, "Assertion failed: %s, file %s, line %d", expression, name, line);
  char text[1024];
  std::snprintf(text, sizeof text,
                "Assertion Failed:\n\n%s\nFile \"%s\", line %d\n\nThe program will be aborted immediately.",
                expression, name, line);
  tool_env().box(toolutil::BoxKind::Error, "General Failure", text);
  std::exit(1);
}

/*
 * Filters diagnostic lines through a table of 26 levels, one per letter, and writes them to one
 * shared stream. debug_log offers level-0 text to the sink, then formats what debug_test admits
 * and hands it to debug_write, which adds the process id and flushes. debug_dump prints a heading
 * and leaves the rows to debug_hexdump. Writers and setters of the stream and levels hold one
 * lock, while debug_test and the sink pointer go without it.
 */
#include "base/trace.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// All zero at start-up, which still admits level 0, since debug_test asks for level <= 0.
unsigned char g_levels[26];
FILE *g_stream = stderr;
// Lines may come from the interpreter and from helper threads; one line is
// written as a whole.
std::recursive_mutex g_lock;

}  // namespace

void debug_set_file(FILE *stream) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // Passing the current stream again must not close it, as it stays in use. A null stream turns
  // output off: the writers return early.
  if (g_stream && g_stream != stderr && g_stream != stdout && g_stream != stream) std::fclose(g_stream);
  g_stream = stream;
}

FILE *debug_get_file() { return g_stream; }

void debug_parse_flags(const char *text, unsigned char levels[26]) {
  std::memset(levels, 0, 26);
  if (!text) return;
  for (const char *p = text; *p;) {
    char c = *p++;
    if (c == '*') {
      // Order counts: "K3*" leaves K at 1, while "*K3" leaves it at 3.
      std::memset(levels, 1, 26);
    } else if (c >= 'A' && c <= 'Z') {
      unsigned level = 0;
      bool digits = false;
      while (*p >= '0' && *p <= '9') {
        digits = true;
        // Growth stops at 255 or above, so long digit runs are consumed without overflow: "K1000"
        // reaches 1000 and is stored as 255.
        if (level < 255) level = level * 10 + static_cast<unsigned>(*p - '0');
        ++p;
      }
      if (!digits) level = 1;
      levels[c - 'A'] = static_cast<unsigned char>(level > 255 ? 255 : level);
    }
  }
}

void debug_set_flags(const char *text) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  debug_parse_flags(text, g_levels);
  if (!text) return;
  if (*text && g_stream && g_stream != stderr) {
    char when[128];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(when, sizeof when, "%c", &tmv);
    std::fprintf(g_stream, "\n** %s", when);
    std::fprintf(g_stream, "   Flags = [%s]\n\n", text);
    std::fflush(g_stream);
  }
}

bool debug_test(int letter, int level) {
  if (letter < 'A' || letter > 'Z') return false;
  return level <= g_levels[letter - 'A'];
}

void debug_write(int letter, int level, const char *text) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!g_stream) return;
  if (!text) text = "";
  // A leading newline goes out ahead of the process id, so the prefix stays on the same line as
  // its text.
  if (*text == '\n') {
    std::fputc('\n', g_stream);
    ++text;
  }
  std::fprintf(g_stream, "(%5d) %c%d: %s\n", static_cast<int>(getpid()), letter, level, text);
  std::fflush(g_stream);
}

namespace {
void (*g_sink)(const char *text);
}

void debug_set_sink(void (*sink)(const char *text)) { g_sink = sink; }

void debug_log(int letter, int level, const char *format, ...) {
  if (g_sink && level == 0) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_sink(text);
  }
  if (!debug_test(letter, level)) return;
  char small[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    debug_write(letter, level, small);
    return;
  }
  // Reached from 1024 characters up; n excludes the NUL, hence the extra byte. The arguments are
  // started again because the first vsnprintf consumed them.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  debug_write(letter, level, big.c_str());
}

void debug_hexdump(const void *buffer, int length, int offset) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!g_stream || !buffer) return;
  const auto *b = static_cast<const unsigned char *>(buffer);
  for (int row = offset; row < length; row += 16) {
    char line[16 * 3 + 16 + 16];
    int pos = std::snprintf(line, sizeof line, "%03x:", row);
    for (int i = 0; i < 16; ++i) {
      if (row + i < length)
        pos += std::snprintf(line + pos, sizeof line - pos, " %02x", b[row + i]);
      else
        pos += std::snprintf(line + pos, sizeof line - pos, "   ");
    }
    std::fputs(line, g_stream);
    std::fputs(" |", g_stream);
    for (int i = 0; i < 16; ++i) {
      if (row + i < length) {
        unsigned char c = b[row + i];
        std::fputc(c < 32 || c == 127 ? '.' : c, g_stream);
      } else {
        std::fputc(' ', g_stream);
      }
    }
    std::fputs("|\n", g_stream);
  }
}

void debug_dump(const char *title, const void *buffer, int length) {
  // debug_hexdump takes the same lock again below, so the mutex has to be recursive.
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (!g_stream) return;
  std::fprintf(g_stream, "(%5d) %s\n", static_cast<int>(getpid()), title ? title : "");
  std::fprintf(g_stream, "buffer contains %d bytes of data\n", length);
  if (length < 1024) {
    debug_hexdump(buffer, length, 0);
  } else {
    debug_hexdump(buffer, 256, 0);
    std::fputs("... skipped ...\n", g_stream);
    // Rounding down to a multiple of 16 keeps the row labels aligned: for 1030 bytes, 774 becomes
    // 768, so the tail is 262 bytes.
    debug_hexdump(buffer, length, (length - 256) & ~15);
  }
  std::fflush(g_stream);
}

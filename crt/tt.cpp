#include "crt/tt.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "crt/console.h"
#include "crt/crtenv.h"
#include "crt/keymap.h"
#include "crt/keys.h"
#include "crt/ncport.h"
#include "crt/port.h"
#include "crt/screen.h"
#include "crt/tables.h"
#include "platform/termsig.h"
#include "platform/linesvc.h"

bool tt_terminating();

namespace {

constexpr int kQueueSize = 512;

struct Terminal {
  bool open = false;
  bool screen = false;
  bool interactive = false;
  int queue[kQueueSize];
  int q_count = 0, q_wr = 0, q_rd = 0;
  int mode = 0;
  uint8_t special[MAX_KBD_SPECIAL];
  bool esc_pending = false;
  bool polling = false;
  uint32_t keys_seen = 0;  // arrival number of the last key the poll looked at
  FILE *record = nullptr;
  FILE *play = nullptr;
  // Redirected text input: the current line and the read position.
  char line[1024 + 4];  // a piece, and the rest of a character it would cut
  size_t line_len = 0, line_pos = 0;
  bool line_continues = false;  // the last read stopped inside a long line
};

Terminal t;

const char *signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "INT";
    case SIGILL: return "ILL";
    case SIGFPE: return "FPE";
    case SIGSEGV: return "SEGV";
    case SIGTERM: return "TERM";
    case SIGABRT: return "ABRT";
    default: return "UNKNOWN";
  }
}

void safe_write(const char *s) {
  ssize_t r = ::write(STDERR_FILENO, s, std::strlen(s));
  (void)r;
}

// The message of a terminating signal.
const char *signal_message(int sig) {
  switch (sig) {
    case SIGINT: return "received break signal";
    case SIGTERM: return "Terminated";
    default: return nullptr;
  }
}

// Ends the process without the interpreter (from a signal handler or the
// watchdog): the terminal modes restored, the message, status 1.
[[noreturn]] void emergency_exit(int sig) {
  termsig::say_last_words();
  console_emergency_restore();
  const char *prog = crt_env.progname ? crt_env.progname : "zandcore";
  const char *msg = signal_message(sig);
  safe_write("\n");
  safe_write(prog);
  safe_write(": ");
  safe_write(msg ? msg : "Terminated");
  safe_write("\n");
  _exit(1);
}

void watchdog_exit(int sig) { emergency_exit(sig); }

extern "C" void tt_signal_handler(int sig) {
  if (sig == SIGABRT) {
    // The process is going down: put the terminal back as it was and let
    // the abort go on with the default action.
    if (!tt_terminating()) {
      console_emergency_restore();
      safe_write("\nzandcore: signal_handler(): SIGABRT encountered\n");
    }
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
    return;
  }
  if (termsig::pending() != 0) {
    // A second signal while the first is not yet acted on: leave at once
    // with the terminal restored.
    emergency_exit(termsig::pending());
  }
  termsig::record(sig);
  console_interrupt();
}

void install_signals() {
  termsig::setup(tt_check_signals, watchdog_exit);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = tt_signal_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGABRT, &sa, nullptr);
}

void reset_signals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGABRT, SIG_DFL);
}

bool immediate_in_mode1(int code) {
  return code == 0 || code == 12 || code == 14 || code == 27 || code == 257 || (code >= 265 && code <= 273) ||
         code == 371 || code == 383;
}

// Redirected text input, read from the descriptor itself so that a wait
// for the next line ends when a terminating signal arrives.
struct InputBuffer {
  char bytes[4096];
  size_t pos = 0, len = 0;
  bool ended = false;
};
InputBuffer in;

int input_byte() {
  while (in.pos == in.len) {
    if (in.ended) return -1;
    termsig::wait_fd(STDIN_FILENO, POLLIN, -1);
    ssize_t n = ::read(STDIN_FILENO, in.bytes, sizeof in.bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      in.ended = true;
      return -1;
    }
    in.pos = 0;
    in.len = size_t(n);
  }
  return (unsigned char)in.bytes[in.pos++];
}

// Bytes of the UTF-8 sequence that `lead` begins; 0 for a byte that begins
// none.
size_t utf8_length(unsigned char lead) {
  return lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
}

// Up to size - 1 bytes of input through the next line feed, terminated, as
// fgets reads them: false at the end of the input.
bool input_piece(char *buf, size_t size) {
  size_t n = 0;
  while (n + 1 < size) {
    int c = input_byte();
    if (c < 0) break;
    buf[n++] = char(c);
    if (c == '\n') break;
  }
  // In a UTF-8 locale a piece ends after a whole character: the bytes that
  // complete one it would cut are read too (the buffer has room for them).
  if (console_utf8() && n + 1 == size) {
    size_t lead = n;
    while (lead > 0 && n - lead < 3 && ((unsigned char)buf[lead - 1] & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      size_t want = utf8_length((unsigned char)buf[lead - 1]);
      for (size_t have = n - lead + 1; have < want; ++have) {
        int c = input_byte();
        if (c < 0) break;
        if ((c & 0xC0) != 0x80) {
          --in.pos;  // not part of it: the next piece begins with it
          break;
        }
        buf[n++] = char(c);
      }
    }
  }
  buf[n] = 0;
  return n > 0;
}

// The key of the redirected character at `s`, whose bytes (up to `end`)
// are consumed.  In a UTF-8 locale a character is decoded and becomes the
// console character a typed one becomes; a character the code page or the
// internal set lacks, and a byte that begins no character, come as "?",
// so that nothing is dropped unseen by the line editor.  Otherwise the
// byte is the key.
int redirected_key(const char **s, const char *end) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(*s);
  const unsigned char b = *p;
  if (!console_utf8() || b < 0x80) {
    *s += 1;
    return b;
  }
  size_t need = utf8_length(b);
  uint32_t u = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  size_t i = 1;
  for (; i < need && p + i < reinterpret_cast<const unsigned char *>(end) && (p[i] & 0xC0) == 0x80; ++i)
    u = (u << 6) | (p[i] & 0x3F);
  static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (need < 2 || i < need || u < least[need] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    *s += 1;
    return '?';
  }
  *s += need;
  int c = console_char_of_unicode(u);
  if (c >= 128) {
    uint32_t v = crt_tables.in0[c];
    if (v < 32 || v > 255 || (v >= 128 && v <= 160)) c = '?';
  }
  return c;
}

// Redirected text input: reads the next piece of a line.
bool read_line() {
  // Lines already read ahead do not run once a terminating signal came.
  termsig::act_if_pending();
  if (!input_piece(t.line, sizeof t.line - 3)) return false;
  t.line_len = std::strlen(t.line);
  t.line_pos = 0;
  bool starts_line = !t.line_continues;
  t.line_continues = t.line_len > 0 && t.line[t.line_len - 1] != '\n';
  if (!t.line_continues && t.line_len >= 2 && t.line[t.line_len - 2] == '\r') {
    t.line[t.line_len - 2] = '\n';
    t.line[--t.line_len] = 0;
  }
  (void)starts_line;
  return true;
}

// Text of the line without its line end.
void strip_eol(char *s) {
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = 0;
}

int next_redirected() {
  for (;;) {
    if (t.line_pos < t.line_len) {
      const char *at = t.line + t.line_pos;
      int c = redirected_key(&at, t.line + t.line_len);
      t.line_pos = size_t(at - t.line);
      return c == '\n' ? 13 : c;
    }
    bool at_line_start = !t.line_continues;
    if (!read_line()) {
      // The last line ended without a line end: it ends here.
      if (!at_line_start) {
        t.line_continues = false;
        return 13;
      }
      tt_exit(1, "unexpected EOF during input redirection");
    }
    if (!at_line_start || t.line[0] != ':') continue;
    char text[sizeof t.line];
    std::memcpy(text, t.line, t.line_len + 1);
    strip_eol(text);
    const char *d = text + 1;
    auto has = [&](const char *a, const char *b) {
      size_t n = std::strlen(a);
      return std::strncmp(d, a, n) == 0 || std::strncmp(d, b, n) == 0;
    };
    auto skip_rest = [&]() {
      t.line_pos = t.line_len;
      // A directive line longer than the buffer: drop the rest of it too.
      while (t.line_continues && read_line()) t.line_pos = t.line_len;
    };
    if (d[0] == '!') { skip_rest(); continue; }
    if (has("PAUSE", "pause")) {
      skip_rest();
      long secs = std::strtol(d + 5, nullptr, 10);
      if (secs > 0) sleep(unsigned(secs));
      continue;
    }
    if (has("BREAK", "break")) { skip_rest(); return key::BREAK; }
    if (has("KEY#", "key#")) {
      long n = std::strtol(d + 4, nullptr, 10);
      skip_rest();
      if (n < 1 || n > 24) tt_exit(-1, "ttgetch(): Illegal key number");
      return key::F0 + int(n);
    }
    if (d[0] == '#') {
      if (d[1] == '\'' && d[2]) { int c = (unsigned char)d[2]; skip_rest(); return c; }
      if (d[1] >= '0' && d[1] <= '9') {
        long v = std::strtol(d + 1, nullptr, 0);
        skip_rest();
        return int(v & 0x7FFF);
      }
    }
    int len = 0;
    int code = key_name_lookup(d, &len);
    if (code >= 0) { skip_rest(); return code; }
    if (d[0] == ':') { t.line_pos = 1; continue; }
    // Matches nothing: the line's characters.
  }
}

// A key read from the console goes to the record stream; a failed write
// stops recording.
void record_key(int code) {
  if (!t.record) return;
  unsigned char b[2] = {uint8_t(code & 0xFF), uint8_t((code >> 8) & 0xFF)};
  if (std::fwrite(b, 1, 2, t.record) != 2 || std::fflush(t.record) != 0) {
    std::fclose(t.record);
    t.record = nullptr;
  }
}

// Keys that the poll between statements handles at once in typeahead mode
// 0: those with an immediate meaning, and the key after an ESC.
bool immediate_in_mode0(int code) { return t.esc_pending || kbd_special_get(code) != 0 || immediate_in_mode1(code); }

}  // namespace

bool tt_is_open() { return t.open; }
bool tt_screen_used() { return t.screen; }
bool tt_interactive() { return t.interactive; }
bool tt_text_input() { return !t.interactive && !t.play; }

void tt_set_record(FILE *stream) { t.record = stream; }
void tt_set_play(FILE *stream) { t.play = stream; }

void tt_check_signals() {
  int sig = termsig::pending();
  // Acted on once: waits during the termination's own clean-up go on (the
  // watchdog ends the process should one of them block).
  static bool acting = false;
  if (sig == 0 || acting) return;
  acting = true;
  switch (sig) {
    case SIGINT: tt_exit(1, signal_message(sig));
    case SIGTERM: tt_exit(1, signal_message(sig));
    default: {
      static char msg[80];
      std::snprintf(msg, sizeof msg, "signal_handler(): received signal #%d (SIG%s)", sig, signal_name(sig));
      tt_exit(-1, msg);
    }
  }
}

// A wait for a key was woken: a terminating signal is acted on, and a
// window that changed its size is repainted.
void on_wake() {
  tt_check_signals();
  ncurses_port_follow_window();
}

int ttopen() {
  if (console_open() != 0) tt_exit(1, "Unable to setup i/o system");
  if (crt_env.stdin_tty && !console_input_redirected()) {
    t.interactive = true;
    console_set_title("QV Zandrel");
    console_set_interrupt_key(25);
  } else {
    t.interactive = false;
    console_set_interrupt_key(0);
  }
  t.screen = !console_output_redirected();
  if (!t.screen) {
    crt_lines = 24;
    crt_cols = 80;
  } else {
    crt_port = ncurses_port_start(console_input_fd(), console_output_fd());
    if (!crt_port) tt_exit(1, "Unable to setup i/o system");
    crt_lines = crt_port->lines();
    crt_cols = crt_port->cols();
    if (crt_lines < 24 || crt_cols < 80) tt_exit(1, "Need at least 24 lines and 80 columns");
    crt_cursor_state = 0;
    crt_port->cursor(0);
    crt_port->refresh();
    console_hold_stderr();
  }
  console_wake_hook = on_wake;
  install_signals();
  typeahead_clear();
  t.open = true;
  return 0;
}

void ttclose() {
  if (t.screen && crt_port) {
    crt_port->move(crt_lines - 1, 0);
    crt_port->refresh();
    ncurses_port_stop();
    crt_port = nullptr;
    console_release_stderr();
  }
  t.screen = false;
  t.polling = false;
  console_close();
  reset_signals();
  console_wake_hook = nullptr;
  t.open = false;
}

int ttgetch() {
  if (t.interactive) {
    bool interrupted = false;
    int code = console_wait_key(&interrupted);
    if (interrupted) return -1;
    if (code < 0) tt_exit(1, "ttgetch() : ERR condition");
    record_key(code);
    return code;
  }
  if (t.play) {
    unsigned char b[2];
    if (std::fread(b, 1, 2, t.play) != 2) tt_exit(1, "ttgetch() : playback EOF condition");
    return b[0] | (b[1] << 8);
  }
  return next_redirected();
}

void ttread_key() {
  int code = ttgetch();
  if (code < 0) return;
  if (!t.interactive || t.mode == 0) {
    ttkey_dispatch(code);
    return;
  }
  bool now;
  if (t.mode == 1) now = kbd_special_get(code) != 0 || immediate_in_mode1(code);
  else now = kbd_special_get(code) == 0 && (code == 0 || code == 12 || code == 257 || code == 371);
  if (now) ttkey_dispatch(code);
  else if (typeahead_put(code) < 0) ttbeep();
}

void ttkey_dispatch(int code) {
  if (t.esc_pending) {
    t.esc_pending = false;
    if (code == 14 || code == key::F(9) || code == key::SELECT) {
      if (crt_env.sfk_toggle) crt_env.sfk_toggle();
    } else {
      ttbeep();
    }
    return;
  }
  if (int idx = kbd_special_get(code)) {
    if (crt_env.special_key_int) crt_env.special_key_int(code, idx);
    return;
  }
  if (code == 14 || code == key::F(9) || code == key::SELECT) {
    if (crt_env.sfk_next_set) crt_env.sfk_next_set();
  } else if (code == 27) {
    t.esc_pending = true;
  } else if (code >= key::F(1) && code <= key::F(8)) {
    if (crt_env.sfk_key) crt_env.sfk_key(code);
    else ttbeep();
  } else if (code == 12 || code == key::REFRESH) {
    screen_refresh();
  } else if (code == 0 || code == key::BREAK) {
    if (crt_env.intr_halt) crt_env.intr_halt();
  } else {
    ttbeep();
  }
}

void typeahead_flush() {
  while (t.q_count > 0) ttkey_dispatch(typeahead_get());
}

int ttgetkey() {
  if (t.q_count > 0) return typeahead_get();
  return ttgetch();
}

int typeahead_put(int code) {
  if (t.q_count >= kQueueSize) return -1;
  t.queue[t.q_wr] = code;
  t.q_wr = (t.q_wr + 1) % kQueueSize;
  ++t.q_count;
  return 0;
}

int typeahead_get() {
  if (t.q_count == 0) return -1;
  int code = t.queue[t.q_rd];
  t.q_rd = (t.q_rd + 1) % kQueueSize;
  --t.q_count;
  return code;
}

int typeahead_count() { return t.q_count; }

void typeahead_clear() { t.q_count = t.q_wr = t.q_rd = 0; }

void typeahead_mode(int mode) {
  t.mode = mode;
  typeahead_clear();
}

void kbd_special_set(int code, int index) {
  assert(code >= 0 && code < MAX_KBD_SPECIAL && "code >= 0 && code < MAX_KBD_SPECIAL");
  if (code < 0 || code >= MAX_KBD_SPECIAL) return;
  t.special[code] = uint8_t(index);
}

int kbd_special_get(int code) {
  if (code < 0 || code >= MAX_KBD_SPECIAL) return 0;
  return t.special[code];
}

void kbd_special_clear() { std::memset(t.special, 0, sizeof t.special); }

void ttasync(bool on) {
  t.polling = on;
  if (on) line_services_raise(LS_POLL);
}
bool tt_poll_active() { return t.open && t.interactive && t.polling; }
bool ttasync_on() { return t.polling; }

void ttcursor(int state) {
  if (crt_port) crt_port->cursor(state);
  if (state != crt_cursor_state) crt_set_flag(WF_MOVE);
  crt_cursor_state = state;
}

void ttbeep() {
  if (!t.screen) return;
  if (crt_port) crt_port->beep();
  std::fflush(stdout);
}

int ttresize() { return -1; }

void tt_poll() {
  if (termsig::pending()) tt_check_signals();
  if (!t.open || !t.interactive || !t.polling) return;
  console_poll();
  // While a program runs every key is read and handled by the typeahead
  // mode: in mode 0 a key without an immediate meaning beeps and is gone,
  // in modes 1 and 2 it is queued for the program's next key input.
  if (t.mode != 0 || (crt_env.program_running && crt_env.program_running())) {
    while (console_keys_pending()) ttread_key();
    return;
  }
  // A command typed at the prompt: keys with an immediate meaning (breaks,
  // softkeys, ON KBD keys, refresh) are handled now; every other key stays
  // in the ring, in the order typed, for the prompt's line editor, so that
  // a paste of several lines loses nothing.
  for (int code; (code = console_take_new_key(&t.keys_seen, immediate_in_mode0)) >= 0;) {
    record_key(code);
    ttkey_dispatch(code);
  }
}

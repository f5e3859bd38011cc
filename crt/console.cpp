#include "crt/console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <mutex>
#include <string>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "crt/codepage.h"
#include "crt/crtenv.h"
#include "crt/keydecode.h"
#include "crt/keymap.h"
#include "platform/clock.h"

void (*console_wake_hook)() = nullptr;

namespace {

constexpr int kRingSize = 50;
// Keys decoded from the terminal but not yet in the ring.  When the ring is
// full the decoding side holds the keys here and reads on only while one
// more read fits, so that nothing typed or pasted is lost and the interrupt
// key is still seen at once; past that the terminal's own input queue (kept
// by the kernel) holds the rest.
constexpr int kHoldSize = 16384;
constexpr size_t kReadSize = 256;
// One read of kReadSize bytes gives at most that many keys plus the bytes
// the decoder still buffers from before.
constexpr int kReadKeys = int(kReadSize) + 64;

struct Console {
  bool open = false;
  bool foreground = false;
  int in_fd = -1, out_fd = -1;
  bool own_in = false, own_out = false;
  bool in_redirected = true, out_redirected = true;
  bool have_modes = false;
  struct termios saved_modes;
  unsigned codepage = 850;
  bool utf8 = false;

  // Key ring.
  std::mutex lock;
  bool ring_ready = false;
  uint16_t ring[kRingSize];
  uint32_t ring_seq[kRingSize];  // arrival number of each stored key
  int wr = 0, rd = 0, count = 0;
  std::atomic<bool> pending{false};
  std::atomic<uint32_t> last_seq{0};  // arrival number of the newest stored key
  bool decoder_waits = false;         // the decoding side holds keys for a full ring

  // Held keys: touched only by the side that decodes (the reader thread, or
  // the interpreter thread when the console is polled).
  uint16_t held[kHoldSize];
  int held_rd = 0, held_count = 0;

  int wake_fd = -1;    // interpreter wake-up (keys and interrupts)
  int notify_fd = -1;  // background notification event
  int space_fd = -1;   // set when a key leaves a ring that the decoding side found full
  std::atomic<bool> interrupt_event{false};
  std::atomic<int> interrupt_key{0};

  // Reader thread.
  bool have_thread = false;
  pthread_t thread;
  int stop_pipe[2] = {-1, -1};

  KeyDecoder decoder;
  int esc_delay_ms = 100;
  int64_t last_byte_ms = 0;  // -noasync: when the last byte came

  char emergency[256] = "";
  size_t emergency_len = 0;
};

Console g;

void write_all(int fd, const void *p, size_t n) {
  const char *s = static_cast<const char *>(p);
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= size_t(w);
  }
}

void signal_fd(int fd) {
  if (fd < 0) return;
  uint64_t one = 1;
  ssize_t r = ::write(fd, &one, sizeof one);
  (void)r;
}

void drain_fd(int fd) {
  uint64_t v;
  ssize_t r = ::read(fd, &v, sizeof v);
  (void)r;
}

void ring_beep() {
  if (g.out_fd >= 0 && !g.out_redirected) write_all(g.out_fd, "\a", 1);
}

int from_unicode(uint32_t u) { return console_char_of_unicode(u); }

// A decoded key from the reader (or from -noasync polling).
void deliver(void *, const KeyEvent &ev) {
  int code;
  if (ev.kind == KeyEvent::CTRL_C) {
    // Console control handler: Ctrl-C raises the interrupt signal only when
    // the interrupt key code is 3.
    if (g.interrupt_key.load() == 3) {
      raise(SIGINT);
      return;
    }
    code = 3;
  } else if (ev.kind == KeyEvent::CTRL_BREAK) {
    code = 0;
  } else {
    code = key_translate(ev);
    if (code == 0) return;
    if (code == g.interrupt_key.load()) {
      raise(SIGINT);
      return;
    }
  }
  // Behind the keys already held, in the order typed.  The decoding side
  // reads only while a whole read fits, so the hold has room.
  if (g.held_count >= kHoldSize) {
    ring_beep();
    return;
  }
  g.held[(g.held_rd + g.held_count) % kHoldSize] = uint16_t(code);
  ++g.held_count;
}

// Stores a key in the ring: false when the ring is full (nothing stored).
bool ring_store(uint16_t code, bool from_decoder) {
  {
    std::lock_guard<std::mutex> l(g.lock);
    if (!g.ring_ready) return false;
    int next = (g.wr + 1) % kRingSize;
    if (next == g.rd) {
      if (from_decoder) g.decoder_waits = true;
      return false;
    }
    g.ring[g.wr] = code;
    g.ring_seq[g.wr] = g.last_seq.load(std::memory_order_relaxed) + 1;
    g.last_seq.store(g.ring_seq[g.wr], std::memory_order_release);
    g.wr = next;
    ++g.count;
    g.pending = true;
  }
  signal_fd(g.notify_fd);
  signal_fd(g.wake_fd);
  return true;
}

// Moves held keys into the ring while it has room.
void move_held() {
  while (g.held_count > 0 && ring_store(g.held[g.held_rd], true)) {
    g.held_rd = (g.held_rd + 1) % kHoldSize;
    --g.held_count;
  }
}

// The decoding side may read another block of bytes.
bool hold_has_room() { return kHoldSize - g.held_count >= kReadKeys; }

void feed_bytes(const unsigned char *buf, size_t n) {
  g.decoder.feed(buf, n, deliver, nullptr);
  move_held();
}

void flush_decoder() {
  g.decoder.flush(deliver, nullptr);
  move_held();
}

// A key left the ring: wake the decoding side if it waits for room.
void ring_freed_locked(bool *wake) {
  if (g.decoder_waits) {
    g.decoder_waits = false;
    *wake = true;
  }
}

void *reader_main(void *) {
  unsigned char buf[kReadSize];
  for (;;) {
    move_held();
    // With the hold full the terminal is not read: its input queue keeps
    // the bytes, and a sequence left incomplete waits for them instead of
    // being cut by the time-out.
    const bool reading = hold_has_room();
    struct pollfd p[3] = {{reading ? g.in_fd : -1, POLLIN, 0},
                          {g.stop_pipe[0], POLLIN, 0},
                          {g.held_count > 0 ? g.space_fd : -1, POLLIN, 0}};
    int timeout = reading && g.decoder.incomplete() ? g.esc_delay_ms : -1;
    int r = ::poll(p, 3, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (p[2].revents) drain_fd(g.space_fd);
    if (r == 0) {
      flush_decoder();
      continue;
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(g.in_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        break;  // the terminal is gone
      }
      if (n == 0) break;
      feed_bytes(buf, size_t(n));
    }
  }
  return nullptr;
}

void load_terminfo_keys() {
  const char *term = std::getenv("TERM");
  if (!term || !*term) return;
  int err = 0;
  TERMINAL *saved = cur_term;
  if (setupterm(term, g.in_fd, &err) != OK) {
    set_curterm(saved);
    return;
  }
  TERMINAL *mine = cur_term;
  struct Cap {
    const char *name;
    uint8_t vkey;
    uint8_t mods;
    bool enhanced;
    uint16_t ch;
  };
  static const Cap caps[] = {
      {"kcuu1", vk::UP, 0, true, 0},      {"kcud1", vk::DOWN, 0, true, 0},
      {"kcub1", vk::LEFT, 0, true, 0},    {"kcuf1", vk::RIGHT, 0, true, 0},
      {"khome", vk::HOME, 0, true, 0},    {"kend", vk::END, 0, true, 0},
      {"kich1", vk::INSERT, 0, true, 0},  {"kdch1", vk::DELETE, 0, true, 0},
      {"kpp", vk::PRIOR, 0, true, 0},     {"knp", vk::NEXT, 0, true, 0},
      {"kcbt", vk::TAB, MOD_SHIFT, false, 9}, {"kent", vk::RETURN, 0, true, 13},
      {"kb2", vk::CLEAR, 0, false, 0},
  };
  for (const Cap &c : caps) {
    char *s = tigetstr(const_cast<char *>(c.name));
    if (s && s != reinterpret_cast<char *>(-1)) {
      KeyEvent e;
      e.vk = c.vkey;
      e.mods = c.mods;
      e.enhanced = c.enhanced;
      e.ch = c.ch;
      g.decoder.add_sequence(s, e);
    }
  }
  for (int f = 1; f <= 24; ++f) {
    char name[8];
    std::snprintf(name, sizeof name, "kf%d", f);
    char *s = tigetstr(name);
    if (s && s != reinterpret_cast<char *>(-1)) {
      KeyEvent e;
      e.vk = uint8_t(vk::F1 + (f - 1) % 12);
      e.mods = f > 12 ? MOD_SHIFT : 0;
      g.decoder.add_sequence(s, e);
    }
  }
  char *bs = tigetstr(const_cast<char *>("kbs"));
  if (bs && bs != reinterpret_cast<char *>(-1) && bs[0] && !bs[1]) g.decoder.set_backspace((unsigned char)bs[0]);
  // Strings that the emergency path writes: leave the full-screen mode,
  // normal cursor, plain attributes.
  std::string text;
  for (const char *cap : {"sgr0", "cnorm", "rmcup"}) {
    char *s = tigetstr(const_cast<char *>(cap));
    if (s && s != reinterpret_cast<char *>(-1)) text += s;
  }
  console_set_emergency_text(text.c_str());
  del_curterm(mine);
  set_curterm(saved);
}

void set_raw_modes() {
  struct termios t = g.saved_modes;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(g.in_fd, TCSANOW, &t);
}

void fail_step(const char *step) {
  print_win32_error(errno, step);
  console_close();
}

}  // namespace

void console_foreground() { g.foreground = true; }
void console_background() { g.foreground = false; }

void print_win32_error(int code, const char *step) {
  const char *msg = code ? std::strerror(code) : nullptr;
  if (msg) std::fprintf(stderr, "%s: %s (errno %d)\n", step, msg, code);
  else std::fprintf(stderr, "%s: No system message (errno %d)\n", step, code);
}

int console_os_type() { return 2; }

int console_open() {
  if (g.open) return 0;
  errno = 0;
  // 1. Input.
  if (g.foreground) {
    g.in_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    g.own_in = true;
  } else {
    g.in_fd = STDIN_FILENO;
    g.own_in = false;
  }
  if (g.in_fd < 0 || fcntl(g.in_fd, F_GETFD) < 0) {
    fail_step("Failed to get console input handle");
    return -1;
  }
  // Code page: ZD_CODEPAGE, else 850.
  unsigned cp = 850;
  if (const char *v = std::getenv("ZD_CODEPAGE"); v && *v) {
    char *end;
    unsigned long n = std::strtoul(v, &end, 10);
    if (*end || !codepage_known(unsigned(n))) {
      errno = EINVAL;
      fail_step("Failed to set console input code page");
      return -1;
    }
    cp = unsigned(n);
  }
  g.codepage = cp;
  codepage_select(cp);
  const char *cs = nl_langinfo(CODESET);
  g.utf8 = cs && std::strcmp(cs, "UTF-8") == 0;
  g.decoder.reset();
  g.decoder.set_utf8(g.utf8, from_unicode);
  if (const char *d = std::getenv("ESCDELAY"); d && *d) {
    int ms = std::atoi(d);
    if (ms >= 1 && ms <= 10000) g.esc_delay_ms = ms;
  }

  if (g.wake_fd < 0) g.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  else drain_fd(g.wake_fd);
  if (g.wake_fd < 0) {
    fail_step("Failed to create console input semaphore");
    return -1;
  }
  if (g.space_fd < 0) g.space_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  else drain_fd(g.space_fd);
  if (g.space_fd < 0) {
    fail_step("Failed to create console input semaphore");
    return -1;
  }
  {
    std::lock_guard<std::mutex> l(g.lock);
    g.wr = g.rd = g.count = 0;
    g.pending = false;
    g.decoder_waits = false;
    g.ring_ready = true;
  }
  g.held_rd = g.held_count = 0;
  g.interrupt_event = false;
  if (isatty(g.in_fd)) {
    if (tcgetattr(g.in_fd, &g.saved_modes) != 0) {
      fail_step("Failed to get console input mode");
      return -1;
    }
    g.have_modes = true;
    set_raw_modes();
    g.in_redirected = false;
    load_terminfo_keys();
    // The reader thread runs when the terminal is the keyboard: start-up
    // counts standard input as a terminal (or -foreground opened it).
    if ((crt_env.stdin_tty || g.foreground) && !crt_env.noasync) {
      if (pipe2(g.stop_pipe, O_CLOEXEC) != 0 || pthread_create(&g.thread, nullptr, reader_main, nullptr) != 0) {
        fail_step("Failed to create console input handler");
        return -1;
      }
      g.have_thread = true;
    }
  } else if (errno == ENOTTY || errno == EINVAL || errno == 0) {
    g.in_redirected = true;
  } else {
    fail_step("Failed to get console input mode");
    return -1;
  }
  // 3. Output.
  errno = 0;
  if (g.foreground) {
    g.out_fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
    g.own_out = true;
  } else {
    g.out_fd = STDOUT_FILENO;
    g.own_out = false;
  }
  if (g.out_fd < 0 || fcntl(g.out_fd, F_GETFD) < 0) {
    fail_step("Failed to get console output handle");
    return -1;
  }
  g.out_redirected = !isatty(g.out_fd);
  // 4. Background notification event.
  if (g.notify_fd < 0) g.notify_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  else drain_fd(g.notify_fd);
  if (g.notify_fd < 0) {
    fail_step("Failed to create background notification event");
    return -1;
  }
  g.open = true;
  return 0;
}

void console_close() {
  if (g.have_thread) {
    char x = 1;
    ssize_t r = ::write(g.stop_pipe[1], &x, 1);
    (void)r;
    pthread_join(g.thread, nullptr);
    g.have_thread = false;
  }
  for (int &fd : g.stop_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (g.have_modes) {
    tcsetattr(g.in_fd, TCSANOW, &g.saved_modes);
    g.have_modes = false;
  }
  {
    std::lock_guard<std::mutex> l(g.lock);
    g.ring_ready = false;
    g.count = 0;
    g.pending = false;
    g.decoder_waits = false;
  }
  g.held_rd = g.held_count = 0;
  if (g.own_in && g.in_fd >= 0) ::close(g.in_fd);
  if (g.own_out && g.out_fd >= 0) ::close(g.out_fd);
  g.in_fd = g.out_fd = -1;
  g.own_in = g.own_out = false;
  // The wake-up events stay open for the life of the process: the timer
  // thread and signal handlers may set them at any moment, and a closed
  // descriptor's number may already name a file opened since.
  if (g.wake_fd >= 0) drain_fd(g.wake_fd);
  if (g.notify_fd >= 0) drain_fd(g.notify_fd);
  if (g.space_fd >= 0) drain_fd(g.space_fd);
  g.in_redirected = g.out_redirected = true;
  g.open = false;
}

void console_set_title(const char *text) {
  if (!text || !*text || !g.open || g.out_redirected) return;
  const char *term = std::getenv("TERM");
  if (!term) return;
  // xterm-like terminals take the title through OSC 2.
  if (std::strncmp(term, "xterm", 5) == 0 || std::strncmp(term, "tmux", 4) == 0 ||
      std::strncmp(term, "screen", 6) == 0 || std::strncmp(term, "rxvt", 4) == 0) {
    char buf[300];
    int n = std::snprintf(buf, sizeof buf, "\033]2;%.256s\007", text);
    if (n > 0) write_all(g.out_fd, buf, size_t(n));
  }
}

int console_put_key(int code) {
  {
    std::lock_guard<std::mutex> l(g.lock);
    if (!g.ring_ready) return -1;
  }
  if (ring_store(uint16_t(code), false)) return 0;
  ring_beep();
  return -1;
}

int console_get_key() {
  bool wake = false;
  int code;
  {
    std::lock_guard<std::mutex> l(g.lock);
    if (g.count == 0) return -1;
    code = g.ring[g.rd];
    g.rd = (g.rd + 1) % kRingSize;
    if (--g.count == 0) g.pending = false;
    ring_freed_locked(&wake);
  }
  if (wake) signal_fd(g.space_fd);
  return code;
}

int console_take_new_key(uint32_t *seen, bool (*want)(int code)) {
  if (g.last_seq.load(std::memory_order_acquire) == *seen) return -1;
  bool wake = false;
  int code = -1;
  {
    std::lock_guard<std::mutex> l(g.lock);
    for (int i = 0; i < g.count; ++i) {
      int at = (g.rd + i) % kRingSize;
      if (int32_t(g.ring_seq[at] - *seen) <= 0) continue;
      *seen = g.ring_seq[at];
      if (!want(g.ring[at])) continue;
      code = g.ring[at];
      // Close the gap: the younger keys move up one slot.
      for (int j = i + 1; j < g.count; ++j) {
        int from = (g.rd + j) % kRingSize, to = (g.rd + j - 1) % kRingSize;
        g.ring[to] = g.ring[from];
        g.ring_seq[to] = g.ring_seq[from];
      }
      g.wr = (g.wr + kRingSize - 1) % kRingSize;
      if (--g.count == 0) g.pending = false;
      ring_freed_locked(&wake);
      break;
    }
  }
  if (wake) signal_fd(g.space_fd);
  return code;
}

uint32_t console_key_serial() { return g.last_seq.load(std::memory_order_acquire); }

bool console_keys_pending() { return g.pending.load(std::memory_order_relaxed); }

void console_wake() { signal_fd(g.wake_fd); }

void console_interrupt() {
  g.interrupt_event.store(true);
  signal_fd(g.notify_fd);
  signal_fd(g.wake_fd);
}

void console_poll() {
  if (!g.open || g.in_redirected || g.have_thread) return;
  // Between statements the terminal is looked at every few milliseconds,
  // not at every statement: a system call per statement would cost more
  // than most statements.
  static int64_t last_poll = 0;
  int64_t now = monotonic_ms();
  if (now - last_poll < 5 && !g.decoder.incomplete()) return;
  last_poll = now;
  move_held();
  unsigned char buf[kReadSize];
  while (hold_has_room()) {
    struct pollfd p = {g.in_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    ssize_t n = ::read(g.in_fd, buf, sizeof buf);
    if (n <= 0) break;
    g.last_byte_ms = monotonic_ms();
    feed_bytes(buf, size_t(n));
  }
  if (hold_has_room() && g.decoder.incomplete() && monotonic_ms() - g.last_byte_ms >= g.esc_delay_ms)
    flush_decoder();
}

int console_wait_key(bool *interrupted) {
  *interrupted = false;
  g.interrupt_event.store(false);
  for (;;) {
    if (console_wake_hook) console_wake_hook();
    int code = console_get_key();
    if (code >= 0) return code;
    if (g.interrupt_event.load()) {
      *interrupted = true;
      if (crt_env.timer_expired && crt_env.timer_expired() && crt_env.timer_poll) crt_env.timer_poll();
      return 0xFFFF;
    }
    if (!g.open) return -1;
    const bool polled = !g.have_thread && !g.in_redirected;
    if (polled) {
      move_held();
      if (g.pending.load()) continue;
    }
    const bool reading = polled && hold_has_room();
    struct pollfd p[2] = {{g.wake_fd, POLLIN, 0}, {reading ? g.in_fd : -1, POLLIN, 0}};
    int timeout = reading && g.decoder.incomplete() ? g.esc_delay_ms : -1;
    int r = ::poll(p, 2, timeout);
    if (r < 0 && errno != EINTR) return -1;
    if (p[0].revents) drain_fd(g.wake_fd);
    if (reading) {
      if (r == 0) flush_decoder();
      else if (p[1].revents) {
        unsigned char buf[kReadSize];
        ssize_t n = ::read(g.in_fd, buf, sizeof buf);
        if (n > 0) feed_bytes(buf, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) return -1;
      }
    }
  }
}

bool console_input_redirected() { return g.in_redirected; }
bool console_output_redirected() { return g.out_redirected; }
int console_input_fd() { return g.in_fd; }
int console_output_fd() { return g.out_fd; }
unsigned console_codepage() { return g.codepage; }
bool console_utf8() { return g.utf8; }

int console_char_of_unicode(uint32_t u) {
  int c = codepage_from_unicode(u);
  return c > 0 ? c : '?';
}
void console_set_interrupt_key(int code) { g.interrupt_key.store(code); }
int console_interrupt_key() { return g.interrupt_key.load(); }

int console_notify_fd() { return g.notify_fd; }
void console_notify_reset() {
  if (g.notify_fd >= 0) drain_fd(g.notify_fd);
}

bool console_wait_notify(int timeout_ms) {
  if (g.notify_fd < 0) return false;
  struct pollfd p = {g.notify_fd, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  return r > 0;
}

void console_set_emergency_text(const char *text) {
  size_t n = std::strlen(text);
  if (n >= sizeof g.emergency) n = sizeof g.emergency - 1;
  std::memcpy(g.emergency, text, n);
  g.emergency[n] = 0;
  g.emergency_len = n;
}

namespace {
// Standard error held while the screen is drawn: the descriptor of the
// terminal it was, and the temporary file that takes its place.  The file
// keeps only the last part of what is written: a keeper thread lets the
// start go (frees its blocks) once more than kStderrKeep + kStderrSlack
// bytes have come, so that a flood of messages cannot fill the disk.
constexpr off_t kStderrKeep = 64 * 1024;
constexpr off_t kStderrSlack = 256 * 1024;
std::atomic<int> held_stderr{-1};
int held_file = -1;
std::atomic<off_t> held_gone{0};  // bytes from the file's start that are gone
int keeper_stop = -1;
pthread_t keeper;
bool keeper_running = false;

// Lets the start of the held file go up to `cut`: its blocks are freed
// (the offsets stay, so writers go on where they are).  A file system that
// cannot free a range loses everything written so far instead.
void let_go_until(off_t cut) {
  off_t gone = held_gone.load();
  if (fallocate(held_file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, gone, cut - gone) == 0) {
    held_gone.store(cut);
  } else if (ftruncate(held_file, 0) == 0) {
    // The writers' shared offset is where the text goes on.
    off_t at = lseek(held_file, 0, SEEK_CUR);
    if (at > 0) held_gone.store(at);
  }
}

void *keeper_main(void *) {
  // Woken by every write to the file where the system tells of them, else
  // looking at it every few milliseconds.
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", held_file);
    if (inotify_add_watch(watch, path, IN_MODIFY) < 0) {
      ::close(watch);
      watch = -1;
    }
  }
  for (;;) {
    struct pollfd p[2] = {{keeper_stop, POLLIN, 0}, {watch, POLLIN, 0}};
    int r = ::poll(p, 2, watch >= 0 ? 1000 : 20);
    if (r < 0 && errno != EINTR) break;
    if (p[0].revents) break;
    if (p[1].revents) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    struct stat st;
    if (fstat(held_file, &st) != 0) continue;
    off_t cut = (st.st_size - kStderrKeep) & ~off_t(4095);
    if (cut - held_gone.load() >= kStderrSlack) let_go_until(cut);
  }
  if (watch >= 0) ::close(watch);
  return nullptr;
}

void start_keeper() {
  held_gone.store(0);
  keeper_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (keeper_stop < 0) return;
  keeper_running = pthread_create(&keeper, nullptr, keeper_main, nullptr) == 0;
  if (!keeper_running) {
    ::close(keeper_stop);
    keeper_stop = -1;
  }
}

void stop_keeper() {
  if (!keeper_running) return;
  signal_fd(keeper_stop);
  pthread_join(keeper, nullptr);
  keeper_running = false;
  ::close(keeper_stop);
  keeper_stop = -1;
}

// Decimal digits of n into buf (async-signal-safe); their count.
size_t decimal(char *buf, unsigned long long n) {
  char rev[24];
  size_t k = 0;
  do rev[k++] = char('0' + n % 10); while ((n /= 10) != 0);
  for (size_t i = 0; i < k; ++i) buf[i] = rev[k - 1 - i];
  return k;
}

// Puts standard error back and copies the last part of the held file onto
// it, after a line saying how much was dropped.  Async-signal-safe.
void put_back_stderr() {
  int saved = held_stderr.exchange(-1);
  if (saved < 0) return;
  dup2(saved, STDERR_FILENO);
  ::close(saved);
  struct stat st;
  if (held_file >= 0 && fstat(held_file, &st) == 0) {
    off_t from = st.st_size - kStderrKeep;
    if (from < held_gone.load()) from = held_gone.load();
    if (from < 0) from = 0;
    if (from > 0) {
      const char *prog = crt_env.progname ? crt_env.progname : "zandcore";
      char line[160];
      size_t n = 0;
      auto add = [&](const char *t) {
        size_t k = std::strlen(t);
        if (n + k < sizeof line) std::memcpy(line + n, t, k), n += k;
      };
      add(prog);
      add(": ");
      n += decimal(line + n, (unsigned long long)from);
      add(" bytes of standard error dropped; the last part follows\n");
      write_all(STDERR_FILENO, line, n);
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::pread(held_file, buf, sizeof buf, from)) > 0) {
      write_all(STDERR_FILENO, buf, size_t(n));
      from += n;
    }
  }
  if (held_file >= 0) ::close(held_file);
  held_file = -1;
}
}  // namespace

void console_hold_stderr() {
  if (held_stderr.load() >= 0 || g.out_fd < 0 || g.out_redirected) return;
  struct stat err, out;
  if (fstat(STDERR_FILENO, &err) != 0 || fstat(g.out_fd, &out) != 0) return;
  if (!S_ISCHR(err.st_mode) || err.st_rdev != out.st_rdev || !isatty(STDERR_FILENO)) return;
  const char *dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  int file = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file < 0) {
    std::string path = std::string(dir) + "/zandrel-stderr-XXXXXX";
    file = mkostemp(path.data(), O_CLOEXEC);
    if (file < 0) return;
    ::unlink(path.c_str());
  }
  int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) {
    ::close(file);
    return;
  }
  std::fflush(stderr);
  held_file = file;
  if (dup2(file, STDERR_FILENO) < 0) {
    ::close(saved);
    ::close(file);
    held_file = -1;
    return;
  }
  held_stderr.store(saved);
  start_keeper();
}

void console_release_stderr() {
  if (held_stderr.load() < 0) return;
  stop_keeper();
  put_back_stderr();
}

void console_emergency_restore() {
  if (g.have_modes) tcsetattr(g.in_fd, TCSANOW, &g.saved_modes);
  if (g.out_fd >= 0 && !g.out_redirected && g.emergency_len) write_all(g.out_fd, g.emergency, g.emergency_len);
  // The keeper thread is left as it is: the process is ending.
  put_back_stderr();
}

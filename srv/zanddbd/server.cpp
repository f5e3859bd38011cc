#include "srv/zanddbd/server.h"

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "common/cipher.h"
#include "base/charset.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "util/tcputil.h"

namespace zdb {

namespace {

constexpr uint16_t kZanddbPort = 7373;

class Log {
 public:
  bool open(const std::string &path, std::string &error) {
    if (path.empty()) return true;
    fd_ = fs::open(path.c_str(), fs::WRITE | fs::CREATE | fs::APPEND);
    if (!fd_) error = path + ": " + std::strerror(errno);
    return bool(fd_);
  }
  void line(const std::string &text) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
    std::string l = stamp + text + "\n";
    fs::append_all(fd_ ? fd_.get() : 2, l.data(), l.size());
  }

 private:
  fs::Fd fd_;
};

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int kStorageRetryMs = 20;

constexpr size_t kReadChunk = 16384;

// Room a session keeps between messages: its input and output buffers
// shrink back to this when they empty, so that an idle session costs a few
// kilobytes however large its last message was.
constexpr size_t kKeptRoom = 2048;

// Connections that have not finished their start-up are held apart from
// the sessions, at most this many; a new one beyond that ends the oldest.
// Twice the listen backlog, so that a burst of real clients accepted in one
// round is read before any of them can be pushed out.
constexpr size_t kMaxPending = 256;
// Connections accepted in one round of the loop, so that those already
// accepted are read between bursts.
constexpr int kAcceptsPerRound = 64;

// An allocator whose resize leaves new bytes as they are: the loop's
// receive chunk is sized without being filled, and a session's input
// reserved for a long message before its bytes come.
template <class T>
struct Uninitialized : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uninitialized<U>;
  };
  Uninitialized() = default;
  template <class U>
  Uninitialized(const Uninitialized<U> &) {}
  template <class U>
  void construct(U *p) noexcept {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... Args>
  void construct(U *p, Args &&...args) {
    ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
  }
};

struct Session {
  net::Socket sock;
  std::unique_ptr<Handler> h;  // none for a session past the limit
  // Bytes received and not yet consumed: from `pos`, whole messages and
  // the start of the next.  Reading stops while a reply waits to be sent
  // or a request is parked, so this holds at most one chunk beyond a
  // message.
  std::vector<unsigned char, Uninitialized<unsigned char>> in;
  size_t pos = 0;
  std::string out;
  size_t sent = 0;
  bool closing = false;        // close once `out` is sent
  bool dead = false;
  int64_t deadline = -1;       // of the parked request, -1 none
  std::string peer;
};

// A connection whose start-up record has not come in whole: only its socket
// and the bytes so far, no session state.
struct Pending {
  net::Socket sock;
  std::string in;           // the start-up record as it comes (its length word first)
  std::string out;          // a refusal being sent; closed once it is
  size_t sent = 0;
  int64_t deadline = 0;     // closed when its start-up has not come by then
  bool dead = false;
  std::string peer;
};

// Empties a buffer and gives back its room beyond what an idle session keeps.
template <class Bytes>
void empty_buffer(Bytes &b) {
  b.clear();
  if (b.capacity() > kKeptRoom) Bytes().swap(b);
}

// A status-2 answer to a start-up record, always big-endian.
std::string startup_refusal(const char *text) {
  std::string body = std::string("\0\0\0\2", 4);
  size_t n = std::strlen(text) + 1;
  body += char(n >> 8);
  body += char(n & 0xFF);
  body.append(text, n);
  std::string msg(4, '\0');
  for (int i = 0; i < 4; ++i) msg[size_t(i)] = char(body.size() >> (8 * (3 - i)));
  return msg + body;
}

bool write_port_file(const std::string &path, int port, std::string &error) {
  std::string text = std::to_string(port) + "\n";
  if (fs::write_file(path, text.data(), text.size(), fs::REPLACE) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool read_key_file(const std::string &path, unsigned char key[16], std::string &error) {
  fs::Fd fd = fs::open(path.c_str(), fs::READ | fs::REGULAR);
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (st.st_mode & 077) {
    error = path + ": others may read the key file (chmod 600)";
    return false;
  }
  char text[256];
  ssize_t n = fs::read_full_at(fd.get(), text, sizeof text - 1, 0);
  if (n < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  text[n] = '\0';
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  if (cipher_parse_key(text, key) != 0) {
    error = path + ": not a key of 32 hexadecimal digits";
    return false;
  }
  cipher_wipe(text, sizeof text);
  return true;
}

class Loop {
 public:
  Loop(const Options &o, DbServer &db, ProtocolConfig &config, Users &users, Coordinator &coord, Log &log)
      : opt_(o), db_(db), config_(config), users_(users), coord_(coord), log_(log) {}

  int run(net::Socket &listener, int sigfd) {
    for (;;) {
      std::vector<pollfd> &fds = fds_;
      std::vector<Session *> &polled = polled_;
      fds.clear();
      heavy_served_ = false;
      bool busy = work_;
      work_ = false;
      polled.clear();
      fds.push_back({sigfd, POLLIN, 0});
      fds.push_back({listener.get(), POLLIN, 0});
      int64_t wake = -1;
      for (auto &s : sessions_) {
        short ev = 0;
        if (s.sent < s.out.size()) ev |= POLLOUT;
        else if (!s.closing && !(s.h && s.h->parked())) ev |= POLLIN;
        // A parked request reads nothing more, but a peer that gave up on
        // it (its receive timed out and it closed) ends the session at once:
        // the request is not carried out later, its locks and transaction go.
        if (s.h && s.h->parked()) ev |= POLLRDHUP;
        fds.push_back({s.sock.get(), ev, 0});
        polled.push_back(&s);
        if (s.h && s.h->parked()) {
          int64_t at = s.h->parked_on_storage() ? now_ms() + kStorageRetryMs : s.deadline;
          if (s.deadline >= 0 && s.deadline < at) at = s.deadline;
          if (at >= 0 && (wake < 0 || at < wake)) wake = at;
        }
      }
      const size_t first_pending = fds.size();
      pending_polled_.clear();
      for (auto &p : pending_) {
        if (p.dead) continue;
        fds.push_back({p.sock.get(), short(p.sent < p.out.size() ? POLLOUT : POLLIN), 0});
        pending_polled_.push_back(&p);
        if (wake < 0 || p.deadline < wake) wake = p.deadline;
      }
      int timeout = busy ? 0 : wake < 0 ? -1 : int(std::max<int64_t>(0, wake - now_ms()));
      int r = ::poll(fds.data(), fds.size(), timeout);
      if (r < 0 && errno != EINTR) {
        log_.line("poll failed: " + std::string(std::strerror(errno)));
        return 1;
      }
      // Whether or not anything came (no event sets no revents), the round
      // goes on to serve what is buffered: the messages a round leaves (one
      // that may wait for the disk each round) are served now, not when the
      // next byte arrives.
      if (fds[0].revents) {
        signalfd_siginfo si;
        if (::read(sigfd, &si, sizeof si) == ssize_t(sizeof si)) {
          log_.line("signal " + std::to_string(si.ssi_signo) + ": rolling back and closing");
          sessions_.clear();
          return 0;
        }
      }
      for (size_t j = 0; j < pending_polled_.size(); ++j)
        if (fds[first_pending + j].revents) pending_event(*pending_polled_[j]);
      if (fds[1].revents) accept_all(listener);
      for (size_t i = 0; i < polled.size(); ++i) {
        short rev = fds[i + 2].revents;
        if (!rev) continue;
        Session &s = *polled[i];
        if (rev & POLLOUT) flush(s);
        if ((rev & (POLLRDHUP | POLLHUP | POLLERR)) && s.h && s.h->parked()) {
          end(s);
          continue;
        }
        if ((rev & (POLLIN | POLLHUP | POLLERR)) && !s.dead && s.sent >= s.out.size()) receive(s);
      }
      expire();
      expire_pending();
      work_ = serve() || work_;
      size_t before = sessions_.size();
      sessions_.remove_if([](const Session &s) { return s.dead; });
      pending_.remove_if([](const Pending &p) { return p.dead; });
      ended_ += before - sessions_.size();
      if (ended_ >= kTrimAfter || (ended_ > 0 && sessions_.empty())) {
        // Sessions freed their memory in small pieces all over the heap:
        // the free pages go back to the system.
        malloc_trim(0);
        ended_ = 0;
      }
      if (changed_) retry();
    }
  }

 private:
  // Takes the new connections as pending ones: they become sessions when
  // their start-up record has come.
  void accept_all(net::Socket &listener) {
    for (int taken = 0; taken < kAcceptsPerRound; ++taken) {
      net::Peer peer;
      net::Socket sock = net::accept(listener.get(), 0, &peer);
      if (!sock) {
        if (errno != ETIMEDOUT && errno != EAGAIN) log_.line("accept failed: " + std::string(std::strerror(errno)));
        return;
      }
      if (pending_live_ >= kMaxPending) drop_oldest_pending();
      Pending p;
      p.sock = std::move(sock);
      p.peer = peer.address + ":" + std::to_string(peer.port);
      p.deadline = now_ms() + opt_.startup_timeout_ms;
      if (opt_.debug) log_.line("connection from " + p.peer);
      pending_.push_back(std::move(p));
      ++pending_live_;
    }
  }

  void close_pending(Pending &p, const char *why) {
    if (p.dead) return;
    p.dead = true;
    --pending_live_;
    if (opt_.debug && why) log_.line("connection from " + p.peer + " closed: " + why);
    net::close(p.sock);
  }

  void drop_oldest_pending() {
    for (Pending &p : pending_)
      if (!p.dead) {
        close_pending(p, "too many connections without a start-up");
        return;
      }
  }

  // Closes the pending connections past their start-up time-out.
  void expire_pending() {
    int64_t now = now_ms();
    for (Pending &p : pending_)
      if (!p.dead && now >= p.deadline) close_pending(p, "no start-up within the time-out");
  }

  // Sends what is left of a refusal, then closes.
  void flush_pending(Pending &p) {
    while (p.sent < p.out.size()) {
      ssize_t n = net::send(p.sock.get(), p.out.data() + p.sent, p.out.size() - p.sent, 0);
      if (n < 0) {
        if (errno == ETIMEDOUT || errno == EAGAIN) return;
        break;
      }
      p.sent += size_t(n);
    }
    close_pending(p, nullptr);
  }

  void refuse_pending(Pending &p, const char *text) {
    p.out = startup_refusal(text);
    p.sent = 0;
    flush_pending(p);
  }

  // Reads a pending connection's start-up record; once it is whole, the
  // connection becomes a session (or is refused when none is free).  Only
  // the record is read: what follows it is the session's.
  void pending_event(Pending &p) {
    if (p.dead) return;
    if (p.sent < p.out.size()) {
      flush_pending(p);
      return;
    }
    size_t want = 4;
    if (p.in.size() >= 4) want += uint32_t(uint8_t(p.in[0])) << 24 | uint32_t(uint8_t(p.in[1])) << 16 |
                                  uint32_t(uint8_t(p.in[2])) << 8 | uint8_t(p.in[3]);
    char chunk[4 + kMaxStartup];
    ssize_t n = net::receive(p.sock.get(), chunk, std::min(sizeof chunk, want - p.in.size()), 0);
    if (n < 0 && (errno == ETIMEDOUT || errno == EAGAIN)) return;
    if (n <= 0) {
      close_pending(p, "closed before its start-up");
      return;
    }
    p.in.append(chunk, size_t(n));
    if (p.in.size() < 4) return;
    uint32_t len = uint32_t(uint8_t(p.in[0])) << 24 | uint32_t(uint8_t(p.in[1])) << 16 |
                   uint32_t(uint8_t(p.in[2])) << 8 | uint8_t(p.in[3]);
    if (len == 0 || len > kMaxStartup) {
      refuse_pending(p, "zanddbd: not a start-up record of this protocol");
      return;
    }
    if (p.in.size() < 4 + len) return;
    if (int(sessions_.size()) >= opt_.max_sessions) {
      refuse_pending(p, "zanddbd: no more sessions");
      return;
    }
    Session s;
    try {
      s.h = std::make_unique<Handler>(db_, config_, users_, coord_, nullptr);
      s.in.assign(p.in.begin(), p.in.end());
    } catch (const std::exception &e) {
      log_.line("session from " + p.peer + " refused: " + e.what());
      close_pending(p, nullptr);
      return;
    }
    s.sock = std::move(p.sock);
    s.peer = std::move(p.peer);
    p.dead = true;
    --pending_live_;
    if (opt_.debug) log_.line("session from " + s.peer);
    sessions_.push_back(std::move(s));
    work_ = true;  // its start-up record is served in this round
  }

  void flush(Session &s) {
    while (s.sent < s.out.size()) {
      ssize_t n = net::send(s.sock.get(), s.out.data() + s.sent, s.out.size() - s.sent, 0);
      if (n < 0) {
        if (errno == ETIMEDOUT || errno == EAGAIN) return;
        end(s);
        return;
      }
      s.sent += size_t(n);
    }
    empty_buffer(s.out);
    s.sent = 0;
    if (s.closing) end(s);
  }

  // Parked requests past their deadline are answered 36; those waiting on
  // the storage are tried again.
  void expire() {
    int64_t now = now_ms();
    for (auto &s : sessions_) {
      if (s.dead || !s.h || !s.h->parked()) continue;
      if (s.deadline >= 0 && now >= s.deadline) {
        s.h->expire(s.out);
        done_parking(s);
        flush(s);
      } else if (s.h->parked_on_storage()) {
        changed_ = true;
      }
    }
    if (changed_) retry();
  }

  // Tries the parked requests again, oldest first, after something was
  // freed.
  void retry() {
    changed_ = false;
    // A member: its room is kept from one call to the next.  A nested call
    // (through flush and end) cannot happen, so it is never in use twice.
    std::vector<Session *> &waiting = waiting_;
    waiting.clear();
    for (Session *s : parked_)
      if (!s->dead && s->h && s->h->parked()) waiting.push_back(s);
    for (Session *s : waiting) {
      if (s->dead || !s->h->parked()) continue;
      bool disk = heavy(*s);
      // One message that may wait for the disk per round (see serve); the
      // rest wait for the next round, in their order, and are tried first
      // there.
      if (disk && heavy_served_) {
        changed_ = work_ = true;
        return;
      }
      message(*s);
      if (!s->h || !s->h->parked()) {
        // Served: it took the round's turn at the disk.  One that parks
        // again did nothing and leaves the turn to the others.
        if (disk) heavy_served_ = true;
        done_parking(*s);
        flush(*s);
      }
    }
  }

  void done_parking(Session &s) {
    s.deadline = -1;
    consume(s);
    std::erase(parked_, &s);
    changed_ = true;
  }

  void end(Session &s) {
    if (s.dead) return;
    s.dead = true;
    changed_ = true;
    std::erase(parked_, &s);
    if (opt_.debug) log_.line("session from " + s.peer + " ends");
    s.h.reset();  // rolls back and closes its opens
    net::close(s.sock);
  }

  // Reads what has arrived.  The bytes come through the loop's own chunk,
  // so a session's buffer holds only what it has not yet served.
  void receive(Session &s) {
    if (s.pos > 0 && s.pos == s.in.size()) {
      empty_buffer(s.in);
      s.pos = 0;
    }
    if (chunk_.empty()) chunk_.resize(kReadChunk);
    ssize_t n = net::receive(s.sock.get(), chunk_.data(), chunk_.size(), 0);
    if (n < 0 && (errno == ETIMEDOUT || errno == EAGAIN)) return;
    if (n <= 0) {
      end(s);
      return;
    }
    s.in.insert(s.in.end(), chunk_.data(), chunk_.data() + n);
  }

  // Serves the messages received: every one that needs no disk, then one
  // that may wait for the disk (a write or a commit), taking the sessions
  // in turn.  So a session that only reads waits at most for one other
  // session's commit, not for all of them.  Returns whether messages are
  // left to serve.
  bool serve() {
    for (auto &s : sessions_)
      if (servable(s)) pump(s, true);
    for (auto it = sessions_.begin(); it != sessions_.end() && !heavy_served_; ++it) {
      if (!servable(*it) || !heavy(*it)) continue;
      heavy_served_ = true;
      pump(*it, false, 1);
      sessions_.splice(sessions_.end(), sessions_, it);
      break;
    }
    for (auto &s : sessions_)
      if (servable(s)) return true;
    return false;
  }

  // Whether a whole message of the session waits and may be served now.
  bool servable(const Session &s) const {
    if (s.dead || s.closing || s.sent < s.out.size() || (s.h && s.h->parked())) return false;
    size_t left = s.in.size() - s.pos;
    if (left < 4) return false;
    const unsigned char *p = s.in.data() + s.pos;
    uint32_t len = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    uint32_t limit = s.h && s.h->started() ? opt_.max_message : kMaxStartup;
    return len == 0 || len > limit || left - 4 >= len;  // a bad length is served at once: it ends the session
  }

  // Whether the next buffered message of a session is one that may wait on
  // the disk (a write or a commit).
  bool heavy(const Session &s) const {
    if (!s.h || !s.h->started() || s.in.size() - s.pos < 10) return false;
    const unsigned char *p = s.in.data() + s.pos + 4;
    auto u16 = [&](int at) {
      return opt_.order == 4321 ? uint16_t(p[at] << 8 | p[at + 1]) : uint16_t(p[at + 1] << 8 | p[at]);
    };
    uint16_t cls = u16(2), code = u16(4);
    return cls == DB_CLASS_RECORD && (DbSession::writes(code) || code == DBR_COMMIT || code == DBR_COMMIT_FINAL);
  }

  // Serves the buffered messages one at a time while nothing waits to be
  // sent and nothing is parked.
  void pump(Session &s, bool light_only = false, int limit = 1 << 30) {
    while (limit-- > 0 && !s.dead && !s.closing && s.sent >= s.out.size() && !(s.h && s.h->parked())) {
      size_t left = s.in.size() - s.pos;
      if (left < 4 || (light_only && heavy(s))) break;
      const unsigned char *p = s.in.data() + s.pos;
      uint32_t len = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      bool started = s.h && s.h->started();
      uint32_t limit = started ? opt_.max_message : kMaxStartup;
      if (len == 0 || len > limit) {
        // A length no message of this protocol has: the stream is lost.
        if (started) {
          end(s);
        } else {
          s.out = startup_refusal("zanddbd: not a start-up record of this protocol");
          s.closing = true;
          flush(s);
        }
        return;
      }
      if (left - 4 < len) {
        s.in.reserve(s.pos + 4 + len);
        break;
      }
      message(s);
      if (s.h && s.h->parked()) {
        // The message stays until it can be answered.
        if (opt_.lock_timeout_ms > 0) s.deadline = now_ms() + opt_.lock_timeout_ms;
        parked_.push_back(&s);
        return;
      }
      consume(s);
      changed_ = true;
      flush(s);
      // What this request freed goes to the requests waiting for it first,
      // in the order they came, before any later request is read.
      retry();
    }
  }

  // Drops the message just served from the input.
  void consume(Session &s) {
    const unsigned char *p = s.in.data() + s.pos;
    s.pos += 4 + (size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3]);
    if (s.pos == s.in.size()) {
      empty_buffer(s.in);
      s.pos = 0;
    }
  }

  void message(Session &s) {
    Action a;
    try {
      if (!s.h) {
        s.out = startup_refusal("zanddbd: no more sessions");
        a = Action::Close;
      } else {
        const unsigned char *p = s.in.data() + s.pos;
        uint32_t len = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        a = s.h->started() ? s.h->request(p + 4, len, s.out) : s.h->startup(p + 4, len, s.out);
      }
    } catch (const std::bad_alloc &) {
      log_.line("session from " + s.peer + ": out of memory, closed");
      a = Action::Close;
      s.out.clear();
    }
    if (a == Action::Close) {
      s.closing = true;
      if (s.out.empty()) end(s);
    }
  }

  const Options &opt_;
  DbServer &db_;
  ProtocolConfig &config_;
  Users &users_;
  Coordinator &coord_;
  Log &log_;
  std::list<Session> sessions_;
  std::list<Pending> pending_;     // connections before their start-up, oldest first
  size_t pending_live_ = 0;        // those of pending_ not yet closed
  std::vector<Pending *> pending_polled_;
  std::vector<unsigned char, Uninitialized<unsigned char>> chunk_;  // receive's room, shared
  size_t ended_ = 0;               // sessions ended since the heap was last trimmed
  static constexpr size_t kTrimAfter = 64;
  std::vector<Session *> parked_;  // in the order they parked
  bool changed_ = false;           // something may have been freed
  bool work_ = false;  // messages wait to be served: poll without waiting
  bool heavy_served_ = false;  // this round served its message that may wait for the disk
  std::vector<pollfd> fds_;
  std::vector<Session *> polled_;
  std::vector<Session *> waiting_;  // retry's copy of parked_
};

}  // namespace

int serve(const Options &o) {
  umask(077);
  auto fail = [](const std::string &text) {
    std::fprintf(stderr, "zanddbd: %s\n", text.c_str());
    return 1;
  };
  struct stat st;
  if (o.data.empty()) return fail("no data folder (--data DIR)");
  if (stat(o.data.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(o.data + ": not a folder");
  std::string dir = o.data;
  fs::Fd lock = fs::open((dir + "/zanddbd.lock").c_str(), fs::READ_WRITE | fs::CREATE);
  if (!lock) return fail(dir + "/zanddbd.lock: " + std::strerror(errno));
  if (fs::lock(lock.get(), fs::Lock::EXCLUSIVE, 0, 0) != 0) {
    if (errno == EAGAIN || errno == EACCES) return fail("another server serves " + dir);
    return fail(dir + "/zanddbd.lock: " + std::strerror(errno));
  }
  Users users(dir + "/users");
  std::string error;
  if (!users.refresh(error)) return fail(error);
  ProtocolConfig config;
  config.order = o.order;
  config.charset = zd__charset_id(o.charset.c_str());
  config.charset_name = o.charset;
  config.auth = o.auth;
  config.max_message = o.max_message;
  config.note_replies = o.note_replies;
  config.debug = o.debug;
  config.caps = (o.caps_given ? o.caps : kBuiltCaps) & kBuiltCaps & ~kCapLogon;
  if (o.auth != Auth::None) config.caps |= kCapLogon;
  if (!o.key_file.empty()) {
    if (!read_key_file(o.key_file, config.key, error)) return fail(error);
  } else {
    cipher_build_key(config.key);
  }
  Log log;
  if (!log.open(o.log_file, error)) return fail(error);
  auto store = open_sqlite_store(dir, o.sync_full, o.charset, error);
  if (!store) return fail(dir + "/zanddbd.sqlite: " + error);
  int port = o.port;
  if (port < 0) {
    // The zanddb service as the clients find it: settings, the services
    // file, else its fallback port.
    port = tcp_service_port("zanddb");
    if (port < 0) port = kZanddbPort;
  }
  net::Socket listener = net::listen(o.listen_address.c_str(), uint16_t(port), 128);
  if (!listener) return fail("cannot listen on " + o.listen_address + ":" + std::to_string(port) + ": " + std::strerror(errno));
  int bound = net::local_port(listener.get());
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  plat::Fd sigfd(signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!sigfd) return fail(std::string("signalfd: ") + std::strerror(errno));
  if (o.caps_given && (o.caps & ~kBuiltCaps & ~kCapLogon))
    log.line("warning: capabilities not built are not offered (0x" + [&] {
      char b[16];
      std::snprintf(b, sizeof b, "%x", o.caps & ~kBuiltCaps & ~kCapLogon);
      return std::string(b);
    }() + ")");
  if (o.listen_address.rfind("127.", 0) != 0 && o.listen_address != "localhost")
    log.line("warning: listening beyond the loopback; the protocol is not encrypted");
  DbServer db(*store, dir, o.order, config.charset);
  db.log = [&log](const std::string &l) { log.line(l); };
  if (!o.port_file.empty() && !write_port_file(o.port_file, bound, error)) return fail(error);
  log.line("serving " + dir + " on " + o.listen_address + ":" + std::to_string(bound));
  Coordinator coord;
  Loop loop(o, db, config, users, coord, log);
  int rc = loop.run(listener, sigfd.get());
  log.line("stopped");
  return rc;
}

}  // namespace zdb

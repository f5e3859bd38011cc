/*
 * Runs a program in a terminal window of its own and hands back its exit status, with one process
 * at each end of a Unix socket. ConsoleLink::Start makes the socket, spawns the terminal with the
 * helper command and sends a four-byte length that carries the descriptors, then the encoded body.
 * console_helper_main connects, decodes the body, spawns the program and answers twice with four
 * bytes: first 0 or the errno of the start, later the exit status. WaitExit reads that second
 * answer, so it has to follow a Start that returned 0.
 */
#include "zdstart/console.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "toolutil/dirs.h"
#include "toolutil/words.h"

namespace zds {

namespace {

// Empty means /proc/self/exe; Start reads it at each call, so it has to be set before.
std::string g_helper;

// The start as bytes: the folder, the arguments, the environment (count
// 0xFFFFFFFF: inherit), each text ended by a NUL; then the mask of the
// descriptors that travel with the message.
void put_u32(std::string &out, uint32_t v) {
  // Highest byte first, so 258 goes out as 00 00 01 02; get_u32 shifts the bytes in by the same
  // order.
  for (int i = 3; i >= 0; --i) out += char(v >> (8 * i));
}
void put_text(std::string &out, const std::string &t) {
  out += t;
  out += '\0';
}

bool get_u32(const std::string &in, size_t &pos, uint32_t *v) {
  if (pos + 4 > in.size()) return false;
  *v = 0;
  for (int i = 0; i < 4; ++i) *v = (*v << 8) | uint8_t(in[pos++]);
  return true;
}
bool get_text(const std::string &in, size_t &pos, std::string *t) {
  size_t nul = in.find('\0', pos);
  if (nul == std::string::npos) return false;
  *t = in.substr(pos, nul - pos);
  pos = nul + 1;
  return true;
}

// The order of the fields is the format: decode reads them back one by one, and a change here
// needs the same change there. The mask is also returned, and its byte comes last in the body.
std::string encode(const ConsoleStart &s, unsigned *mask) {
  std::string out;
  put_text(out, s.cwd);
  put_u32(out, uint32_t(s.argv.size()));
  for (const std::string &a : s.argv) put_text(out, a);
  put_u32(out, s.env ? uint32_t(s.env->size()) : 0xFFFFFFFFu);
  if (s.env)
    for (const std::string &e : *s.env) put_text(out, e);
  *mask = 0;
  // Bit i stands for fds[i]: with fds {5, -1, 7} the mask is 1 + 4 = 5. Only the positions matter,
  // since the numbers mean nothing in the other process.
  for (int i = 0; i < 3; ++i)
    if (s.fds[i] >= 0) *mask |= 1u << i;
  out += char(*mask);
  return out;
}

bool decode(const std::string &in, ConsoleStart *s, unsigned *mask) {
  size_t pos = 0;
  uint32_t n;
  // A start needs at least argv[0], so a count of 0 is refused. The upper bound is checked before
  // the resize, so that a damaged count cannot ask for a huge allocation.
  if (!get_text(in, pos, &s->cwd) || !get_u32(in, pos, &n) || n == 0 || n > 100000) return false;
  s->argv.resize(n);
  for (std::string &a : s->argv)
    if (!get_text(in, pos, &a)) return false;
  if (!get_u32(in, pos, &n)) return false;
  if (n != 0xFFFFFFFFu) {
    if (n > 100000) return false;
    s->env.emplace(n);
    for (std::string &e : *s->env)
      if (!get_text(in, pos, &e)) return false;
  }
  // Exactly one byte, the mask, may be left; a body that is shorter or has something after it is
  // refused.
  if (pos + 1 != in.size()) return false;
  *mask = uint8_t(in[pos]);
  return *mask < 8;
}

int send_all(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE here instead of a SIGPIPE that would end the
    // process.
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    p += r;
    n -= size_t(r);
  }
  return 0;
}

// Reads exactly n bytes within timeout_ms (-1: no limit).
int recv_all(int fd, void *data, size_t n, int timeout_ms) {
  char *p = static_cast<char *>(data);
  int64_t end = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  while (n) {
    struct pollfd pf{fd, POLLIN, 0};
    // The rest of the time is computed anew in each round, so a peer that sends byte by byte
    // cannot stretch the limit.
    int left = end < 0 ? -1 : int(std::max<int64_t>(0, end - monotonic_ms()));
    int pr = ::poll(&pf, 1, left);
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    if (pr < 0) return -1;
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // A closed connection leaves errno untouched; setting it lets Start return errno without
    // reporting 0, which would mean success.
    if (r == 0) errno = ECONNRESET;
    if (r <= 0) return -1;
    p += r;
    n -= size_t(r);
  }
  return 0;
}

int32_t get_i32(const unsigned char *b) { return int32_t((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]); }

void put_i32(unsigned char *b, int32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (24 - 8 * i));
}

}  // namespace

void set_console_helper(const std::string &path) { g_helper = path; }

std::vector<std::string> console_terminal() {
  std::vector<std::string> words;
  if (auto t = get_product_setting("Tools", "Terminal")) words = toolutil::split_words(*t);
  if (words.empty()) words = {"x-terminal-emulator", "-e"};
  return words;
}

ConsoleLink::~ConsoleLink() {
  if (sock_ >= 0) ::close(sock_);
}

int ConsoleLink::Start(const ConsoleStart &start, int timeout_ms) {
  // A folder of the user's own, holding the socket.
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = std::string(runtime && *runtime ? runtime : "/tmp") + "/zdstart.XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the folder with access for its owner alone.
  if (!mkdtemp(folder.data())) return errno;
  std::string path = folder + "/console";
  int error = 0;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its final NUL in sun_path; a long XDG_RUNTIME_DIR ends as
  // ENAMETOOLONG, not as a truncated name.
  if (listener < 0 || path.size() >= sizeof addr.sun_path) {
    error = listener < 0 ? errno : ENAMETOOLONG;
  } else {
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0)
      error = errno;
  }
  if (!error) {
    std::vector<std::string> argv = console_terminal();
    std::string helper = g_helper.empty() ? "/proc/self/exe" : g_helper;
    char real[4096];
    // The link is resolved in this process: passed on as it is, /proc/self/exe would name the
    // terminal's program once the terminal runs it. If readlink fails, for example on a path that
    // is no link, the helper's path stays as given.
    ssize_t n = readlink(helper.c_str(), real, sizeof real - 1);
    if (n > 0) {
      real[n] = 0;
      helper = real;
    }
    argv.push_back(helper);
    argv.push_back("--console-helper");
    argv.push_back(path);
    terminal_pid_ = proc::spawn(argv);
    if (terminal_pid_ < 0) error = errno;
  }
  // The helper connects; only one of this user is taken.
  int64_t end = monotonic_ms() + timeout_ms;
  // A connection from another user is closed and the wait goes on with the time that is left, so
  // it neither ends the start nor extends it.
  while (!error && sock_ < 0) {
    struct pollfd pf{listener, POLLIN, 0};
    int left = int(std::max<int64_t>(0, end - monotonic_ms()));
    int pr = ::poll(&pf, 1, left);
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) {
      error = pr == 0 ? ETIMEDOUT : errno;
      break;
    }
    int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) continue;
    struct ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid()) {
      sock_ = s;
    } else {
      ::close(s);
    }
  }
  // The names are needed only for connecting; an accepted connection lives on without them. This
  // cleanup runs after failures too, before the error is returned.
  if (listener >= 0) ::close(listener);
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  if (error) return error;
  // The start, with the descriptors.
  unsigned mask;
  std::string body = encode(start, &mask);
  unsigned char head[4];
  put_i32(head, int32_t(body.size()));
  int fds[3], nfds = 0;
  // The descriptors are packed without gaps in the order of the mask's bits, which is how the
  // helper assigns them again.
  for (int i = 0; i < 3; ++i)
    if (start.fds[i] >= 0) fds[nfds++] = start.fds[i];
  struct iovec iov{head, 4};
  char control[CMSG_SPACE(sizeof fds)] = {};
  struct msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // With no descriptors to pass, no control message is attached at all.
  if (nfds) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
    struct cmsghdr *cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
    std::memcpy(CMSG_DATA(cm), fds, sizeof(int) * nfds);
  }
  ssize_t r;
  do r = ::sendmsg(sock_, &msg, MSG_NOSIGNAL);
  while (r < 0 && errno == EINTR);
  // The descriptors travel with the four header bytes, so the body can follow in any number of
  // pieces.
  if (r != 4 || send_all(sock_, body.data(), body.size()) != 0) return errno ? errno : EPIPE;
  // The helper's answer: 0 when the child runs, else the errno of its start.
  unsigned char answer[4];
  // The answer gets a full timeout_ms of its own, counted from here and not from the start of the
  // call.
  if (recv_all(sock_, answer, 4, timeout_ms) != 0) return errno;
  return get_i32(answer);
}

// Blocks without a limit until the helper writes the status or its end of the socket closes.
int ConsoleLink::WaitExit() {
  unsigned char status[4];
  if (sock_ < 0 || recv_all(sock_, status, 4, -1) != 0) return -1;
  return get_i32(status);
}

int console_helper_main(const char *socket_path) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (s < 0 || std::strlen(socket_path) >= sizeof addr.sun_path) return 1;
  std::strcpy(addr.sun_path, socket_path);
  if (::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return 1;
  // The tool is of this user too.
  struct ucred cred{};
  socklen_t len = sizeof cred;
  // The mirror of the check in Start: the helper runs whatever command it is sent, so it takes one
  // only from its own user.
  if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) return 1;
  unsigned char head[4];
  int fds[3] = {-1, -1, -1};
  struct iovec iov{head, 4};
  char control[CMSG_SPACE(sizeof fds)] = {};
  struct msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t r;
  // MSG_CMSG_CLOEXEC keeps the received descriptors from leaking into the child under their own
  // numbers; it gets them only by the redirection.
  do r = ::recvmsg(s, &msg, MSG_CMSG_CLOEXEC);
  while (r < 0 && errno == EINTR);
  int got[3] = {-1, -1, -1}, ngot = 0;
  for (struct cmsghdr *cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
    if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS) {
      // The length without the header, divided by the size of an int, gives the count: 24 - 16 = 8
      // bytes are two descriptors where the header takes 16.
      ngot = int((cm->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      if (ngot > 3) ngot = 3;
      std::memcpy(got, CMSG_DATA(cm), sizeof(int) * ngot);
    }
  }
  if (r != 4) return 1;
  int32_t size = get_i32(head);
  if (size <= 0 || size > (64 << 20)) return 1;
  std::string body(size_t(size), '\0');
  if (recv_all(s, body.data(), body.size(), 30000) != 0) return 1;
  ConsoleStart start;
  unsigned mask;
  if (!decode(body, &start, &mask)) return 1;
  // With mask 5 and two descriptors received, the first becomes fds[0], the second fds[2], and
  // fds[1] stays -1, the terminal's own.
  for (int i = 0, k = 0; i < 3; ++i)
    if (mask & (1u << i)) fds[i] = k < ngot ? got[k++] : -1;
  proc::Options opts;
  if (start.env) opts.env = &*start.env;
  opts.cwd = start.cwd;
  pid_t pid = proc::spawn(start.argv, proc::Redirect{fds[0], fds[1], fds[2]}, opts);
  unsigned char answer[4];
  // errno is read directly after the spawn, before the closes below can change it.
  put_i32(answer, pid < 0 ? errno : 0);
  // The child has its copies now. If the helper kept these, the reader of the output pipe would
  // not see its end when the child exits.
  for (int i = 0; i < ngot; ++i) ::close(got[i]);
  send_all(s, answer, 4);
  if (pid < 0) return 1;
  int status = proc::wait(pid);
  put_i32(answer, status);
  // The second answer, for WaitExit. If the tool has gone by then, the send fails quietly and the
  // helper still returns the status.
  send_all(s, answer, 4);
  ::close(s);
  return status < 0 ? 1 : status;
}

}  // namespace zds

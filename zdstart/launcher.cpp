/*
 * Turns start settings into a running interpreter, local or remote, and follows it to its end when
 * there is something to show. RunStartSettings goes through StartProgram to StartLocal, which
 * leaves the child on its own, to StartLocalDebug, which lays pipes and lets the child connect
 * back, or to the remote start. For a debug start, detached threads read the output and wait for
 * the exit; they know windows by id and post to the pump. ReaderDone objects hold back the exit
 * line until the pipe and the link are read or their time is up. The current request and
 * g_link_done are given up together at the end.
 */
#include "zdstart/launcher.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fd.h"
#include "platform/process.h"
#include "platform/user.h"
#include "toolutil/dirs.h"
#include "toolutil/lines.h"
#include "toolutil/toolenv.h"
#include "toolutil/tooltrace.h"
#include "toolutil/words.h"
#include "zdstart/console.h"
#include "zdstart/logbuf.h"

extern char **environ;

namespace zds {

namespace {

// Not owned; while it is null, RunStartSettings works without an output window.
LaunchUi *g_ui = nullptr;

// A box asked for by a worker thread: text, "\x01" and the caption.
constexpr int WM_WORKER_BOX = 1830;

// The box has been shown already when *ok comes back false, so callers just go on with the empty
// text.
std::string local_host_name(bool *ok) {
  char buf[256];
  *ok = gethostname(buf, sizeof buf) == 0;
  if (!*ok) {
    toolutil::tool_env().box(toolutil::BoxKind::Warning, "QV Zandrel", "Unable to obtain local host name");
    return "";
  }
  // gethostname need not end a truncated name with a NUL.
  buf[sizeof buf - 1] = 0;
  return buf;
}

bool is_loopback(const std::string &server) {
  return toolutil::same_name(server, kLoopbackName) || toolutil::same_name(server, kLoopbackAddress);
}

std::string local_address() {
  bool ok;
  std::string name = local_host_name(&ok);
  if (!ok) return "";
  struct addrinfo hints{}, *res = nullptr;
  // IPv4 only, because the result is written as four numbers; the first address found is taken.
  hints.ai_family = AF_INET;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) {
    if (res) freeaddrinfo(res);
    toolutil::tool_env().box(toolutil::BoxKind::Warning, "QV Zandrel", "Unable to resolve local host name");
    return "";
  }
  // The address is in network order, so its bytes in memory are already the four parts from left
  // to right.
  const unsigned char *a =
      reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr);
  char out[32];
  std::snprintf(out, sizeof out, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  freeaddrinfo(res);
  return out;
}

}  // namespace

std::string ExpandMacros(const std::string &text, const std::string *server, const std::string *login) {
  std::string out;
  const bool remote_name = server && !is_loopback(*server);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '$' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char m = text[i + 1];
    if (m == '(') {
      size_t close = text.find(')', i + 2);
      // Without a closing bracket, or with a name of 80 characters or more, "$(" is copied as
      // plain text and the scan goes on right behind it, so a later macro is still expanded.
      if (close == std::string::npos || close - (i + 2) >= 80) {
        out += "$(";
        ++i;
        continue;
      }
      std::string name = text.substr(i + 2, close - (i + 2));
      // An unset variable adds nothing; the macro simply disappears.
      if (const char *v = std::getenv(name.c_str())) {
        // One level of backslashes goes in the word splitting.
        for (const char *p = v; *p; ++p) {
          // A value a\b is inserted as a\\b, so that split_words gives back a\b.
          if (*p == '\\') out += '\\';
          out += *p;
        }
      }
      // The loop's own step then moves past the bracket.
      i = close;
      continue;
    }
    switch (m) {
      case 'H':
      case 'h':
        if (remote_name) {
          bool ok;
          out += local_host_name(&ok);
        } else {
          out += kLoopbackName;
        }
        ++i;
        break;
      case 'I':
      case 'i':
        out += remote_name ? local_address() : std::string(kLoopbackAddress);
        ++i;
        break;
      case 'L':
      case 'l':
        out += login ? *login : user_name();
        ++i;
        break;
      default:
        // Only the "$" is copied, and the next character is looked at again: "$$H" for the local
        // machine becomes "$localhost".
        out += c;
        break;
    }
  }
  return out;
}

// The copy of the environment is made at the first valid assignment, so text without one leaves
// the result empty. Words with no "=" or with nothing before it are skipped. Of "A=1 A=2" only A=2
// remains, since each assignment removes the earlier entries of its name.
std::optional<std::vector<std::string>> BuildEnvironment(const std::string &text) {
  std::optional<std::vector<std::string>> block;
  for (const std::string &word : toolutil::split_words(text)) {
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    if (!block) {
      block.emplace();
      for (char **e = environ; e && *e; ++e) block->push_back(*e);
    }
    // The "=" belongs to the comparison, so that setting PATH does not remove an entry such as
    // PATHEXT=.
    std::string_view name(word.data(), eq + 1);  // with its "="
    std::erase_if(*block, [&](const std::string &entry) { return entry.compare(0, name.size(), name) == 0; });
    block->push_back(word);
  }
  return block;
}

// Brings drive paths and backslashes to one form: "c:foo\bar\" becomes "C:/foo/bar", and "c:"
// becomes "C:/". One final slash is dropped, but only from paths longer than three characters,
// which keeps the root "C:/" whole.
std::string NormalizePath(std::string path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (path.size() == 2)
      path += '/';
    else if (path[2] != '/' && path[2] != '\\')
      path = path.substr(0, 2) + '/' + path.substr(2);
  }
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path.size() > 3 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> ExecutablePath() {
  std::optional<std::string> bin = get_directory("bin");
  if (!bin) {
    ShowError("%s", kRuntimeNotSetup);
    return std::nullopt;
  }
  return NormalizePath(*bin) + "/zandcore";
}

void ShowSystemError(int code, const std::string &text, const std::string &caption, toolutil::BoxKind kind) {
  toolutil::tool_env().box(kind, caption, text + "\n[#" + std::to_string(code) + "] " + std::strerror(code));
}

// ---- output windows -------------------------------------------------------------------

OutputWindow::OutputWindow() : id_(pump().add_window(this)) {}
OutputWindow::~OutputWindow() { pump().remove_window(id_); }
void OutputWindow::PostLogText(const std::string &text) { PostLogText(id_, text); }
// Takes an id and not the object, so a worker thread does not touch a window that may be destroyed
// meanwhile.
void OutputWindow::PostLogText(WindowId window, const std::string &text) {
  pump().post(window, Message{WM_LOG_APPEND, 0, 0, text});
}

void set_launch_ui(LaunchUi *ui) { g_ui = ui; }

// ---- the starts -----------------------------------------------------------------------

namespace {

// Boxes that worker threads ask for, shown on the user-interface thread.
class BoxWindow : public Window {
 public:
  BoxWindow() : id_(pump().add_window(this)) {}
  void WindowProc(const Message &m) override {
    // The caption travels behind the \x01 because a message has a single text; post_system_error
    // puts the two together.
    size_t cut = m.text.find('\x01');
    toolutil::tool_env().box(toolutil::BoxKind::Error, m.text.substr(cut + 1), m.text.substr(0, cut));
  }
  WindowId id() const { return id_; }

 private:
  WindowId id_;
};

WindowId box_window() {
  static BoxWindow *w = new BoxWindow;  // lives as long as the threads that use it
  return w->id();
}

void post_system_error(int code, const std::string &text, const std::string &caption) {
  pump().post(box_window(),
              Message{WM_WORKER_BOX, 0, 0, text + "\n[#" + std::to_string(code) + "] " + std::strerror(code) + "\x01" + caption});
}

const char *const kCannotStart = "The local ZandCORE process cannot be started.\nExecutable File: ";

// The reader of the child's output pipe, and the watcher of its end, which
// posts the exit line only once the reader is done (at most a second
// later), so that the line comes after the output.
struct ReaderDone {
  // Guards done, which is set on one thread and waited for on another.
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  void set() {
    std::lock_guard<std::mutex> g(lock);
    done = true;
    cv.notify_all();
  }
  void wait_at_most(int ms) {
    std::unique_lock<std::mutex> g(lock);
    // The condition is tested before sleeping, so a set() that came first is not missed, and a
    // false wake-up does not end the wait.
    cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return done; });
  }
};

// Owns fd and closes it on leaving. Both a failed read and the end of the pipe lead to
// done->set(), so the exit watcher is not kept waiting for nothing.
void DebugThread_WatchLocalOutput(int fd, WindowId window, std::shared_ptr<ReaderDone> done) {
  plat::Fd owner(fd);
  LineSplitter lines;
  auto post = [window](const std::string &line) {
    OutputWindow::PostLogText(window, line);
    std::this_thread::yield();
  };
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EPIPE) {
      post_system_error(errno, "Internal error on ReadFile():", "DebugThread_WatchLocalOutput()");
      break;
    }
    // 0 is the end of the pipe, reached once the last copy of its writing end is closed; EPIPE is
    // treated the same way.
    if (n <= 0) break;
    lines.Feed(buf, size_t(n), post);
  }
  // Finish gets the same post function, so it has to run before set(): text posted later could
  // land behind the exit line.
  lines.Finish(post);
  done->set();
}

// The end of the debug link's reading on the user-interface thread: every
// output message of the link has been posted to the window by then.
std::shared_ptr<ReaderDone> g_link_done;

// Wakes the exit watcher, which holds its own reference, so dropping the global one here is
// harmless. A second call finds null and does nothing.
void end_link_reading() {
  if (g_link_done) g_link_done->set();
  g_link_done.reset();
}

// The exit line comes after the output of the pipe and of the debug link
// (each waited for at most a second), so that it ends the window.
void post_exit(int status, WindowId window, WindowId conn_window, std::shared_ptr<ReaderDone> done,
               std::shared_ptr<ReaderDone> link) {
  // The two waits follow each other, so the exit line is delayed by two seconds at most.
  done->wait_at_most(1000);
  if (link) link->wait_at_most(1000);
  char text[96];
  // The status appears in both bases: 255 gives "exit code 255 (0xff)".
  std::snprintf(text, sizeof text, "\nProcess terminated with exit code %d (0x%x).", status, unsigned(status));
  OutputWindow::PostLogText(window, text);
  pump().post(conn_window, Message{WM_LOCAL_EXITED, 0, 0, {}});
}

void DebugThread_WatchLocalExec(pid_t pid, WindowId window, WindowId conn_window, std::shared_ptr<ReaderDone> done,
                                std::shared_ptr<ReaderDone> link) {
  int status = proc::wait(pid);
  if (status < 0) {
    post_system_error(errno, "Internal error on WaitForMultipleObjects():", "DebugThread_WatchLocalExec()");
    return;
  }
  post_exit(status, window, conn_window, done, link);
}

// Plays the part of DebugThread_WatchLocalExec for a child in a terminal, which is the helper's
// child and cannot be waited for here. The shared link keeps the socket open until the status has
// come.
void DebugThread_WatchConsole(std::shared_ptr<ConsoleLink> link, WindowId window, WindowId conn_window,
                              std::shared_ptr<ReaderDone> done, std::shared_ptr<ReaderDone> link_done) {
  int status = link->WaitExit();
  if (status < 0) {
    // WaitExit reports only -1, without a dependable errno, so ECHILD is given as the reason.
    post_system_error(ECHILD, "Internal error on GetExitCodeProcess():", "DebugThread_WatchLocalExec()");
    // The connection's window is told of the end even without a status.
    pump().post(conn_window, Message{WM_LOCAL_EXITED, 0, 0, {}});
    return;
  }
  post_exit(status, window, conn_window, done, link_done);
}

}  // namespace

// The options for the interpreter come before the Command's words. With the console visible,
// rconnect "h:1" and Command "a b", the result is exe -f -rconnect h:1 a b.
std::vector<std::string> LocalArguments(const std::string &exe, const StartSettings &s, const std::string *rconnect) {
  std::vector<std::string> argv{exe};
  if (!s.HideLocalZandCORE) argv.push_back("-f");
  if (rconnect) {
    argv.push_back("-rconnect");
    argv.push_back(*rconnect);
  }
  for (std::string &w : toolutil::split_words(s.Command)) argv.push_back(std::move(w));
  return argv;
}

int StartLocal(StartSettings &s) {
  std::optional<std::string> exe = ExecutablePath();
  if (!exe) return 0;
  ConsoleStart start;
  start.argv = LocalArguments(*exe, s, nullptr);
  start.env = BuildEnvironment(ExpandMacros(s.Environment, nullptr, nullptr));
  start.cwd = s.StartDirectory;
  int error = 0;
  if (s.HideLocalZandCORE) {
    proc::Options opts;
    if (start.env) opts.env = &*start.env;
    opts.cwd = start.cwd;
    pid_t pid = proc::spawn(start.argv, {}, opts);
    if (pid < 0) error = errno;
    // The child runs on after the tool; it is not waited for.
  } else {
    // The link lives only in this block, and its destructor closes the socket. By then Start has
    // had its answer, so the child runs on and its exit status is not collected.
    ConsoleLink link;
    error = link.Start(start, startup_timeout_ms());
  }
  if (error) {
    ShowSystemError(error, kCannotStart + ("\"" + *exe + "\".\n"), "QV Zandrel");
    return 0;
  }
  return 1;
}

// The listener comes first, because its host and port are part of the child's command line. Until
// the queue becomes the current request it belongs to this function, and each early return has to
// delete it.
void StartLocalDebug(StartSettings &s, OutputWindow *window) {
  SrvQueue *q = SrvConn::DebugListen();
  if (!q) return;
  std::optional<std::string> exe = ExecutablePath();
  if (!exe) {
    delete q;
    return;
  }
  int in[2], out[2];
  if (proc::make_pipe(in) != 0) {
    ShowSystemError(errno, "The local ZandCORE process cannot be started:\nFailed to redirect stdin/stdout/stderr.\n",
                    "QV Zandrel");
    delete q;
    return;
  }
  if (proc::make_pipe(out) != 0) {
    // Saved before the closes and the box, which may overwrite errno.
    int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    ShowSystemError(e, "The local ZandCORE process cannot be started:\nFailed to redirect stdin/stdout/stderr.\n",
                    "QV Zandrel");
    delete q;
    return;
  }
  // Without a window the id is 0, and the threads still run: the output has to be drained, or a
  // child that writes much would block on a full pipe.
  const WindowId win = window ? window->id() : 0;
  auto done = std::make_shared<ReaderDone>();
  // The thread takes over out[0], which is why it is not closed below. If the start fails, closing
  // out[1] ends the thread as well.
  std::thread(DebugThread_WatchLocalOutput, out[0], win, done).detach();
  std::string rconnect = q->conn->host + ":" + q->conn->service;
  ConsoleStart start;
  start.argv = LocalArguments(*exe, s, &rconnect);
  start.env = BuildEnvironment(ExpandMacros(s.Environment, nullptr, nullptr));
  start.cwd = s.StartDirectory;
  start.fds[0] = in[0];
  start.fds[1] = out[1];
  // Standard error shares the output pipe, so both streams reach the window in the order they were
  // written.
  start.fds[2] = out[1];
  int error = 0;
  pid_t pid = -1;
  std::shared_ptr<ConsoleLink> link;
  if (s.HideLocalZandCORE) {
    proc::Options opts;
    if (start.env) opts.env = &*start.env;
    opts.cwd = start.cwd;
    pid = proc::spawn(start.argv, proc::Redirect{in[0], out[1], out[1]}, opts);
    if (pid < 0) error = errno;
  } else {
    link = std::make_shared<ConsoleLink>();
    error = link->Start(start, q->conn->io_timeout_ms);
  }
  // The child has its ends; without the tool's copies it reads the end of
  // its input, and the reader sees the end of the output when it ends.
  ::close(in[0]);
  ::close(in[1]);
  ::close(out[1]);
  if (error) {
    ShowSystemError(error, kCannotStart + ("\"" + *exe + "\".\n"), "QV Zandrel");
    delete q;
    return;
  }
  const WindowId conn_window = q->conn->window ? q->conn->window->id() : 0;
  // Created before the watcher starts and handed to it as a copy; the global itself is left to the
  // user-interface thread.
  g_link_done = std::make_shared<ReaderDone>();
  if (link)
    std::thread(DebugThread_WatchConsole, link, win, conn_window, done, g_link_done).detach();
  else
    std::thread(DebugThread_WatchLocalExec, pid, win, conn_window, done, g_link_done).detach();
  // From here the queue is the current request, so the failure path below releases that and no
  // longer deletes q.
  set_current_request(q);
  try {
    // Accept takes the connection the child makes through -rconnect, and Continue then lets it
    // run; replies can be read only after both.
    q->Accept();
    q->Continue();
    ReadReplies(window);
  } catch (const UserException &) {
    release_current_request();
    // No more link output will come, so the watcher need not spend its second waiting for it.
    end_link_reading();
    toolutil::tool_env().box(toolutil::BoxKind::Warning, "QV Zandrel",
                             "The current local program cannot be started:\nFailed to establish inter-process "
                             "communication.\n");
  }
}

// The remote and debug starts return nothing and show their own boxes; whether a current request
// exists afterwards tells if they worked.
int StartProgram(StartSettings &s, OutputWindow *window) {
  if (s.Remote) {
    StartRemote(window, s);
    return current_request() ? 1 : 0;
  }
  if (s.OutputWindow || s.Trace) {
    StartLocalDebug(s, window);
    return current_request() ? 1 : 0;
  }
  return StartLocal(s);
}

// Returns 1 after a successful start and 0 otherwise. With a window it comes back only when the
// user has closed it, which keeps the window alive while the worker threads post to it.
int RunStartSettings(StartSettings &s) {
  const bool shown = s.OutputWindow || s.Trace;
  std::unique_ptr<OutputWindow> window;
  if (shown && g_ui) window = g_ui->CreateLogWindow(s.Title + " - QV Zandrel");
  // A request that is already current is used as it is, and nothing new is started.
  if (!current_request() && !StartProgram(s, window.get())) return 0;
  if (window) window->Show();
  if (shown) Debug_Cmd_CONT(0, window.get(), s.Trace);
  release_current_request();
  // Has to follow Debug_Cmd_CONT, since it declares the link's output complete and so lets the
  // exit line through.
  end_link_reading();
  if (!window) return 1;
  window->Raise();
  // Runs the message loop meanwhile, so the remaining output and the exit line can still arrive in
  // the window.
  pump().wait([&] { return window->Closed(); });
  return 1;
}

}  // namespace zds

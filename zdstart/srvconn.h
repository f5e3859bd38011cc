// zdstart's TCP side: connections to a program-start server (start-up and
// login transactions, the start request and its replies) and the debug link
// with a local interpreter started with -rconnect (the tool listens on
// 127.0.0.1, the interpreter connects back, and the tool speaks the
// remote-debug protocol as the debugger).
//
// SrvConn is one connection, SrvQueue one request and its replies on it,
// SrvWnd the window that receives the connection's socket events and a
// one-second timer.  Waiting dispatches the pump's messages, so the output
// window stays alive; only the start-up and login exchange blocks, bounded
// by [Tools] StartupTimeout seconds (default 30), as are connects and every
// message once it has begun to arrive.
//
// Wire: a 4-byte big-endian body length, then the body; 16-bit big-endian
// integers; counted strings (a 16-bit length counting the text and its NUL,
// then both).  Every failure point has its own numbered message, shown once
// with ShowError; the operation then fails and a request raises
// UserException, which the start shows as its summary box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zdstart/pump.h"
#include "zdstart/startdoc.h"

namespace zds {

// The framework's user exception: the failure has been reported.
struct UserException {};

class SrvQueue;
class SrvWnd;

// Connection flags.
enum : unsigned {
  CONN_RELEASE = 0x01,  // released together with its request
  CONN_DEBUG = 0x02,    // set with CONN_RELEASE
  CONN_OPEN = 0x04,     // socket open
  CONN_BLOCKING = 0x08, // start-up exchange running
  CONN_NOTIFY = 0x10,   // socket notifications on
};

// Request flags.
enum : unsigned {
  REQ_RECEIVED = 0x01,
  REQ_FAILED = 0x02,   // cancelled or failed
  REQ_AWAITED = 0x04,  // a reply is awaited
  REQ_ACCEPT = 0x08,   // an accept is awaited
  REQ_NOTIFY = 0x10,   // waiting for the socket notification of the reply
  REQ_LIMITED = 0x20,  // reply limited to 512 bytes (start-up and login)
};

class SrvConn {
 public:
  // A connection to a program-start server, connected and logged on, with a
  // new request on it; none (after the error was shown) on failure.
  static SrvQueue *DebugConnect(const std::string &host, const std::string &service, const std::string &login,
                                const std::string &password);
  // A listening connection on 127.0.0.1 with a request awaiting the accept.
  static SrvQueue *DebugListen();

  static bool Initialize();
  static void Cleanup();

  SrvConn();
  ~SrvConn();  // the release: window, remaining requests, list link
  SrvConn(const SrvConn &) = delete;
  SrvConn &operator=(const SrvConn &) = delete;

  bool Reconnect();
  bool SetupListen();
  bool Accept();
  bool AsyncSelect(bool enable);
  void SetTimeout(int seconds);
  bool Eat();
  bool Close();
  bool Shutdown();
  bool StartupTransaction();

  // host="..", service=".." as the messages show the connection.
  std::string Description() const;
  SrvQueue *NewRequest(int context = 0);
  // The request that waits with `flag`, or none.
  SrvQueue *Waiting(unsigned flag) const;
  // Cancels every request that awaits a reply.
  void CancelAll();

  SrvConn *prev = nullptr, *next = nullptr;
  SrvQueue *first = nullptr, *last = nullptr;
  int counter = 0;
  int drop = 0;  // replies to read and discard
  std::string host, service, login, password;
  int sock = -1;
  bool listening = false;
  SrvWnd *window = nullptr;
  int timeout = 0;  // idle time-out in seconds (0: none)
  unsigned flags = 0;
  int io_timeout_ms = 30000;

 private:
  bool CheckLayer(const char *context) const;
  void OnReady();
  // Reads one whole message into body (or discards it when body is null);
  // the numbered messages of the caller's kind.
  friend class SrvQueue;
  friend class SrvWnd;
};

class SrvQueue {
 public:
  explicit SrvQueue(SrvConn *c, int context);
  ~SrvQueue();  // the release: with CONN_RELEASE the connection goes too
  SrvQueue(const SrvQueue &) = delete;
  SrvQueue &operator=(const SrvQueue &) = delete;

  // Appending to the body (the buffer grows as needed).
  void PutInt16(int v);
  void PutString(std::string_view s);
  void PutBytes(const void *data, size_t n);
  // Reading the received body; UserException past its end.
  int GetInt16();
  int GetInt8();
  std::string GetString();

  void Go();        // send and wait for the reply
  void Continue();  // wait for the next message without sending
  void Accept();    // wait for the accept of a listening connection
  bool Send();
  bool Receive();
  void Cancel();
  void Reset();

  SrvQueue *prev = nullptr, *next = nullptr;
  SrvConn *conn;
  int id;
  int context;
  std::vector<uint8_t> send;  // the length word and the body
  std::vector<uint8_t> recv;
  size_t pos = 0;
  unsigned flags = 0;

 private:
  void Wait();
  void Reserve(size_t n);
};

class SrvWnd : public Window {
 public:
  explicit SrvWnd(SrvConn *c);
  ~SrvWnd() override;
  void WindowProc(const Message &m) override;
  WindowId id() const { return id_; }
  void Reload() { countdown_ = timeout_; }
  void SetTimeout(int seconds) {
    timeout_ = seconds;
    countdown_ = seconds;
  }

 private:
  SrvConn *conn_;
  WindowId id_;
  int timeout_ = 0, countdown_ = 0;
};

// The socket error text of the messages: "error <n>: [<n>] <text>" (a
// negative n: the errno of the last failure, mapped).
std::string SockErrText(int code);
// [Tools] StartupTimeout (seconds, default 30) in milliseconds: connects,
// the start-up exchange and every message once begun are bounded by it.
int startup_timeout_ms();

// The last failure's errno as a socket error number.
int LastSockError();

// The password enciphered under the challenge: the hexadecimal text of the
// logon cipher, "" when it cannot be made.
std::string EncipherPassword(const std::string &password, const std::string &challenge);

// The current request of the running start (empty between starts).
SrvQueue *current_request();
void set_current_request(SrvQueue *q);
void release_current_request();

// Output windows: where reply lines go.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void PostLogText(const std::string &text) = 0;
};

// The remote start: connects, logs on, sends the start request and reads
// the replies; on failure the summary box.  The current request is set on
// success.
void StartRemote(LogSink *window, StartSettings &settings);
// Reads replies while there is a current request: type 0 ends, type 1 (and
// 3, a note) lines go to the window, type 2 is an error box.
void ReadReplies(LogSink *window);
// CONT on the current request, then the reply loop.  1 on success or
// without a current request, 0 on failure.
int Debug_Cmd_CONT(int operation, LogSink *window, bool trace);

}  // namespace zds

// The program-start server of the tests (tests/peers/startpeer.py): started
// with a script, it listens on 127.0.0.1 port 0 and logs what it receives.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/tempdir.h"

class StartPeer {
 public:
  // script: the JSON list of sessions, each a list of steps.
  explicit StartPeer(const std::string &script) {
    std::string s = dir_.write("script.json", script);
    std::string peer = std::string(ZAND_SOURCE_DIR) + "/tests/peers/startpeer.py";
    pid_ = proc::spawn({"python3", peer, dir_.file("port"), dir_.file("log"), s});
    int64_t end = monotonic_ms() + 60000;
    while (monotonic_ms() < end) {
      std::string p = TempDir::read(dir_.file("port"));
      if (!p.empty()) {
        port_ = p;
        break;
      }
      poll(nullptr, 0, 10);
    }
  }
  ~StartPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      proc::wait(pid_);
    }
  }
  const std::string &port() const { return port_; }
  // Waits for the peer to end, then its log.
  std::string log() {
    if (pid_ > 0) {
      int64_t end = monotonic_ms() + 60000;
      int st;
      while (proc::try_wait(pid_, &st) == 0 && monotonic_ms() < end) poll(nullptr, 0, 10);
      if (proc::try_wait(pid_, &st) == 0) kill(pid_, SIGKILL);
      proc::wait(pid_);
      pid_ = -1;
    }
    return TempDir::read(dir_.file("log"));
  }
  // The decoded lines of the log (without the hex "recv" lines and the
  // session markers).
  std::vector<std::string> decoded() {
    std::vector<std::string> out;
    std::string l = log();
    size_t pos = 0;
    while (pos < l.size()) {
      size_t nl = l.find('\n', pos);
      std::string line = l.substr(pos, nl - pos);
      if (line.rfind("recv ", 0) != 0 && line.rfind("session ", 0) != 0) out.push_back(line);
      pos = nl == std::string::npos ? l.size() : nl + 1;
    }
    return out;
  }
  // The hex of every message received, in order.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    std::string l = log();
    size_t pos = 0;
    while ((pos = l.find("recv ", pos)) != std::string::npos) {
      size_t nl = l.find('\n', pos);
      out.push_back(l.substr(pos + 5, nl - pos - 5));
      pos = nl;
    }
    return out;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string port_;
};

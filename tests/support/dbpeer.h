// Starts the scripted database-server peer (tests/peers/dbpeer.py), or
// another scripted peer of tests/peers taking the same options, on
// 127.0.0.1 with a free port and waits for it, with time-outs.
//
//   DbPeer peer("hello caps=8\nexpect ...\nreply w0=0\n");
//   tdb_open(peer.base("SHOP").c_str(), "", 1, st);
//   EXPECT_EQ(peer.finish(), 0) << peer.log();
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/tempdir.h"

extern char **environ;

class DbPeer {
 public:
  explicit DbPeer(const std::string &script, double timeout_s = 60, const char *program = "dbpeer.py") {
    std::string script_path = dir_.write("script", script);
    port_file_ = dir_.file("port");
    log_file_ = dir_.file("log");
    std::string peer = std::string(ZAND_SOURCE_DIR) + "/tests/peers/" + program;
    std::string timeout = std::to_string(timeout_s);
    // The system's interpreter directly: a version manager's shim on the
    // path can take seconds to start on a loaded machine.
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const char *argv[] = {python, peer.c_str(), "--port-file", port_file_.c_str(), "--log", log_file_.c_str(),
                          "--timeout", timeout.c_str(), script_path.c_str(), nullptr};
    if (posix_spawnp(&pid_, python, nullptr, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    // The port file appears (by rename) once the peer listens; a loaded
    // machine may take long to start the interpreter.
    for (int i = 0; i < 12000 && pid_ > 0; ++i) {
      std::string text = TempDir::read(port_file_);
      if (!text.empty()) {
        port_ = std::stoi(text);
        break;
      }
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      pause_ms(5);
    }
  }
  ~DbPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  DbPeer(const DbPeer &) = delete;
  DbPeer &operator=(const DbPeer &) = delete;

  int port() const { return port_; }
  std::string service() const { return std::to_string(port_); }
  // "HOST:PORT/NAME".
  std::string base(const std::string &name, const std::string &host = "127.0.0.1") const {
    return host + ":" + service() + "/" + name;
  }

  // Waits (at most `timeout_ms`) for the script to end: its exit status, or
  // -1 when it had to be killed.
  int finish(int timeout_ms = 60000) {
    if (pid_ <= 0) return -1;
    for (int waited = 0; waited < timeout_ms; waited += 5) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pause_ms(5);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

  std::string log() const { return TempDir::read(log_file_); }

 private:
  static void pause_ms(int ms) {
    struct timespec ts{0, long(ms) * 1000000L};
    nanosleep(&ts, nullptr);
  }

  TempDir dir_;
  std::string port_file_, log_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

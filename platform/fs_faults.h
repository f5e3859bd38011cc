// The failing double of the file boundary (fs.h): passes every call to the
// POSIX operations, counts the calls of the chosen operations and fails or
// shortens the Nth one with a chosen errno (fault.h).
//
//   fs::FaultyOps faults;
//   fs::UseOps use(faults);
//   faults.arm({.at = 3, .error = ENOSPC, .ops = fs::OP_WRITE});
//
// A failed call does nothing (a failed close still releases the
// descriptor); a shortened read or write moves half the bytes asked for (at least one).
#pragma once

#include "platform/fault.h"
#include "platform/fs.h"

namespace fs {

enum Op : unsigned {
  OP_OPEN = 1,
  OP_READ = 2,     // read_at
  OP_WRITE = 4,    // write_at and append
  OP_SYNC = 8,
  OP_CLOSE = 16,
  OP_RENAME = 32,
  OP_REMOVE = 64,
  OP_SIZE = 128,
  OP_LOCK = 256,   // lock and lock_held
  OP_ALL = 511,
};

class FaultyOps : public Ops {
 public:
  void arm(const plat::Fault &fault) { plan_.arm(fault); }
  void disarm() { plan_.disarm(); }
  long calls() const { return plan_.calls(); }
  long failures() const { return plan_.failures(); }

  int open(const char *path, unsigned flags) override;
  ssize_t read_at(int fd, void *buf, size_t n, int64_t offset) override;
  ssize_t write_at(int fd, const void *buf, size_t n, int64_t offset) override;
  ssize_t append(int fd, const void *buf, size_t n) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const char *from, const char *to, Replace how) override;
  int remove(const char *path) override;
  int64_t size(int fd) override;
  int lock(int fd, Lock kind, int64_t start, int64_t len) override;
  int lock_held(int fd, Lock kind, int64_t start, int64_t len) override;

 private:
  plat::FaultPlan plan_;
};

}  // namespace fs

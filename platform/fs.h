// The file boundary: every open, read, write, sync, rename, removal, size
// query and lock on a file goes through these functions, so that a test can
// put a failing double underneath (fs_faults.h) and check that a short
// write, ENOSPC, EIO or a failed rename loses no data.
//
// Conventions, as in POSIX: a call returns a count or 0 on success and -1
// with errno set on failure; EINTR is retried inside.  Offsets are absolute
// (no hidden file position), so one descriptor can serve several readers.
// Descriptors are close-on-exec and never become a controlling terminal.
//
// Writing a file so that a failure keeps the old one: NewFile (below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/fd.h"

namespace fs {

using Fd = plat::Fd;

// Open flags.
enum : unsigned {
  READ = 1,
  WRITE = 2,
  READ_WRITE = READ | WRITE,
  CREATE = 4,     // create the file when it is missing (mode 0666 less the umask)
  EXCLUSIVE = 8,  // with CREATE: fail with EEXIST when it exists
  TRUNCATE = 16,  // empty it
  APPEND = 32,    // append() writes at the end even when others append too
  // Only a regular file: the open never waits (a named pipe or a device
  // would), and anything else fails with EINVAL (a folder with EISDIR).
  REGULAR = 64,
};

// Opens `path`: the owner of the descriptor, empty with errno set on failure.
Fd open(const char *path, unsigned flags);

// Opens the regular file `path` for reading as a stdio stream (REGULAR:
// never waiting, nothing else accepted): the stream, or null with errno.
std::FILE *open_stream(const char *path);

// Up to `n` bytes at `offset`: the count read, 0 at the end of the file.
ssize_t read_at(int fd, void *buf, size_t n, int64_t offset);
// Writes up to `n` bytes at `offset`: the count written (may be short).
ssize_t write_at(int fd, const void *buf, size_t n, int64_t offset);
// Writes up to `n` bytes at the end of a file opened with APPEND, or at the
// current position of a device: the count written (may be short).
ssize_t append(int fd, const void *buf, size_t n);

// Exactly `n` bytes, looping over short transfers.  0, or -1 with errno
// (ENOSPC when a write makes no progress).
int write_all_at(int fd, const void *buf, size_t n, int64_t offset);
int append_all(int fd, const void *buf, size_t n);
// Reads until `n` bytes or the end of the file: the count read, or -1.
ssize_t read_full_at(int fd, void *buf, size_t n, int64_t offset);

// Writes the file's data to stable storage.
int sync(int fd);
// Closes the descriptor (which is released even when the close reports an
// error, as POSIX leaves it on Linux).
int close(Fd &fd);

enum Replace { NO_REPLACE, REPLACE };
// Renames a file.  NO_REPLACE fails with EEXIST when `to` exists; REPLACE
// takes the place of the file there in one step.
int rename(const char *from, const char *to, Replace how);
int remove(const char *path);

// The file's size in bytes, or -1.
int64_t size(int fd);

// A file written under a temporary name in the folder of its target and
// put in its place only once it is complete:
//
//   fs::NewFile f;
//   if (f.open(path, fs::REPLACE) != 0) ...          // errno
//   fs::write_all_at(f.fd(), data, n, 0) ...
//   if (f.commit() != 0) ... f.failed_step() ...     // errno
//
// commit() syncs and closes the temporary file, renames it to the target --
// over the old file (REPLACE) or only while the name is free (NO_REPLACE,
// EEXIST otherwise) -- and syncs the folder, so that the new name reaches
// the disk too.  A failure at any step, or a NewFile destroyed without a
// commit, removes the temporary file and leaves the target as it was.
//
// The temporary file is ".<target name>.~zw<pid>-XXXXXX": hidden, and with
// a tag that no user types.  Its writer holds a lock on it until the
// rename.  After a successful commit the temporary files of the same target
// that a dead writer left (killed before its rename) are removed: those with
// the tag, whose writer process is gone and whose lock is free.  No other
// file is ever touched.  A process reads a folder for its temporaries once
// (the first replacement there) and keeps what it found, by target, so that
// a write costs the same in a folder of many files; a temporary left after
// that read is removed by the next process that writes there.
class NewFile {
 public:
  enum Step { NONE, STEP_CREATE, STEP_WRITE, STEP_SYNC, STEP_RENAME };

  NewFile() = default;
  ~NewFile() { discard(); }
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;

  // Creates the temporary file (READ_WRITE) for `target`.  With REPLACE it
  // takes the permission bits of an existing target; `mode` >= 0 sets
  // them instead.  0, or -1 with errno.
  int open(const std::string &target, Replace how, int mode = -1);
  int fd() const { return fd_.get(); }
  const std::string &temp_path() const { return temp_; }
  // Puts the file in place: 0, or -1 with errno (failed_step() says where).
  int commit();
  // Removes the temporary file (nothing once committed).
  void discard();
  Step failed_step() const { return failed_; }

 private:
  int fail(Step step);

  Fd fd_;
  std::string target_, temp_;
  Replace how_ = NO_REPLACE;
  Step failed_ = NONE;
};

// Writes `n` bytes as the whole content of `target` through a NewFile: 0,
// or -1 with errno and *step (when given) the step that failed.
int write_file(const std::string &target, const void *data, size_t n, Replace how, int mode = -1,
               NewFile::Step *step = nullptr);

// The name of the temporary files of `target` start with this (in the
// target's folder), followed by the writer's process id, "-" and 6 letters or
// digits.
std::string temp_prefix(const std::string &target);
// Removes the temporary files of `target` that a dead writer left (those
// the process's one read of the folder found, see NewFile).
void remove_stale_temporaries(const std::string &target);
// Syncs the folder that holds `path` (a rename or new name in it reaches the
// disk): 0, or -1 with errno.
int sync_folder(const std::string &path);

// The permission bits of the file at `path`, or -1.
int mode(const char *path);
// What tells one version of a file from another: its inode, size and
// change and modification times (nanoseconds).  Equal stamps mean the file
// was not replaced or written in between.
struct Stamp {
  uint64_t ino = 0, size = 0;
  int64_t ctime_ns = 0, mtime_ns = 0;
  bool operator==(const Stamp &) const = default;
};
// The stamp of the file at `path`: 0, or -1 with errno.
int stamp(const char *path, Stamp *out);
// Sets the permission bits of the open file.
int set_mode(int fd, int mode);
// The names of the entries of the folder `dir` that begin with `prefix`:
// 0, or -1 with errno.
int list(const char *dir, const std::string &prefix, std::vector<std::string> *names);

// Byte-range locks of the open file description (independent of other
// descriptors of the same file, in this process or another), never
// waiting.
enum class Lock { UNLOCK, SHARED, EXCLUSIVE };
// Places or removes a lock on [start, start + len): -1 with errno EAGAIN or
// EACCES when another open holds a conflicting lock.
int lock(int fd, Lock kind, int64_t start, int64_t len);
// Whether another open holds a lock on [start, start + len) that conflicts
// with one of `kind`: 1 yes, 0 no, or -1.
int lock_held(int fd, Lock kind, int64_t start, int64_t len);

// The operations underneath.  The base class is the POSIX implementation;
// a test double derives from it and overrides what it wants to fail.
class Ops {
 public:
  virtual ~Ops() = default;
  virtual int open(const char *path, unsigned flags);  // the descriptor, or -1
  virtual ssize_t read_at(int fd, void *buf, size_t n, int64_t offset);
  virtual ssize_t write_at(int fd, const void *buf, size_t n, int64_t offset);
  virtual ssize_t append(int fd, const void *buf, size_t n);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(const char *from, const char *to, Replace how);
  virtual int remove(const char *path);
  virtual int64_t size(int fd);
  virtual int lock(int fd, Lock kind, int64_t start, int64_t len);
  virtual int lock_held(int fd, Lock kind, int64_t start, int64_t len);
  virtual int mode(const char *path);
  virtual int set_mode(int fd, int mode);
  virtual int list(const char *dir, const std::string &prefix, std::vector<std::string> *names);
};

// The POSIX operations.
Ops &posix();
// Installs `ops` under every call (null: POSIX again) and returns the
// previous ones.  Meant for tests, before the code under test runs.
Ops *install(Ops *ops);

// Installs operations for the lifetime of the object.
class UseOps {
 public:
  explicit UseOps(Ops &ops) : previous_(install(&ops)) {}
  ~UseOps() { install(previous_); }
  UseOps(const UseOps &) = delete;
  UseOps &operator=(const UseOps &) = delete;

 private:
  Ops *previous_;
};

}  // namespace fs

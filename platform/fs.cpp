// The file boundary (fs.h): POSIX operations and the failing double.
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/fs_faults.h"

namespace fs {

namespace {

Ops g_posix;
std::atomic<Ops *> g_ops{&g_posix};

inline Ops &ops() { return *g_ops.load(std::memory_order_acquire); }

int open_flags(unsigned flags) {
  int f = O_CLOEXEC | O_NOCTTY;
  if ((flags & READ_WRITE) == READ_WRITE)
    f |= O_RDWR;
  else if (flags & WRITE)
    f |= O_WRONLY;
  else
    f |= O_RDONLY;
  if (flags & CREATE) f |= O_CREAT;
  if (flags & EXCLUSIVE) f |= O_EXCL;
  if (flags & TRUNCATE) f |= O_TRUNC;
  if (flags & APPEND) f |= O_APPEND;
  return f;
}

short lock_type(Lock kind) {
  switch (kind) {
    case Lock::SHARED: return F_RDLCK;
    case Lock::EXCLUSIVE: return F_WRLCK;
    default: return F_UNLCK;
  }
}

struct flock lock_range(Lock kind, int64_t start, int64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = lock_type(kind);
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  return fl;
}

}  // namespace

// ---- POSIX -----------------------------------------------------------------------------

int Ops::open(const char *path, unsigned flags) {
  int f = open_flags(flags);
  if (flags & REGULAR) f |= O_NONBLOCK;
  int fd;
  do fd = ::open(path, f, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 || !(flags & REGULAR)) return fd;
  struct stat st;
  int e = 0;
  if (::fstat(fd, &st) != 0) e = errno;
  else if (!S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (e) {
    ::close(fd);
    errno = e;
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes so that the
  // descriptor behaves as any other.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

ssize_t Ops::read_at(int fd, void *buf, size_t n, int64_t offset) {
  ssize_t r;
  do r = ::pread(fd, buf, n, off_t(offset));
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t Ops::write_at(int fd, const void *buf, size_t n, int64_t offset) {
  ssize_t r;
  do r = ::pwrite(fd, buf, n, off_t(offset));
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t Ops::append(int fd, const void *buf, size_t n) {
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

int Ops::sync(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r < 0 && errno == EINTR);
  // Devices and pipes cannot be synced; there is nothing to keep.
  if (r < 0 && errno == EINVAL) r = 0;
  return r;
}

// Not retried on EINTR: Linux releases the descriptor either way.
int Ops::close(int fd) { return ::close(fd); }

int Ops::rename(const char *from, const char *to, Replace how) {
  if (how == REPLACE) return ::rename(from, to);
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: a hard link fails on an
  // existing name just the same.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

int Ops::remove(const char *path) { return ::unlink(path); }

int64_t Ops::size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

int Ops::lock(int fd, Lock kind, int64_t start, int64_t len) {
  struct flock fl = lock_range(kind, start, len);
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

int Ops::lock_held(int fd, Lock kind, int64_t start, int64_t len) {
  struct flock fl = lock_range(kind, start, len);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type != F_UNLCK ? 1 : 0;
}

int Ops::mode(const char *path) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

int Ops::set_mode(int fd, int mode) {
  int r;
  do r = ::fchmod(fd, mode_t(mode));
  while (r < 0 && errno == EINTR);
  return r;
}

int Ops::list(const char *dir, const std::string &prefix, std::vector<std::string> *names) {
  DIR *d = ::opendir(dir);
  if (!d) return -1;
  while (struct dirent *e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) == 0) names->push_back(name);
  }
  ::closedir(d);
  return 0;
}

Ops &posix() { return g_posix; }

Ops *install(Ops *o) { return g_ops.exchange(o ? o : &g_posix, std::memory_order_acq_rel); }

// ---- The calls ---------------------------------------------------------------------------

Fd open(const char *path, unsigned flags) { return Fd(ops().open(path, flags)); }

std::FILE *open_stream(const char *path) {
  Fd fd = open(path, READ | REGULAR);
  if (!fd) return nullptr;
  std::FILE *f = ::fdopen(fd.get(), "r");
  if (f) fd.release();
  return f;
}

ssize_t read_at(int fd, void *buf, size_t n, int64_t offset) { return ops().read_at(fd, buf, n, offset); }

ssize_t write_at(int fd, const void *buf, size_t n, int64_t offset) {
  return ops().write_at(fd, buf, n, offset);
}

ssize_t append(int fd, const void *buf, size_t n) { return ops().append(fd, buf, n); }

int write_all_at(int fd, const void *buf, size_t n, int64_t offset) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = ops().write_at(fd, p, n, offset);
    if (w < 0) return -1;
    if (w == 0) {
      errno = ENOSPC;
      return -1;
    }
    p += w;
    n -= size_t(w);
    offset += w;
  }
  return 0;
}

int append_all(int fd, const void *buf, size_t n) {
  const char *p = static_cast<const char *>(buf);
  while (n > 0) {
    ssize_t w = ops().append(fd, p, n);
    if (w < 0) return -1;
    if (w == 0) {
      errno = ENOSPC;
      return -1;
    }
    p += w;
    n -= size_t(w);
  }
  return 0;
}

ssize_t read_full_at(int fd, void *buf, size_t n, int64_t offset) {
  char *p = static_cast<char *>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ops().read_at(fd, p + got, n - got, offset + int64_t(got));
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return ssize_t(got);
}

int sync(int fd) { return ops().sync(fd); }

int close(Fd &fd) {
  if (!fd) return 0;
  return ops().close(fd.release());
}

int rename(const char *from, const char *to, Replace how) { return ops().rename(from, to, how); }

int remove(const char *path) { return ops().remove(path); }

int64_t size(int fd) { return ops().size(fd); }

// ---- Replacing a file -------------------------------------------------------------------

namespace {

constexpr char TEMP_TAG[] = ".~zw";
constexpr size_t TEMP_RANDOM = 6;

// The folder part of a path ("" for a bare name) and the name part.
void split_path(const std::string &path, std::string *folder, std::string *name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

// The process id in the rest of a temporary file's name after its prefix:
// "<pid>-" and 6 letters or digits; -1 when the name is not of that form.
long temp_writer(const std::string &rest) {
  size_t i = 0;
  long pid = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10) pid = pid * 10 + (rest[i++] - '0');
  if (i == 0 || pid <= 0 || i >= rest.size() || rest[i] != '-') return -1;
  ++i;
  if (rest.size() - i != TEMP_RANDOM) return -1;
  for (; i < rest.size(); ++i) {
    char c = rest[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return -1;
  }
  return pid;
}

}  // namespace

std::string temp_prefix(const std::string &target) {
  std::string folder, name;
  split_path(target, &folder, &name);
  return folder + "." + name + TEMP_TAG;
}

int sync_folder(const std::string &path) {
  std::string folder, name;
  split_path(path, &folder, &name);
  Fd dir = open(folder.empty() ? "." : folder.c_str(), READ);
  if (!dir) return -1;
  return sync(dir.get());
}

namespace {

// The temporary files of one folder, as one read of the folder found them
// (for each target name, the names of its temporaries), kept for the
// process: a replacement then looks only at the temporaries of its own
// target, and a folder of many files is not read again for every write.
// The record is bound to the folder's device and inode, so a folder
// replaced under the same name is read afresh.
struct FolderTemps {
  std::string folder;  // as the targets name it ("" for the working folder)
  dev_t dev;
  ino_t ino;
  std::unordered_map<std::string, std::vector<std::string>> temps;
};

constexpr size_t FOLDERS_KEPT = 64;
std::mutex folders_mutex;
// A list, not a deque: an empty list allocates nothing, so this static
// takes no memory before main (where a failure could only abort).
std::list<FolderTemps> folders_seen;  // the newest last

// The target name of a temporary file's name ".<name>.~zw<pid>-XXXXXX";
// false for any other name.
bool temp_target(const std::string &entry, std::string *name) {
  size_t tag = entry.rfind(TEMP_TAG);
  if (entry.empty() || entry[0] != '.' || tag == std::string::npos || tag < 2) return false;
  if (temp_writer(entry.substr(tag + sizeof TEMP_TAG - 1)) < 0) return false;
  *name = entry.substr(1, tag - 1);
  return true;
}

// The record of `folder`, reading the folder when it has none yet (null
// when the folder cannot be read).  Called with folders_mutex held.
FolderTemps *folder_temps(const std::string &folder) {
  const char *dir = folder.empty() ? "." : folder.c_str();
  struct stat st;
  if (::stat(dir, &st) != 0) return nullptr;
  for (auto it = folders_seen.begin(); it != folders_seen.end(); ++it) {
    if (it->folder != folder) continue;
    if (it->dev == st.st_dev && it->ino == st.st_ino) return &*it;
    folders_seen.erase(it);
    break;
  }
  std::vector<std::string> names;
  if (list(dir, ".", &names) != 0) return nullptr;
  FolderTemps rec{folder, st.st_dev, st.st_ino, {}};
  std::string name;
  for (const std::string &entry : names)
    if (temp_target(entry, &name)) rec.temps[name].push_back(entry);
  if (folders_seen.size() >= FOLDERS_KEPT) folders_seen.pop_front();
  folders_seen.push_back(std::move(rec));
  return &folders_seen.back();
}

}  // namespace

void remove_stale_temporaries(const std::string &target) {
  std::string folder, name;
  split_path(target, &folder, &name);
  std::lock_guard<std::mutex> hold(folders_mutex);
  FolderTemps *rec = folder_temps(folder);
  if (!rec) return;
  auto found = rec->temps.find(name);
  if (found == rec->temps.end()) return;
  std::vector<std::string> &entries = found->second;
  std::string prefix = "." + name + TEMP_TAG;
  for (size_t i = 0; i < entries.size();) {
    long pid = temp_writer(entries[i].substr(prefix.size()));
    // The file of a writer that still runs stays, locked or not yet.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) {
      ++i;
      continue;
    }
    std::string file = folder + entries[i];
    Fd other = open(file.c_str(), READ_WRITE | REGULAR);
    bool gone = !other && errno == ENOENT;
    if (other && lock(other.get(), Lock::EXCLUSIVE, 0, 0) == 0 && remove(file.c_str()) == 0) gone = true;
    if (gone) {
      entries[i] = entries.back();
      entries.pop_back();
    } else {
      ++i;
    }
  }
  if (entries.empty()) rec->temps.erase(found);
}

int NewFile::open(const std::string &target, Replace how, int mode) {
  discard();
  failed_ = NONE;
  target_ = target;
  how_ = how;
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t seed = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40);
  static std::atomic<uint64_t> counter{0};
  std::string prefix = temp_prefix(target) + std::to_string(long(getpid())) + "-";
  for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    x ^= x >> 31;
    char suffix[TEMP_RANDOM + 1];
    for (size_t i = 0; i < TEMP_RANDOM; ++i) {
      suffix[i] = digits[x % 62];
      x /= 62;
    }
    suffix[TEMP_RANDOM] = 0;
    std::string name = prefix + suffix;
    fd_ = fs::open(name.c_str(), READ_WRITE | CREATE | EXCLUSIVE);
    if (fd_) temp_ = name;
    else if (errno != EEXIST) return fail(STEP_CREATE);
  }
  if (!fd_) {
    errno = EEXIST;
    return fail(STEP_CREATE);
  }
  // Held until the rename: a temporary file whose lock is free and whose
  // writer is gone was left by a writer that did not finish.
  lock(fd_.get(), Lock::EXCLUSIVE, 0, 0);
  if (mode < 0 && how == REPLACE) {
    int old = fs::mode(target.c_str());
    if (old >= 0) mode = old & 0777;
  }
  if (mode >= 0 && set_mode(fd_.get(), mode) != 0) return fail(STEP_CREATE);
  return 0;
}

int NewFile::fail(Step step) {
  int e = errno;
  failed_ = step;
  discard();
  errno = e;
  return -1;
}

void NewFile::discard() {
  if (temp_.empty()) {
    fd_.reset();
    return;
  }
  int e = errno;
  fd_.reset();
  remove(temp_.c_str());
  temp_.clear();
  errno = e;
}

int NewFile::commit() {
  if (temp_.empty()) {
    errno = EBADF;
    return fail(STEP_CREATE);
  }
  if (sync(fd_.get()) != 0) return fail(STEP_SYNC);
  if (close(fd_) != 0) return fail(STEP_SYNC);
  if (rename(temp_.c_str(), target_.c_str(), how_) != 0) return fail(STEP_RENAME);
  temp_.clear();
  // The rename is done; a folder that cannot be synced changes nothing.
  sync_folder(target_);
  remove_stale_temporaries(target_);
  return 0;
}

int write_file(const std::string &target, const void *data, size_t n, Replace how, int mode,
               NewFile::Step *step) {
  NewFile f;
  NewFile::Step failed = NewFile::NONE;
  int r = f.open(target, how, mode);
  if (r != 0) {
    failed = f.failed_step();
  } else if (write_all_at(f.fd(), data, n, 0) != 0) {
    failed = NewFile::STEP_WRITE;
    r = -1;
    f.discard();  // keeps errno
  } else if ((r = f.commit()) != 0) {
    failed = f.failed_step();
  }
  if (step) *step = failed;
  return r;
}

int mode(const char *path) { return ops().mode(path); }
int set_mode(int fd, int mode) { return ops().set_mode(fd, mode); }

int stamp(const char *path, Stamp *out) {
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
  out->ino = uint64_t(st.st_ino);
  out->size = uint64_t(st.st_size);
  out->ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}
int list(const char *dir, const std::string &prefix, std::vector<std::string> *names) {
  return ops().list(dir, prefix, names);
}

int lock(int fd, Lock kind, int64_t start, int64_t len) { return ops().lock(fd, kind, start, len); }

int lock_held(int fd, Lock kind, int64_t start, int64_t len) { return ops().lock_held(fd, kind, start, len); }

// ---- The failing double ---------------------------------------------------------------------

int FaultyOps::open(const char *path, unsigned flags) { return plan_.fails(OP_OPEN) ? -1 : Ops::open(path, flags); }

ssize_t FaultyOps::read_at(int fd, void *buf, size_t n, int64_t offset) {
  return plan_.transfer_fails(OP_READ, &n) ? -1 : Ops::read_at(fd, buf, n, offset);
}

ssize_t FaultyOps::write_at(int fd, const void *buf, size_t n, int64_t offset) {
  return plan_.transfer_fails(OP_WRITE, &n) ? -1 : Ops::write_at(fd, buf, n, offset);
}

ssize_t FaultyOps::append(int fd, const void *buf, size_t n) {
  return plan_.transfer_fails(OP_WRITE, &n) ? -1 : Ops::append(fd, buf, n);
}

int FaultyOps::sync(int fd) { return plan_.fails(OP_SYNC) ? -1 : Ops::sync(fd); }

int FaultyOps::close(int fd) {
  if (!plan_.fails(OP_CLOSE)) return Ops::close(fd);
  int e = errno;
  Ops::close(fd);
  errno = e;
  return -1;
}

int FaultyOps::rename(const char *from, const char *to, Replace how) {
  return plan_.fails(OP_RENAME) ? -1 : Ops::rename(from, to, how);
}

int FaultyOps::remove(const char *path) { return plan_.fails(OP_REMOVE) ? -1 : Ops::remove(path); }

int64_t FaultyOps::size(int fd) { return plan_.fails(OP_SIZE) ? -1 : Ops::size(fd); }

int FaultyOps::lock(int fd, Lock kind, int64_t start, int64_t len) {
  return plan_.fails(OP_LOCK) ? -1 : Ops::lock(fd, kind, start, len);
}

int FaultyOps::lock_held(int fd, Lock kind, int64_t start, int64_t len) {
  return plan_.fails(OP_LOCK) ? -1 : Ops::lock_held(fd, kind, start, len);
}

}  // namespace fs

#include "toolutil/fileio.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/fs.h"
#include "toolutil/kwfile.h"

namespace toolutil {

namespace {

// Runs f keeping the errno of an earlier failure.
template <class F>
void keeping_errno(F f) {
  int e = errno;
  f();
  errno = e;
}

// The path with its symbolic links resolved.
int resolve(const std::string &path, std::string &out) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return -1;
  out = buf;
  return 0;
}

// Writes content to a new temporary file beside path and renames it to
// path: over the old file (mode: its mode) or, without one, only while the
// name is still free.
int write_beside(const std::string &path, std::string_view content, const mode_t *mode) {
  return fs::write_file(path, content.data(), content.size(), mode ? fs::REPLACE : fs::NO_REPLACE,
                        mode ? int(*mode) : -1);
}

}  // namespace

int read_file(const std::string &path, std::string &out) {
  out.clear();
  fs::Fd fd = fs::open(path.c_str(), fs::READ | fs::REGULAR);
  if (!fd) return -1;
  char buf[8192];
  for (;;) {
    ssize_t n = fs::read_at(fd.get(), buf, sizeof buf, static_cast<int64_t>(out.size()));
    if (n < 0) {
      out.clear();
      return -1;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > kMaxFileSize) {
      out.clear();
      errno = EFBIG;
      return -1;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

int create_file(const std::string &path, std::string_view content) { return write_beside(path, content, nullptr); }

int write_replacing(const std::string &path, std::string_view content) {
  std::string real;
  struct stat st;
  if (resolve(path, real) != 0 || ::stat(real.c_str(), &st) != 0) return -1;
  mode_t mode = st.st_mode & 07777;
  return write_beside(real, content, &mode);
}

}  // namespace toolutil

int replace_file(const std::string &temporary, const std::string &target) {
  using namespace toolutil;
  std::string real;
  struct stat st;
  bool exists = resolve(target, real) == 0 && ::stat(real.c_str(), &st) == 0;
  if (!exists) real = target;
  mode_t mode = exists ? st.st_mode & 07777 : 0;
  auto fail = [&] {
    keeping_errno([&] { fs::remove(temporary.c_str()); });
    return -1;
  };
  // The temporary file's content must be on disk before it takes the
  // target's name.
  fs::Fd fd = fs::open(temporary.c_str(), fs::READ | fs::REGULAR);
  if (!fd) return fail();
  bool ok = !exists || ::fchmod(fd.get(), mode) == 0;
  ok = ok && fs::sync(fd.get()) == 0;
  ok = fs::close(fd) == 0 && ok;
  if (!ok) return fail();
  if (fs::rename(temporary.c_str(), real.c_str(), fs::REPLACE) == 0) {
    fs::sync_folder(real);
    return 0;
  }
  if (errno != EXDEV) return fail();
  // On another device: copy into a temporary file beside the target.
  std::string content;
  if (read_file(temporary, content) != 0) return fail();
  if (write_beside(real, content, exists ? &mode : nullptr) != 0) return fail();
  fs::remove(temporary.c_str());
  return 0;
}

#include "srv/zanddbd/auth.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace zdb {

std::string crypt_hash(const std::string &password, const std::string &setting) {
  if (setting.empty() || password.find('\0') != std::string::npos) return {};
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char *h = crypt_rn(password.c_str(), setting.c_str(), &data, sizeof data);
  if (!h || h[0] == '*') return {};
  std::string out = h;
  explicit_bzero(&data, sizeof data);
  return out;
}

bool same_secret(const std::string &a, const std::string &b) {
  size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = a.size() != b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? uint8_t(a[i]) : 0, y = i < b.size() ? uint8_t(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

bool crypt_verify(const std::string &password, const std::string &hash) {
  std::string h = crypt_hash(password, hash);
  return !h.empty() && same_secret(h, hash);
}

std::string new_hash(const std::string &password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting)) return {};
  return crypt_hash(password, setting);
}

bool valid_user_name(const std::string &name) {
  if (name.empty() || name.size() > 79) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

bool Users::parse(const std::string &text, std::map<std::string, std::string> &out, std::string &error) const {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty()) continue;
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon), hash = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (!valid_user_name(name) || hash.empty() || hash[0] != '$' || crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) {
      error = path_ + ":" + std::to_string(n) + ": not a line of the form name:hash";
      return false;
    }
    out[name] = hash;
  }
  return true;
}

bool Users::refresh(std::string &error) {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) {
      users_.clear();
      loaded_ = true;
      bad_ = false;
      ino_ = 0;
      size_ = -1;
      return true;
    }
    error = path_ + ": " + std::strerror(errno);
    users_.clear();
    bad_ = true;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path_ + ": not a regular file";
    users_.clear();
    bad_ = true;
    return false;
  }
  if (st.st_mode & 077) {
    ::close(fd);
    error = path_ + ": others may read it (chmod 600)";
    users_.clear();
    bad_ = true;
    return false;
  }
  if (loaded_ && !bad_ && st.st_ino == ino_ && st.st_size == size_ && st.st_mtim.tv_sec == mtime_.tv_sec &&
      st.st_mtim.tv_nsec == mtime_.tv_nsec) {
    ::close(fd);
    return true;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path_ + ": " + std::strerror(errno);
      ::close(fd);
      users_.clear();
      bad_ = true;
      return false;
    }
    if (got == 0) break;
    text.append(buf, size_t(got));
    if (text.size() > (1u << 24)) {
      error = path_ + ": too large";
      ::close(fd);
      users_.clear();
      bad_ = true;
      return false;
    }
  }
  ::close(fd);
  std::map<std::string, std::string> fresh;
  if (!parse(text, fresh, error)) {
    users_.clear();
    bad_ = true;
    return false;
  }
  users_ = std::move(fresh);
  loaded_ = true;
  bad_ = false;
  ino_ = st.st_ino;
  size_ = st.st_size;
  mtime_ = st.st_mtim;
  return true;
}

std::string Users::hash_of(const std::string &name) const {
  auto it = users_.find(name);
  return it == users_.end() ? std::string() : it->second;
}

bool Users::change(const std::string &name, const std::string &hash, std::string &error) {
  if (!refresh(error)) return false;
  std::map<std::string, std::string> next = users_;
  if (hash.empty()) {
    if (!next.erase(name)) {
      error = "no user " + name;
      return false;
    }
  } else {
    next[name] = hash;
  }
  std::string text;
  for (const auto &[n, h] : next) text += n + ":" + h + "\n";
  std::string tmp = path_ + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += size_t(w);
  }
  if (ok) ok = fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) ok = false, saved = errno;
  if (ok && ::rename(tmp.c_str(), path_.c_str()) != 0) ok = false, saved = errno;
  if (!ok) {
    ::unlink(tmp.c_str());
    error = path_ + ": " + std::strerror(saved);
    return false;
  }
  loaded_ = false;
  return refresh(error);
}

}  // namespace zdb

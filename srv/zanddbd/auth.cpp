/*
 * Hashes and checks passwords and keeps the users file in memory. refresh() loads the file when it
 * has changed, and hash_of() answers only from what the last refresh() loaded. change() refreshes,
 * edits a copy of the map, writes the whole file anew and reads it back. When a refresh fails the
 * map is emptied, so no user is known until a later one succeeds.
 */
#include "srv/zanddbd/auth.h"

#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/fs.h"

namespace zdb {

std::string crypt_hash(const std::string &password, const std::string &setting) {
  // c_str() ends at the first NUL, so a password holding one would be hashed as the part before
  // it.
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
  // Strings of different length are unequal from the start, yet the loop still runs over the
  // longer one and has no early way out.
  unsigned diff = a.size() != b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? uint8_t(a[i]) : 0, y = i < b.size() ? uint8_t(b[i]) : 0;
    diff |= unsigned(x ^ y);
  }
  return diff == 0;
}

bool crypt_verify(const std::string &password, const std::string &hash) {
  // A hash begins with its own setting, so the stored one serves as the setting and the result
  // must equal it.
  std::string h = crypt_hash(password, hash);
  return !h.empty() && same_secret(h, hash);
}

std::string new_hash(const std::string &password) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null pointer for the random bytes makes the library fetch them from the system, and a count
  // of 0 takes its default cost.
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
    // Without a colon the name is the whole line and the hash is empty, which the next test
    // refuses.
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
  auto refuse = [&](const std::string &why) {
    error = path_ + ": " + why;
    users_.clear();
    bad_ = true;
    return false;
  };
  fs::Fd fd = fs::open(path_.c_str(), fs::READ | fs::REGULAR);
  if (!fd) {
    if (errno != ENOENT) return refuse(std::strerror(errno));
    users_.clear();
    loaded_ = true;
    bad_ = false;
    ino_ = 0;
    size_ = -1;
    return true;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (st.st_mode & 077) return refuse("others may read it (chmod 600)");
  // The mode is tested before this shortcut because a chmod changes neither size nor modification
  // time. After a bad read bad_ is set, so the file is read again each time.
  if (loaded_ && !bad_ && st.st_ino == ino_ && st.st_size == size_ && st.st_mtim.tv_sec == mtime_.tv_sec &&
      st.st_mtim.tv_nsec == mtime_.tv_nsec)
    return true;
  if (st.st_size > (1 << 24)) return refuse("too large");
  std::string text(size_t(st.st_size), '\0');
  ssize_t got = fs::read_full_at(fd.get(), text.data(), text.size(), 0);
  if (got < 0) return refuse(std::strerror(errno));
  text.resize(size_t(got));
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
  // Starting from the file as it is now keeps changes made to it by others, and a file that cannot
  // be read properly is not overwritten.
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
  // A new file beside the old one, renamed over it: a failure keeps the old.
  // Mode 0600 before a byte of it is written.
  if (fs::write_file(path_, text.data(), text.size(), fs::REPLACE, 0600) != 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  // The change is made; reading it back only refreshes what is known.
  loaded_ = false;
  std::string ignored;
  refresh(ignored);
  return true;
}

}  // namespace zdb

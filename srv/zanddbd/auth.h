// Password hashes (crypt(3), yescrypt for new ones) and the users file
// DIR/users: one "name:hash" a line, mode 0600.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>

namespace zdb {

// crypt(3) of a password under a setting (a salt or a whole hash); empty
// when the setting is not usable.
std::string crypt_hash(const std::string &password, const std::string &setting);

// Whether the password gives the hash; the comparison takes the same time
// wherever the two differ.
bool crypt_verify(const std::string &password, const std::string &hash);

// Equal strings, compared in constant time for strings of one length.
bool same_secret(const std::string &a, const std::string &b);

// A new yescrypt hash with a fresh random salt (empty on failure).
std::string new_hash(const std::string &password);

// True for a valid user name: 1-79 of A-Z a-z 0-9 . _ -
bool valid_user_name(const std::string &name);

class Users {
 public:
  explicit Users(std::string path) : path_(std::move(path)) {}
  // Reads the file when it changed since the last read.  A missing file is
  // no users; a file that others may read, or a malformed one, is an error
  // (and then no user is known).
  bool refresh(std::string &error);
  // The hash of a user, or empty.
  std::string hash_of(const std::string &name) const;
  const std::string &path() const { return path_; }

  // Adds or replaces (hash not empty) or deletes (hash empty) a user: the
  // file is rewritten through a temporary file and a rename, mode 0600.
  bool change(const std::string &name, const std::string &hash, std::string &error);

 private:
  bool parse(const std::string &text, std::map<std::string, std::string> &out, std::string &error) const;
  std::string path_;
  std::map<std::string, std::string> users_;
  bool loaded_ = false;
  ino_t ino_ = 0;
  off_t size_ = -1;
  timespec mtime_{};
  bool bad_ = false;
};

}  // namespace zdb

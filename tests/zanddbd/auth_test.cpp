// Password hashes and the users file: reading, refusals, re-reading when
// changed, and rewriting it under injected failures with the old file kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/fs_faults.h"
#include "srv/zanddbd/auth.h"
#include "tests/support/tempdir.h"
#include "tests/zanddbd/shop.h"

using namespace zdb;

TEST(Auth, HashesAndNames) {
  EXPECT_TRUE(crypt_verify("wonder", kAliceHash));
  EXPECT_FALSE(crypt_verify("wonde", kAliceHash));
  EXPECT_FALSE(crypt_verify(std::string("won\0der", 7), kAliceHash));
  EXPECT_FALSE(crypt_verify("x", "nohash"));
  EXPECT_EQ(crypt_hash("secret", kSecretHash.substr(0, kSecretHash.rfind('$'))), kSecretHash);
  std::string h = new_hash("pw");
  EXPECT_EQ(h.rfind("$y$", 0), 0u);
  EXPECT_TRUE(crypt_verify("pw", h));
  EXPECT_NE(new_hash("pw"), h);  // a fresh salt each time
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  for (const char *ok : {"a", "alice.b_c-9", "Z"}) EXPECT_TRUE(valid_user_name(ok)) << ok;
  for (std::string bad : {std::string(""), std::string("a b"), std::string("a:b"), std::string(80, 'a'),
                          std::string("\xe9")})
    EXPECT_FALSE(valid_user_name(bad)) << bad;
  EXPECT_TRUE(valid_user_name(std::string(79, 'a')));
}

TEST(Auth, UsersFile) {
  TempDir d;
  Users u(d.file("users"));
  std::string error;
  EXPECT_TRUE(u.refresh(error));  // no file: no users
  EXPECT_EQ(u.hash_of("alice"), "");
  d.write("users", "alice:" + kAliceHash + "\n\nbob:" + kSecretHash + "\n");
  chmod(d.file("users").c_str(), 0600);
  ASSERT_TRUE(u.refresh(error)) << error;
  EXPECT_EQ(u.hash_of("alice"), kAliceHash);
  EXPECT_EQ(u.hash_of("bob"), kSecretHash);
  // Malformed lines and readable files are refused, and then no one is known.
  for (std::string bad : {std::string("alice\n"), std::string("alice:\n"), "al ice:" + kAliceHash + "\n",
                          std::string("alice:nohash\n")}) {
    d.write("users", bad);
    chmod(d.file("users").c_str(), 0600);
    EXPECT_FALSE(u.refresh(error)) << bad;
    EXPECT_NE(error.find("users:1:"), std::string::npos) << error;
    EXPECT_EQ(u.hash_of("alice"), "");
  }
  d.write("users", "alice:" + kAliceHash + "\n");
  chmod(d.file("users").c_str(), 0604);
  EXPECT_FALSE(u.refresh(error));
  chmod(d.file("users").c_str(), 0600);
  EXPECT_TRUE(u.refresh(error));
  EXPECT_EQ(u.hash_of("alice"), kAliceHash);
}

TEST(Auth, RewriteKeepsTheOldFileOnFailure) {
  TempDir d;
  std::string path = d.file("users");
  d.write("users", "alice:" + kAliceHash + "\n");
  chmod(path.c_str(), 0600);
  const std::string old = TempDir::read(path);
  Users u(path);
  std::string error;
  fs::FaultyOps faults;
  {
    fs::UseOps use(faults);
    faults.arm({});
    ASSERT_TRUE(u.change("bob", kSecretHash, error)) << error;
  }
  long calls = faults.calls();
  ASSERT_GT(calls, 3);
  d.write("users", old);
  chmod(path.c_str(), 0600);
  struct Fault {
    int error;
    bool shorten;
  } kinds[] = {{ENOSPC, false}, {EIO, false}, {EIO, true}};
  for (const Fault &k : kinds) {
    for (long at = 1; at <= calls; ++at) {
      Users v(path);
      fs::UseOps use(faults);
      faults.arm({.at = at, .error = k.error, .shorten = k.shorten});
      bool ok = v.change("bob", kSecretHash, error);
      std::string now = TempDir::read(path);
      if (ok) {
        // A shortened write is completed by the loop; a failed read of the
        // old file is refused before anything is written.
        EXPECT_NE(now.find("bob:"), std::string::npos);
        d.write("users", old);
        chmod(path.c_str(), 0600);
      } else {
        EXPECT_EQ(now, old) << "call " << at << " errno " << k.error;
      }
      // No temporary file is left behind.
      size_t files = 0;
      for (auto &e : std::filesystem::directory_iterator(d.path())) files += e.is_regular_file();
      EXPECT_EQ(files, 1u) << "call " << at;
    }
  }
}

// The file boundary and its failing double.
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs_faults.h"
#include "tests/support/tempdir.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Fs, WritesReadsAndSizesAtOffsets) {
  TempDir dir;
  std::string p = dir.file("a");
  fs::Fd f = fs::open(p.c_str(), fs::READ_WRITE | fs::CREATE | fs::EXCLUSIVE);
  ASSERT_TRUE(f) << std::strerror(errno);
  EXPECT_TRUE(fcntl(f.get(), F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(fs::write_all_at(f.get(), "world", 5, 6), 0);
  ASSERT_EQ(fs::write_all_at(f.get(), "hello ", 6, 0), 0);
  EXPECT_EQ(fs::size(f.get()), 11);
  char buf[32] = {};
  EXPECT_EQ(fs::read_full_at(f.get(), buf, sizeof buf, 0), 11);
  EXPECT_STREQ(buf, "hello world");
  EXPECT_EQ(fs::read_at(f.get(), buf, 4, 11), 0);
  EXPECT_EQ(fs::sync(f.get()), 0);
  EXPECT_EQ(fs::close(f), 0);
  EXPECT_FALSE(f);

  // EXCLUSIVE refuses an existing name; a missing file does not open.
  EXPECT_FALSE(fs::open(p.c_str(), fs::WRITE | fs::CREATE | fs::EXCLUSIVE));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(fs::open(dir.file("missing").c_str(), fs::READ));
  EXPECT_EQ(errno, ENOENT);

  // APPEND writes at the end; TRUNCATE empties.
  fs::Fd a = fs::open(p.c_str(), fs::WRITE | fs::APPEND);
  ASSERT_TRUE(a);
  ASSERT_EQ(fs::append_all(a.get(), "!", 1), 0);
  a.reset();
  EXPECT_EQ(TempDir::read(p), "hello world!");
  fs::Fd t = fs::open(p.c_str(), fs::WRITE | fs::TRUNCATE);
  ASSERT_TRUE(t);
  EXPECT_EQ(fs::size(t.get()), 0);
}

TEST(Fs, DescriptorOwnerClosesAndMoves) {
  TempDir dir;
  std::string p = dir.write("a", "x");
  int raw;
  {
    fs::Fd f = fs::open(p.c_str(), fs::READ);
    ASSERT_TRUE(f);
    raw = f.get();
    fs::Fd g = std::move(f);
    EXPECT_FALSE(f);
    EXPECT_EQ(g.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));
  fs::Fd f = fs::open(p.c_str(), fs::READ);
  int kept = f.release();
  EXPECT_TRUE(is_open(kept));
  ::close(kept);
}

TEST(Fs, RenameWithAndWithoutReplace) {
  TempDir dir;
  std::string a = dir.write("a", "new"), b = dir.write("b", "old");
  EXPECT_EQ(fs::rename(a.c_str(), b.c_str(), fs::NO_REPLACE), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(TempDir::read(a), "new");
  EXPECT_EQ(TempDir::read(b), "old");
  EXPECT_EQ(fs::rename(a.c_str(), b.c_str(), fs::REPLACE), 0);
  EXPECT_EQ(TempDir::read(b), "new");
  EXPECT_EQ(fs::rename(b.c_str(), dir.file("c").c_str(), fs::NO_REPLACE), 0);
  EXPECT_EQ(TempDir::read(dir.file("c")), "new");
  EXPECT_EQ(fs::remove(dir.file("c").c_str()), 0);
  EXPECT_EQ(fs::remove(dir.file("c").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Fs, TemporaryFilesAreNewAndBesideTheirFile) {
  TempDir dir;
  std::string beside = dir.file("PROG.PROG"), t1, t2;
  fs::Fd f1 = fs::create_temp(beside, &t1);
  fs::Fd f2 = fs::create_temp(beside, &t2);
  ASSERT_TRUE(f1 && f2);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(t1.rfind(beside + ".", 0), 0u);
  EXPECT_EQ(t1.size(), beside.size() + 7);
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(t1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_FALSE(fs::create_temp(dir.file("no/such/folder"), &t1));
  EXPECT_EQ(errno, ENOENT);
}

TEST(Fs, LocksOfTwoOpensConflict) {
  TempDir dir;
  std::string p = dir.write("a", "data");
  fs::Fd one = fs::open(p.c_str(), fs::READ_WRITE), two = fs::open(p.c_str(), fs::READ_WRITE);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(fs::lock(one.get(), fs::Lock::SHARED, 100, 1), 0);
  EXPECT_EQ(fs::lock(two.get(), fs::Lock::SHARED, 100, 1), 0);
  EXPECT_EQ(fs::lock_held(two.get(), fs::Lock::EXCLUSIVE, 100, 1), 1);
  EXPECT_EQ(fs::lock(one.get(), fs::Lock::EXCLUSIVE, 0, 1), 0);
  EXPECT_EQ(fs::lock(two.get(), fs::Lock::EXCLUSIVE, 0, 1), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
  EXPECT_EQ(fs::lock_held(two.get(), fs::Lock::SHARED, 0, 1), 1);
  EXPECT_EQ(fs::lock_held(one.get(), fs::Lock::EXCLUSIVE, 0, 1), 0);  // its own lock
  EXPECT_EQ(fs::lock(one.get(), fs::Lock::UNLOCK, 0, 1), 0);
  EXPECT_EQ(fs::lock(two.get(), fs::Lock::EXCLUSIVE, 0, 1), 0);
  // Closing the owner's descriptor gives its locks back.
  one.reset();
  EXPECT_EQ(fs::lock_held(two.get(), fs::Lock::EXCLUSIVE, 100, 1), 0);
}

// ---- The failing double ------------------------------------------------------------------

// One operation of the boundary, run on a fresh file: its result, or -1.
struct OpCase {
  const char *name;
  unsigned op;
  long (*run)(const std::string &path, int fd);
};

const OpCase kOps[] = {
    {"open", fs::OP_OPEN, [](const std::string &p, int) -> long { return fs::open(p.c_str(), fs::READ) ? 0 : -1; }},
    {"read_at", fs::OP_READ,
     [](const std::string &, int fd) -> long {
       char b[4];
       return fs::read_at(fd, b, 4, 0);
     }},
    {"write_at", fs::OP_WRITE, [](const std::string &, int fd) -> long { return fs::write_at(fd, "abcd", 4, 0); }},
    {"append", fs::OP_WRITE, [](const std::string &, int fd) -> long { return fs::append(fd, "abcd", 4); }},
    {"sync", fs::OP_SYNC, [](const std::string &, int fd) -> long { return fs::sync(fd); }},
    {"rename", fs::OP_RENAME,
     [](const std::string &p, int) -> long { return fs::rename(p.c_str(), (p + "2").c_str(), fs::NO_REPLACE); }},
    {"remove", fs::OP_REMOVE, [](const std::string &p, int) -> long { return fs::remove(p.c_str()); }},
    {"size", fs::OP_SIZE, [](const std::string &, int fd) -> long { return long(fs::size(fd)); }},
    {"lock", fs::OP_LOCK, [](const std::string &, int fd) -> long { return fs::lock(fd, fs::Lock::EXCLUSIVE, 0, 1); }},
    {"lock_held", fs::OP_LOCK,
     [](const std::string &, int fd) -> long { return fs::lock_held(fd, fs::Lock::SHARED, 0, 1); }},
};

TEST(FsFaults, EachOperationFailsWithTheChosenErrorAndDoesNothing) {
  for (const OpCase &c : kOps) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string p = dir.write("f", "wxyz");
    fs::Fd fd = fs::open(p.c_str(), fs::READ_WRITE | fs::APPEND);
    ASSERT_TRUE(fd);
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    faults.arm({.at = 1, .error = EIO, .ops = c.op});
    errno = 0;
    EXPECT_EQ(c.run(p, fd.get()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(faults.calls(), 1);
    EXPECT_EQ(faults.failures(), 1);
    EXPECT_EQ(TempDir::read(p), "wxyz");  // nothing written, renamed or removed
    // The next call goes through.
    EXPECT_GE(c.run(p, fd.get()), 0);
    EXPECT_EQ(faults.failures(), 1);
  }
}

TEST(FsFaults, CountsOnlyTheChosenOperationsAndCanStayFailing) {
  TempDir dir;
  std::string p = dir.file("f");
  fs::FaultyOps faults;
  fs::UseOps use(faults);
  faults.arm({.at = 2, .error = ENOSPC, .sticky = true, .ops = fs::OP_WRITE});
  fs::Fd f = fs::open(p.c_str(), fs::READ_WRITE | fs::CREATE);
  ASSERT_TRUE(f);
  EXPECT_EQ(fs::size(f.get()), 0);
  EXPECT_EQ(faults.calls(), 0);  // open and size are not counted
  EXPECT_EQ(fs::write_at(f.get(), "a", 1, 0), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fs::write_at(f.get(), "b", 1, 1), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_EQ(faults.calls(), 4);
  EXPECT_EQ(faults.failures(), 3);
  faults.disarm();
  EXPECT_EQ(fs::write_at(f.get(), "b", 1, 1), 1);
  EXPECT_EQ(TempDir::read(p), "ab");
}

TEST(FsFaults, ShortTransfersAreCompletedByTheLoopingCalls) {
  TempDir dir;
  std::string p = dir.file("f");
  fs::FaultyOps faults;
  fs::UseOps use(faults);
  fs::Fd f = fs::open(p.c_str(), fs::READ_WRITE | fs::CREATE);
  faults.arm({.at = 1, .shorten = true, .sticky = true, .ops = fs::OP_WRITE | fs::OP_READ});
  ASSERT_EQ(fs::write_at(f.get(), "0123456789", 10, 0), 5);
  ASSERT_EQ(fs::write_all_at(f.get(), "0123456789", 10, 0), 0);
  char buf[16] = {};
  EXPECT_EQ(fs::read_full_at(f.get(), buf, 10, 0), 10);
  EXPECT_STREQ(buf, "0123456789");
  EXPECT_EQ(fs::size(f.get()), 10);
}

TEST(FsFaults, AFailedCloseStillReleasesTheDescriptor) {
  TempDir dir;
  std::string p = dir.write("f", "x");
  fs::FaultyOps faults;
  fs::UseOps use(faults);
  fs::Fd f = fs::open(p.c_str(), fs::READ);
  int raw = f.get();
  faults.arm({.at = 1, .error = EIO, .ops = fs::OP_CLOSE});
  EXPECT_EQ(fs::close(f), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(f);
  EXPECT_FALSE(is_open(raw));
}

TEST(FsFaults, UninstallingRestoresThePosixOperations) {
  fs::FaultyOps faults;
  faults.arm({.at = 1, .error = EIO});
  {
    fs::UseOps use(faults);
    EXPECT_FALSE(fs::open("/", fs::READ));
  }
  EXPECT_TRUE(fs::open("/", fs::READ));
  EXPECT_EQ(faults.calls(), 1);
}

}  // namespace

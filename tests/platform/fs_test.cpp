// The file boundary and its failing double.
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs_faults.h"
#include "tests/support/tempdir.h"

namespace {

// F_GETFD fails on a number that names no open descriptor, so this probes the number without
// touching the file. Ask before anything else is opened: the kernel hands out the lowest free
// number again, and a reused one would look open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Fs, WritesReadsAndSizesAtOffsets) {
  TempDir dir;
  std::string p = dir.file("a");
  fs::Fd f = fs::open(p.c_str(), fs::READ_WRITE | fs::CREATE | fs::EXCLUSIVE);
  ASSERT_TRUE(f) << std::strerror(errno);
  EXPECT_TRUE(fcntl(f.get(), F_GETFD) & FD_CLOEXEC);
  // Writing at offset 6 first leaves a gap of six bytes that the next write fills, so the size is
  // 6 + 5 = 11 and the order of positioned writes does not matter.
  ASSERT_EQ(fs::write_all_at(f.get(), "world", 5, 6), 0);
  ASSERT_EQ(fs::write_all_at(f.get(), "hello ", 6, 0), 0);
  EXPECT_EQ(fs::size(f.get()), 11);
  char buf[32] = {};
  // The buffer has room for 32 bytes but the file holds 11: the full read stops at end of file and
  // returns the short count instead of failing. The zeroed buffer supplies the terminator for the
  // string comparison.
  EXPECT_EQ(fs::read_full_at(f.get(), buf, sizeof buf, 0), 11);
  EXPECT_STREQ(buf, "hello world");
  // Offset 11 is exactly the end of the file, where a read gives 0 and not an error.
  EXPECT_EQ(fs::read_at(f.get(), buf, 4, 11), 0);
  EXPECT_EQ(fs::sync(f.get()), 0);
  // Closing goes through the owner, not the raw number, so that f is left empty and its destructor
  // has nothing to close a second time.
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
    // The move passes on the same descriptor number rather than a duplicate, and leaves f empty,
    // so g alone closes it at the end of the block.
    fs::Fd g = std::move(f);
    EXPECT_FALSE(f);
    EXPECT_EQ(g.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  // This has to come before the next open, which may be given the same number.
  EXPECT_FALSE(is_open(raw));
  fs::Fd f = fs::open(p.c_str(), fs::READ);
  // release() gives up ownership without closing, so the test must close the descriptor itself.
  int kept = f.release();
  EXPECT_TRUE(is_open(kept));
  ::close(kept);
}

TEST(Fs, RenameWithAndWithoutReplace) {
  TempDir dir;
  std::string a = dir.write("a", "new"), b = dir.write("b", "old");
  // Both files are read back after the refusal, which would catch a rename that reports EEXIST and
  // still moves or empties one of them.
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

// The names in the folder, sorted.
std::vector<std::string> names_in(const TempDir &dir) {
  std::vector<std::string> names;
  EXPECT_EQ(fs::list(dir.path().c_str(), "", &names), 0);
  // A folder lists its names in no promised order. Sorted, the lists compare exactly, and hidden
  // names come first because '.' sorts before the letters.
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST(NewFile, ReplacesOrCreatesNewThroughAHiddenMarkedTemporary) {
  TempDir dir;
  std::string t = dir.write("T.DATA", "old");
  // chmod is not cut by the umask, so the target has exactly 0640 and both the temporary and the
  // replaced file can be compared with it.
  ASSERT_EQ(chmod(t.c_str(), 0640), 0);
  fs::NewFile f;
  ASSERT_EQ(f.open(t, fs::REPLACE), 0);
  // ".T.DATA.~zw<pid>-XXXXXX" beside the target, with the target's mode.
  std::string prefix = dir.file(".T.DATA.~zw" + std::to_string(getpid()) + "-");
  // rfind with position 0 can match only at the very start, which makes this a starts-with test.
  // The size check after it pins the random part to six characters.
  EXPECT_EQ(f.temp_path().rfind(prefix, 0), 0u) << f.temp_path();
  EXPECT_EQ(f.temp_path().size(), prefix.size() + 6);
  EXPECT_EQ(fs::mode(f.temp_path().c_str()), 0640);
  ASSERT_EQ(fs::write_all_at(f.fd(), "new", 3, 0), 0);
  EXPECT_EQ(TempDir::read(t), "old");  // nothing shows before the commit
  ASSERT_EQ(f.commit(), 0);
  EXPECT_EQ(TempDir::read(t), "new");
  EXPECT_EQ(fs::mode(t.c_str()), 0640);
  // The rename turns the temporary into the target, so one name is left, not two.
  EXPECT_EQ(names_in(dir), Names{"T.DATA"});

  // Create-new: a free name is taken, a name in use is refused at the rename.
  fs::NewFile::Step step = fs::NewFile::NONE;
  EXPECT_EQ(fs::write_file(dir.file("N"), "n", 1, fs::NO_REPLACE, 0604), 0);
  EXPECT_EQ(fs::mode(dir.file("N").c_str()), 0604);
  // The name is refused only at the rename, after the content went to a temporary. The folder
  // listing below shows that this temporary is gone as well.
  EXPECT_EQ(fs::write_file(t, "x", 1, fs::NO_REPLACE, -1, &step), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(step, fs::NewFile::STEP_RENAME);
  EXPECT_EQ(TempDir::read(t), "new");
  EXPECT_EQ(names_in(dir), (Names{"N", "T.DATA"}));

  // Dropped without a commit: nothing stays.
  {
    // g goes out of scope with bytes written but no commit, so its destructor has to remove the
    // temporary.
    fs::NewFile g;
    ASSERT_EQ(g.open(t, fs::REPLACE), 0);
    ASSERT_EQ(fs::write_all_at(g.fd(), "lost", 4, 0), 0);
  }
  EXPECT_EQ(TempDir::read(t), "new");
  EXPECT_EQ(names_in(dir), (Names{"N", "T.DATA"}));
  // The temporary is made beside its target. With the parent folder missing, the first step
  // already fails, and the step says so.
  EXPECT_EQ(fs::write_file(dir.file("no/such/folder"), "x", 1, fs::NO_REPLACE, -1, &step), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(step, fs::NewFile::STEP_CREATE);
}

// Every step of a replacement failing in turn: the old file stays byte for
// byte, no temporary file is left, and the error and step are reported.
TEST(NewFile, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoTemporary) {
  // One way for write_file to go wrong and what it must report. The step is compared only when an
  // error is expected.
  struct Case {
    const char *name;
    plat::Fault fault;
    int error;  // 0: the write succeeds
    fs::NewFile::Step step;
  };
  // The fault hits the first call of the operations named in ops. A failing close is reported as
  // STEP_SYNC, the same step as a failing sync, because both mean that the data may not have
  // reached the disk.
  const Case cases[] = {
      {"short writes", {.at = 1, .shorten = true, .sticky = true, .ops = fs::OP_WRITE}, 0, fs::NewFile::NONE},
      {"full disk", {.at = 1, .error = ENOSPC, .ops = fs::OP_WRITE}, ENOSPC, fs::NewFile::STEP_WRITE},
      {"I/O error on a write", {.at = 1, .error = EIO, .ops = fs::OP_WRITE}, EIO, fs::NewFile::STEP_WRITE},
      {"I/O error on the sync", {.at = 1, .error = EIO, .ops = fs::OP_SYNC}, EIO, fs::NewFile::STEP_SYNC},
      {"I/O error on the close", {.at = 1, .error = EIO, .ops = fs::OP_CLOSE}, EIO, fs::NewFile::STEP_SYNC},
      {"failed rename", {.at = 1, .error = EACCES, .ops = fs::OP_RENAME}, EACCES, fs::NewFile::STEP_RENAME},
      {"no temporary file", {.at = 1, .error = EMFILE, .ops = fs::OP_OPEN}, EMFILE, fs::NewFile::STEP_CREATE},
  };
  // Large enough that shortened writes leave a remainder, which write_file must go on writing
  // until all 100000 bytes are there.
  std::string content(100000, 'n');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a file left by one cannot be counted in another.
    TempDir dir;
    std::string t = dir.write("T.PROG", "old content");
    fs::FaultyOps faults;
    fs::NewFile::Step step = fs::NewFile::NONE;
    int r;
    {
      // The faults are installed for the write alone. The checks after the block use the ordinary
      // operations, while faults itself lives on so that its counts can be read.
      fs::UseOps use(faults);
      faults.arm(c.fault);
      errno = 0;
      r = fs::write_file(t, content.data(), content.size(), fs::REPLACE, -1, &step);
    }
    if (c.error == 0) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(TempDir::read(t), content);
    } else {
      EXPECT_EQ(r, -1);
      // By now write_file has also removed its temporary, so this checks that the clean-up does
      // not overwrite the errno of the step that failed.
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(step, c.step);
      EXPECT_EQ(TempDir::read(t), "old content");
    }
    // Without this a case could pass merely because its fault was never reached.
    EXPECT_GE(faults.failures(), 1);
    EXPECT_EQ(names_in(dir), Names{"T.PROG"});
  }
}

// A writer killed before its rename leaves its temporary file; the next
// successful replacement of the same name removes it, and only it: users'
// files of similar names, a temporary of a running writer and one that a
// process holds locked stay.
TEST(NewFile, TheTemporaryOfAKilledWriterGoesWithTheNextReplacement) {
  TempDir dir;
  std::string t = dir.write("P.PROG", "old");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs::NewFile f;
    std::string big(1 << 20, 'x');
    // SIGKILL cannot be caught and runs no destructors, so the temporary stays behind just as
    // after a crash. If the open or the write fails, the child exits with 3 instead and the
    // parent's WIFSIGNALED check reports it.
    if (f.open(t, fs::REPLACE) == 0 && fs::write_all_at(f.fd(), big.data(), big.size(), 0) == 0) raise(SIGKILL);
    // _exit leaves without running the exit handlers and stdio buffers that the child copied from
    // the test program.
    _exit(3);
  }
  int status = 0;
  // Until it is reaped, a killed child is a zombie and its pid still exists. Only after this call
  // does the pid in the temporary's name belong to no process.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(TempDir::read(t), "old");
  Names left = names_in(dir);
  ASSERT_EQ(left.size(), 2u);
  std::string dead = ".P.PROG.~zw" + std::to_string(child) + "-";
  ASSERT_EQ(left[0].rfind(dead, 0), 0u) << left[0];

  // A well-formed temporary name with the pid of this test, which is running, so it must not count
  // as left over.
  std::string live = ".P.PROG.~zw" + std::to_string(getpid()) + "-abc123";
  // Each of these misses the pattern in one way: no leading dot, no pid, letters in place of the
  // pid, or a suffix of three or seven characters instead of six. The last one fits but has a live
  // pid.
  const Names users = {"P.PROG.backup", "P.PROG.Ab3xZ9", ".P.PROG.~zw", ".P.PROG.~zwx-abcdef",
                       dead + "abc", dead + "abcdefg", live};
  for (const std::string &n : users) dir.write(n, "mine");
  // A dead writer's name, but a process holds it locked.
  std::string held = dir.write(dead + "held01", "mine");
  fs::Fd h = fs::open(held.c_str(), fs::READ_WRITE);
  // The suffix held01 has the right six characters and the pid is dead, so only this lock protects
  // the file. It counts although the test itself holds it, because locks of two opens conflict
  // even within one process.
  ASSERT_EQ(fs::lock(h.get(), fs::Lock::EXCLUSIVE, 0, 0), 0);
  ASSERT_EQ(fs::write_file(t, "new", 3, fs::REPLACE), 0);
  EXPECT_EQ(TempDir::read(t), "new");
  // The expected names are the users' files, the target and the locked temporary. The killed
  // child's own temporary is the one name that must be missing.
  Names expect = users;
  expect.push_back("P.PROG");
  expect.push_back(dead + "held01");
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(names_in(dir), expect);
  for (const std::string &n : users) EXPECT_EQ(TempDir::read(dir.file(n)), "mine") << n;
}

// The folder is read once, at the first replacement in it: a dead writer's
// temporary of another target found then goes with the next replacement of
// its own target, and one that was held locked goes once it is let go.
TEST(NewFile, AStaleTemporaryFoundEarlierGoesWithItsOwnTarget) {
  TempDir dir;
  std::string a = dir.write("A.PROG", "a"), b = dir.write("B.PROG", "b");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child does nothing: the test needs only a pid that did exist and, once reaped, belongs to
  // no process.
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  std::string dead = ".B.PROG.~zw" + std::to_string(child) + "-";
  // Both names fit the pattern for B.PROG with a dead pid, so the lock taken below is all that
  // tells them apart.
  std::string stale = dir.write(dead + "stale1", "left"), held = dir.write(dead + "held01", "left");
  fs::Fd h = fs::open(held.c_str(), fs::READ_WRITE);
  ASSERT_EQ(fs::lock(h.get(), fs::Lock::EXCLUSIVE, 0, 0), 0);
  ASSERT_EQ(fs::write_file(a, "A", 1, fs::REPLACE), 0);
  // Replacing A.PROG leaves both files alone, since their names belong to B.PROG.
  EXPECT_EQ(names_in(dir), (Names{dead + "held01", dead + "stale1", "A.PROG", "B.PROG"}));
  ASSERT_EQ(fs::write_file(b, "B", 1, fs::REPLACE), 0);
  EXPECT_EQ(names_in(dir), (Names{dead + "held01", "A.PROG", "B.PROG"}));
  // Closing the descriptor gives up its lock. The file skipped a moment ago must still be
  // remembered, so that the next replacement of B.PROG removes it.
  h.reset();
  ASSERT_EQ(fs::write_file(b, "BB", 2, fs::REPLACE), 0);
  EXPECT_EQ(names_in(dir), (Names{"A.PROG", "B.PROG"}));
  EXPECT_EQ(TempDir::read(b), "BB");
}

TEST(Fs, ARegularOpenNeverWaitsAndTakesOnlyRegularFiles) {
  TempDir dir;
  std::string fifo = dir.file("F.PROG"), reg = dir.write("R", "text");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  errno = 0;
  // The FIFO has no writer, so a plain blocking open for reading would hang here. That the call
  // returns at all is part of the check.
  EXPECT_FALSE(fs::open(fifo.c_str(), fs::READ | fs::REGULAR));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fs::open_stream(fifo.c_str()), nullptr);
  EXPECT_EQ(errno, EINVAL);
  // A folder gets its own error, EISDIR, while the FIFO and the device give EINVAL.
  EXPECT_FALSE(fs::open(dir.path().c_str(), fs::READ | fs::REGULAR));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(fs::open("/dev/null", fs::READ | fs::REGULAR));
  EXPECT_EQ(errno, EINVAL);
  fs::Fd f = fs::open(reg.c_str(), fs::READ | fs::REGULAR);
  ASSERT_TRUE(f);
  // O_NONBLOCK is what lets an open return at once on a FIFO. It must not stay set on the
  // descriptor that the caller receives.
  EXPECT_FALSE(fcntl(f.get(), F_GETFL) & O_NONBLOCK);
  std::FILE *s = fs::open_stream(reg.c_str());
  ASSERT_NE(s, nullptr);
  char buf[8] = {};
  EXPECT_NE(std::fgets(buf, sizeof buf, s), nullptr);
  EXPECT_STREQ(buf, "text");
  std::fclose(s);
}

// Classic fcntl locks belong to the process, so two opens in one process would never conflict.
// These checks hold only for locks that belong to the open file.
TEST(Fs, LocksOfTwoOpensConflict) {
  TempDir dir;
  std::string p = dir.write("a", "data");
  fs::Fd one = fs::open(p.c_str(), fs::READ_WRITE), two = fs::open(p.c_str(), fs::READ_WRITE);
  ASSERT_TRUE(one && two);
  // Byte 100 lies past the end of the four-byte file, which a range lock allows. Two shared locks
  // on it coexist, but each keeps the other from an exclusive one.
  EXPECT_EQ(fs::lock(one.get(), fs::Lock::SHARED, 100, 1), 0);
  EXPECT_EQ(fs::lock(two.get(), fs::Lock::SHARED, 100, 1), 0);
  EXPECT_EQ(fs::lock_held(two.get(), fs::Lock::EXCLUSIVE, 100, 1), 1);
  // Byte 0 is a separate range, so the shared locks on byte 100 do not stand in the way.
  EXPECT_EQ(fs::lock(one.get(), fs::Lock::EXCLUSIVE, 0, 1), 0);
  EXPECT_EQ(fs::lock(two.get(), fs::Lock::EXCLUSIVE, 0, 1), -1);
  // POSIX allows either code for a refused lock.
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
  EXPECT_EQ(fs::lock_held(two.get(), fs::Lock::SHARED, 0, 1), 1);
  EXPECT_EQ(fs::lock_held(one.get(), fs::Lock::EXCLUSIVE, 0, 1), 0);  // its own lock
  EXPECT_EQ(fs::lock(one.get(), fs::Lock::UNLOCK, 0, 1), 0);
  EXPECT_EQ(fs::lock(two.get(), fs::Lock::EXCLUSIVE, 0, 1), 0);
  // Closing the owner's descriptor gives its locks back.
  one.reset();
  // The first descriptor never unlocked byte 100, so only its closing can have freed it. The
  // second still holds its own shared lock there, which does not count against itself.
  EXPECT_EQ(fs::lock_held(two.get(), fs::Lock::EXCLUSIVE, 100, 1), 0);
}

// ---- The failing double ------------------------------------------------------------------

// One operation of the boundary, run on a fresh file: its result, or -1.
struct OpCase {
  const char *name;
  unsigned op;
  long (*run)(const std::string &path, int fd);
};

// Each entry pairs a call with the fault bit that covers it; write_at and append share OP_WRITE. A
// result must be 0 or more on success, which is why open is turned into 0 or -1.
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
    // Opened before the faults are installed, so this open is not counted.
    fs::Fd fd = fs::open(p.c_str(), fs::READ_WRITE | fs::APPEND);
    ASSERT_TRUE(fd);
    fs::FaultyOps faults;
    // Declared after faults and therefore destroyed first: the operations are restored before the
    // double they point to goes away.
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
  // Call 1 went through. The fault starts at call 2 and is sticky, so calls 2, 3 and 4 fail: four
  // calls, three failures.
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
  // A shortened call moves half of what was asked, 5 of 10 bytes, and is no error. The single call
  // returns that count, while the looping calls below carry on until all ten are done.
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
  // The number is free even though the close failed, so a caller must not close it again: it could
  // by then belong to another file.
  EXPECT_FALSE(is_open(raw));
}

TEST(FsFaults, UninstallingRestoresThePosixOperations) {
  fs::FaultyOps faults;
  // With no ops given the fault covers open too. The count of 1 at the end shows that the second
  // open did not pass through the double.
  faults.arm({.at = 1, .error = EIO});
  {
    fs::UseOps use(faults);
    EXPECT_FALSE(fs::open("/", fs::READ));
  }
  EXPECT_TRUE(fs::open("/", fs::READ));
  EXPECT_EQ(faults.calls(), 1);
}

}  // namespace

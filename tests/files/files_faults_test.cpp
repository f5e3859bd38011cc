// The file statements under injected file failures: every call of the file
// boundary that CREATE, COPY, RENAME, and PRINT # with its closing make is
// failed or cut short in turn, and afterwards the old files are byte-
// identical, no partial or temporary file is left under a file's name, and
// a file that could not be written stays open with its binding.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "kernel/src/files.h"
#include "kernel/src/zd.h"
#include "kernel/src/lineentry.h"
#include "platform/fs_faults.h"
#include "tests/output/devfixture.h"
#include "tests/support/kernel_harness.h"

namespace {

const int kErrors[] = {ENOSPC, EIO, EFBIG, EDQUOT};

class FileFaults : public DeviceTest {
 protected:
  void SetUp() override {
    kernel_reset();
    DeviceTest::SetUp();
  }
  void TearDown() override {
    fs::install(nullptr);
    files_reset(1);
    DeviceTest::TearDown();
  }

  int command(const std::string &text) {
    int result = 0;
    int raised = catch_error([&] { result = syntax_command(text.data(), int(text.size()), 0, nullptr); });
    return raised ? raised : result;
  }

  std::string volume(const std::string &name) { return dir.file("main/" + name); }
  std::string read(const std::string &name) { return TempDir::read(volume(name)); }
  bool exists(const std::string &name) { return std::filesystem::exists(volume(name)); }
  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("main")))
      names.insert(e.path().filename().string());
    return names;
  }

  // Runs `cmd` with call n of the file boundary failed (or cut short), for
  // n = 1, 2, ... until it makes fewer than n calls.  After a failure
  // `intact` must hold; after a success `done`; `reset` restores the files.
  template <class Intact, class Done, class Reset>
  void every_call_fails(const std::string &cmd, bool shorten, Intact intact, Done done, Reset reset) {
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(cmd + (shorten ? ", short transfer " : ", failing call ") + std::to_string(n));
      ASSERT_LT(n, 200);
      fs::FaultyOps faults;
      int r;
      bool fired;
      {
        fs::UseOps use(faults);
        faults.arm({.at = n, .error = kErrors[n % 4], .shorten = shorten});
        r = command(cmd);
        fired = faults.failures() > 0;
        faults.disarm();
      }
      if (r != 0) {
        EXPECT_TRUE(fired) << "error " << r << " without a failure";
        EXPECT_TRUE(r == 56 || r == 62 || r == 64 || r == 83 || r == 90) << "error " << r;
        intact();
      } else {
        done();
      }
      reset();
      if (!fired) break;
    }
    EXPECT_GT(n, 2) << "the command made hardly any file calls";
  }
};

TEST_F(FileFaults, CopyAndRenameKeepBothFiles) {
  ASSERT_EQ(command("CREATE \"SRC\",3,16"), 0);
  const std::string src = read("SRC.DATA");
  const std::set<std::string> before = files();
  for (bool shorten : {false, true}) {
    every_call_fails(
        "COPY \"SRC\" TO \"DST\"", shorten,
        [&] {
          EXPECT_EQ(read("SRC.DATA"), src);
          EXPECT_EQ(files(), before);
        },
        [&] { EXPECT_EQ(read("DST.DATA"), src); },
        [&] { std::filesystem::remove(volume("DST.DATA")); });
    every_call_fails(
        "RENAME \"SRC\" TO \"DST\"", shorten,
        [&] {
          // Either nothing moved, or the copy is complete under the new name
          // while the old one could not be removed.
          EXPECT_EQ(read("SRC.DATA"), src);
          EXPECT_TRUE(files() == before) << "a partial or temporary file was left";
        },
        [&] {
          EXPECT_FALSE(exists("SRC.DATA"));
          EXPECT_EQ(read("DST.DATA"), src);
        },
        [&] {
          if (!exists("SRC.DATA")) std::filesystem::rename(volume("DST.DATA"), volume("SRC.DATA"));
          std::filesystem::remove(volume("DST.DATA"));
        });
  }
}

TEST_F(FileFaults, CreateLeavesNoFileBehind) {
  for (bool shorten : {false, true})
    every_call_fails(
        "CREATE \"NEW\",5,8", shorten, [&] { EXPECT_FALSE(exists("NEW.DATA")); },
        [&] { EXPECT_EQ(read("NEW.DATA").size(), 32u); },
        [&] { std::filesystem::remove(volume("NEW.DATA")); });
}

TEST_F(FileFaults, UnwrittenRecordsKeepTheFileOpen) {
  ASSERT_EQ(command("CREATE \"D\",2,16"), 0);
  const std::string empty = read("D.DATA");
  ASSERT_EQ(command("ASSIGN #1 TO \"D\""), 0);
  ASSERT_EQ(command("PRINT #1; 1.5,\"abc\""), 0);
  // Closing writes the records, then the header: each failure is reported
  // and the file stays assigned, so nothing is lost.
  {
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    faults.arm({.at = 1, .error = ENOSPC, .ops = fs::OP_WRITE});
    EXPECT_EQ(command("ASSIGN #1 TO *"), 64);
    EXPECT_EQ(read("D.DATA"), empty);
    faults.arm({.at = 1, .error = EIO, .ops = fs::OP_WRITE});
    EXPECT_EQ(command("ASSIGN #1 TO \"D\""), 90);  // re-assigning keeps the old binding
    faults.disarm();
  }
  EXPECT_EQ(command("ASSIGN #1 TO *"), 0);
  std::string got = read("D.DATA");
  ASSERT_EQ(got.size(), 32u + 16);
  EXPECT_EQ(got.substr(17, 6), "     1");
  EXPECT_EQ(got.substr(32, 8), std::string("\x00\x1A\x15\x00\x00\x00\x00\x00", 8));
}

// A medium with room for the file's first `room` bytes: a write that
// reaches past them writes up to there and then fails with ENOSPC, as a
// full disk does once the file's last page is used.
class FullMedium : public fs::Ops {
 public:
  int64_t room = INT64_MAX;
  ssize_t write_at(int fd, const void *buf, size_t n, int64_t offset) override {
    if (offset >= room) {
      errno = ENOSPC;
      return -1;
    }
    if (offset + int64_t(n) > room) n = size_t(room - offset);
    return fs::Ops::write_at(fd, buf, n, offset);
  }
};

// The records a PRINT # accepted before the medium filled: the header
// counts every one that reached the file, so that all of them read back,
// and the rest goes out once there is room again.
TEST_F(FileFaults, AFullMediumKeepsTheRecordsThatReachedTheFile) {
  for (bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "room made again" : "the medium stays full");
    std::filesystem::remove(volume("SP.DATA"));
    ASSERT_EQ(command("CREATE \"SP\",400,64"), 0);
    ASSERT_EQ(command("ASSIGN #1 TO \"SP\""), 0);
    FullMedium medium;
    medium.room = 4096;  // the first page: the header and 63 records and a bit
    int32_t accepted = 0;
    {
      fs::UseOps use(medium);
      for (int r = 1; r <= 400; ++r) {
        int e = command("PRINT #1," + std::to_string(r) + ";" + std::to_string(r) + ",\"FILL\"");
        if (e) {
          EXPECT_EQ(e, 64);
          break;
        }
        accepted = r;
      }
      ASSERT_GT(accepted, 60);
      ASSERT_LT(accepted, 400);
      // The last accepted record waits in the buffer: closing reports it
      // each time, and the header counts the records in the file.
      EXPECT_EQ(command("ASSIGN #1 TO *"), 64);
      EXPECT_EQ(command("ASSIGN #1 TO *"), 64);
      EXPECT_EQ(read("SP.DATA").substr(17, 6), "    64");
      if (freed) {
        medium.room = INT64_MAX;
        EXPECT_EQ(command("ASSIGN #1 TO *"), 0);
      }
      // At the end of the run a file that cannot be closed is closed all
      // the same (with its message); what it holds stays counted.
      files_reset(1);
    }
    const int32_t kept = freed ? accepted : 64;
    std::string bytes = read("SP.DATA");
    char count[8];
    std::snprintf(count, sizeof count, "%6d", kept);
    EXPECT_EQ(bytes.substr(17, 6), count);
    ASSERT_EQ(command("ASSIGN #1 TO \"SP\""), 0);
    for (int r = 1; r <= kept; ++r) {
      SCOPED_TRACE("record " + std::to_string(r));
      ASSERT_EQ(command("READ #1," + std::to_string(r) + ";A,B$"), 0);
      EXPECT_EQ(command("IF A<>" + std::to_string(r) + " OR B$<>\"FILL\" THEN FORCE ERROR 77"), 0);
    }
    EXPECT_EQ(command("READ #1," + std::to_string(kept + 1) + ";A,B$"), 59);
    EXPECT_EQ(command("ASSIGN #1 TO *"), 0);
  }
}

}  // namespace

namespace {

// A work file: an assigned slot marked as the database statements mark it
// (work-file flag, 4 bytes per record number, nothing written yet).
TEST_F(FileFaults, WorkFileItems) {
  ASSERT_EQ(command("CREATE \"W\",0"), 0);
  ASSERT_EQ(command("ASSIGN #1 TO \"W\""), 0);
  SysFile &s = sysft[fno_map[0].slot];
  s.flags |= F_WORKF;
  s.rec = s.wrd = s.maxrec = 0;
  s.workfile_id = 1;
  s.work_recl = 8;  // two record numbers per work record
  s.work_maxrec = 0;
  s.work_state = 0;
  EXPECT_EQ(command("PRINT #1; 5,7"), 0);
  EXPECT_EQ(s.work_state, 1);
  EXPECT_EQ(s.work_maxrec, 1u);
  EXPECT_EQ(command("PRINT #1; 9,11,END"), 0);
  EXPECT_EQ(s.work_maxrec, 2u);
  EXPECT_EQ(command("PRINT #1; 0"), 242);     // record numbers start at 1
  EXPECT_EQ(command("PRINT #1; \"x\""), 242);  // no strings in a work file
  EXPECT_EQ(command("READ #1,1; A,B"), 0);
  EXPECT_EQ(command("READ #1,2; C,D"), 0);
  EXPECT_EQ(command("READ #1,1; A,B,C"), 60);  // a record number reads one record
  EXPECT_EQ(command("READ #1,3; A"), 60);      // beyond the work records in use
  EXPECT_EQ(command("READ #1,1; A$"), 242);
  EXPECT_EQ(command("ASSIGN #1 TO *"), 0);
  EXPECT_EQ(read("W.DATA"), std::string("\x05\0\0\0\x07\0\0\0\x09\0\0\0\x0B\0\0\0", 16));
}

}  // namespace

// The write paths of the profile and keyword-file libraries under injected
// failures: failing (or shortening) call N of the file boundary, for every
// N, either reports the failure and leaves the file byte for byte as it was
// with no temporary file beside it, or succeeds with the new content.  A
// writer killed with SIGKILL leaves the old or the new file, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>

#include "platform/fs_faults.h"
#include "tests/support/tempdir.h"
#include "toolutil/kwfile.h"
#include "toolutil/profile.h"

namespace {

struct WritePath {
  const char *name;
  const char *before;  // null: no file yet
  std::function<int(const std::string &path)> write;
  const char *after;
};

const WritePath kPaths[] = {
    {"profile: replace an entry", "; c\n[a]\nx=1\n[b]\ny=2\n",
     [](const std::string &p) { return prof_write("a", "x", "22", p); }, "; c\n[a]\nx=22\n[b]\ny=2\n"},
    {"profile: new section", "[a]\nx=1",
     [](const std::string &p) { return prof_write("b", "y", "2", p); }, "[a]\nx=1\n\n[b]\ny=2\n"},
    {"profile: remove a section", "[a]\nx=1\n\n[b]\ny=2\n",
     [](const std::string &p) { return prof_write("b", std::nullopt, std::nullopt, p); }, "[a]\nx=1\n"},
    {"profile: create the file", nullptr, [](const std::string &p) { return prof_write("a", "x", "1", p); },
     "[a]\nx=1\n"},
    {"keyword file: replace a directive", "# c\nNUSERS 5\n\nVOLUME A /a\n",
     [](const std::string &p) { return kw_set_value("VOLUME A", "/b", p); }, "# c\nNUSERS 5\nVOLUME A /b\n"},
    {"keyword file: remove a directive", "NUSERS 5\nNDB 2\n",
     [](const std::string &p) { return kw_set_value("NUSERS", std::nullopt, p); }, "NDB 2\n"},
    {"keyword file: create the file", nullptr,
     [](const std::string &p) { return kw_set_value("NDB", "3", p); }, "NDB 3\n"},
};

size_t entries(const std::string &dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteFaults, FailingCallNForEveryN) {
  struct Mode {
    int error;
    bool shorten;
  } modes[] = {{EIO, false}, {ENOSPC, false}, {EXDEV, false}, {0, true}};
  for (const WritePath &w : kPaths) {
    TempDir dir;
    std::string path = dir.file("target.cfg");
    auto reset = [&] {
      std::filesystem::remove(path);
      if (w.before) dir.write("target.cfg", w.before);
    };
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    reset();
    faults.arm({.at = 0});
    ASSERT_EQ(w.write(path), 1) << w.name;
    ASSERT_EQ(TempDir::read(path), w.after) << w.name;
    const long calls = faults.calls();
    ASSERT_GT(calls, 2) << w.name;
    for (const Mode &m : modes) {
      for (long n = 1; n <= calls; ++n) {
        reset();
        faults.arm({.at = n, .error = m.error, .shorten = m.shorten});
        int r = w.write(path);
        faults.disarm();
        std::string trace = std::string(w.name) + ", call " + std::to_string(n) + ", errno " +
                            std::to_string(m.error) + (m.shorten ? ", short" : "");
        if (r == 1) {
          EXPECT_EQ(TempDir::read(path), w.after) << trace;
        } else {
          EXPECT_EQ(r, 0) << trace;
          if (w.before)
            EXPECT_EQ(TempDir::read(path), w.before) << trace;
          else
            EXPECT_FALSE(std::filesystem::exists(path)) << trace;
        }
        EXPECT_EQ(entries(dir.path()), std::filesystem::exists(path) ? 1u : 0u) << trace;
      }
    }
  }
}

TEST(WriteFaults, KilledWriterLeavesOneWholeFile) {
  TempDir dir;
  const std::string a = "[a]\nx=" + std::string(20000, 'a') + "\n";
  const std::string b = "[a]\nx=" + std::string(30000, 'b') + "\n";
  std::string path = dir.write("target.ini", a);
  for (int round = 0; round < 5; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) prof_write("a", "x", std::string(i % 2 ? 20000 : 30000, i % 2 ? 'a' : 'b'), path);
    }
    // Let it rewrite the file a few times, then kill it in the middle of one.
    std::string seen;
    for (int i = 0; i < 200 && seen != b; ++i) {
      seen = TempDir::read(path);
      usleep(500);
    }
    kill(pid, SIGKILL);
    int st;
    waitpid(pid, &st, 0);
    std::string now = TempDir::read(path);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace

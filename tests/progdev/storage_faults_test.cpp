// Program storage under injected file failures: every call of the file
// boundary that STORE, RE-STORE, SAVE, RE-SAVE and LOAD make is failed in
// turn (ENOSPC, EIO, EFBIG, a failed rename...), and after each failure the
// old file is byte-identical, no partial or temporary file is left and the
// program in memory is unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "kernel/src/segment.h"
#include "kernel/src/zd.h"
#include "kernel/src/lineentry.h"
#include "parser/src/lister.h"
#include "platform/fs_faults.h"
#include "tests/output/devfixture.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

const char kOldProgram[] =
    "10 REM the program stored first\n"
    "20 A = 1\n"
    "30 PRINT A\n";
// What is in memory when the commands run.
const char kProgram[] =
    "10 REM the program in memory\n"
    "20 A = 2.5\n"
    "30 B$ = \"text\"\n"
    "40 PRINT A; B$\n"
    "50 END\n";

const int kErrors[] = {ENOSPC, EIO, EFBIG, EDQUOT};

class StorageFaults : public DeviceTest {
 protected:
  void SetUp() override {
    kernel_reset();
    DeviceTest::SetUp();
  }
  void TearDown() override {
    fs::install(nullptr);
    DeviceTest::TearDown();
  }

  // Runs a command typed at the prompt: its error, or 0.
  int command(const std::string &text) {
    int result = 0;
    int raised = catch_error([&] { result = syntax_command(text.data(), int(text.size()), 0, nullptr); });
    return raised ? raised : result;
  }

  void enter(const char *program) {
    kernel_reset();
    ASSERT_TRUE(store_program_lines(program));
  }

  // The program in memory: its listing and the modified mark.
  std::string program() {
    std::string out;
    for (ProgramSegment *s = zd.root_segment; s; s = s->link)
      for (uint16_t *l = s->code; l < s->code + s->codesz; l = next_line(l)) out += std::string(list_line(s, l, 0)) + "\n";
    return out + (zd.modified ? "(modified)" : "");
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

  // Runs `command` with call n of the file boundary failed, for n = 1, 2,
  // ... until it makes fewer than n calls.  After a failure `intact` must
  // hold; after a success (the last run, or a failed call the command did
  // not need) `done` must, and `reset` puts the files back for the next n.
  template <class Intact, class Done, class Reset>
  void every_call_fails(const std::string &cmd, bool shorten, Intact intact, Done done, Reset reset) {
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(cmd + (shorten ? ", short transfer" : ", failing call") + " " + std::to_string(n));
      ASSERT_LT(n, 200);
      faults.arm({.at = n, .error = kErrors[n % 4], .shorten = shorten});
      int r = command(cmd);
      bool fired = faults.failures() > 0;
      faults.disarm();
      if (r != 0) {
        EXPECT_TRUE(fired) << "error " << r << " without a failure";
        // A file error, never "damaged program" or a crash.
        EXPECT_TRUE(r == 56 || r == 64 || r == 83 || r == 90) << "error " << r;
        intact();
      } else {
        done();
        reset();
      }
      if (!fired) break;
    }
    EXPECT_GT(n, 3) << "the command made hardly any file calls";
  }
};

TEST_F(StorageFaults, StoreAndSaveKeepTheOldFileAndTheProgram) {
  enter(kOldProgram);
  ASSERT_EQ(command("STORE \"OLD\""), 0);
  ASSERT_EQ(command("SAVE \"OLDS\""), 0);
  enter(kProgram);
  ASSERT_EQ(command("STORE \"REF\""), 0);
  ASSERT_EQ(command("SAVE \"REFS\""), 0);
  const std::string old_prog = read("OLD.PROG"), old_save = read("OLDS.DATA");
  const std::string ref_prog = read("REF.PROG"), ref_save = read("REFS.DATA");
  ASSERT_NE(old_prog, ref_prog);
  ASSERT_NE(old_save, ref_save);
  const std::set<std::string> before = files();

  struct Case {
    const char *command, *file;
    bool replaces;
    std::string old_bytes, new_bytes;
  } cases[] = {
      {"RE-STORE \"OLD\"", "OLD.PROG", true, old_prog, ref_prog},
      {"STORE \"NEW\"", "NEW.PROG", false, "", ref_prog},
      {"RE-SAVE \"OLDS\"", "OLDS.DATA", true, old_save, ref_save},
      {"SAVE \"NEWS\"", "NEWS.DATA", false, "", ref_save},
  };
  for (const Case &c : cases) {
    for (bool shorten : {false, true}) {
      zd.modified = 1;
      const std::string in_memory = program();
      every_call_fails(
          c.command, shorten,
          [&] {
            if (c.replaces)
              EXPECT_EQ(read(c.file), c.old_bytes);
            else
              EXPECT_FALSE(exists(c.file));
            EXPECT_EQ(files(), before);  // no temporary file left
            EXPECT_EQ(program(), in_memory);
          },
          [&] { EXPECT_EQ(read(c.file), c.new_bytes); },
          [&] {
            if (c.replaces)
              dir.write("main/" + std::string(c.file), c.old_bytes);
            else
              std::filesystem::remove(volume(c.file));
            zd.modified = 1;
          });
    }
  }
}

TEST_F(StorageFaults, LoadTakesTheWholeFileOrNothing) {
  enter(kOldProgram);
  ASSERT_EQ(command("STORE \"OLD\""), 0);
  ASSERT_EQ(command("STORE \"TAG\";\"fmt=2\""), 0);
  const std::string stored = program();
  enter(kProgram);
  const std::string in_memory = program();
  for (const char *cmd : {"LOAD \"OLD\"", "LOAD \"TAG\""}) {
    for (bool shorten : {false, true}) {
      every_call_fails(
          cmd, shorten, [&] { EXPECT_EQ(program(), in_memory); },
          [&] { EXPECT_EQ(program(), stored); },
          [&] { enter(kProgram); });
    }
  }
}

}  // namespace

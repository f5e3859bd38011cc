// End to end: zandcore run against the machine's limits (the file-size
// limit, a short address space, few file descriptors) through a shell that
// sets them, as a user's login would: clear errors, no file lost or left
// behind, and the session goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

class Limits : public testing::Test {
 protected:
  Limits() { inst.program_volume(); }

  // Types `lines` into a zandcore started by /bin/sh after `limits` (ulimit
  // commands); the output in plain lines.
  RunResult limited(const std::string &limits, const std::string &lines) {
    inst.write("limited.sh", limits + "\nexec '" + zandcore_path() + "' -q\n");
    RunResult r = inst.run({inst.path("limited.sh")}, lines, 60000, "/bin/sh");
    r.out = plain_lines(r.out);
    return r;
  }
  RunResult under(long kib, const std::string &lines) { return limited("ulimit -v " + std::to_string(kib), lines); }
  // The smallest address-space limit (KiB, to the 4 KiB of a page) under
  // which zandcore starts and leaves at once, or 0 when none up to 1 GiB
  // does.  Searched upwards from a limit under which nothing starts, by
  // doubling, then halving the last step: limits far above the need (where
  // the start may make threads whose stacks take a share) are never tried.
  long smallest_start() {
    auto starts = [&](long kib) { return under(kib, "QQUIT\n").status == 0; };
    long lo = 1024, hi = 2048;
    if (starts(lo)) return 0;
    while (!starts(hi)) {
      lo = hi;
      hi *= 2;
      if (hi > (1L << 20)) return 0;
    }
    while (hi - lo > 4) {
      long mid = (lo + hi) / 2 / 4 * 4;
      (starts(mid) ? hi : lo) = mid;
    }
    return hi;
  }
  std::string file(const std::string &name) { return inst.read("progs/" + name); }
  std::vector<std::string> hidden_files() {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(inst.path("progs")))
      if (e.path().filename().string()[0] == '.' && e.path().filename() != ".keep")
        names.push_back(e.path().filename().string());
    return names;
  }
  ZandInstall inst;
};

// A listing of `n` lines of about 60 bytes each.
std::string listing(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += std::to_string(i * 10) + " REM line " + std::to_string(i) + " of a long listing\n";
  return text;
}

// Past the file-size limit every write fails with error 64 instead of the
// signal ending the process: the old files stay as they were, no temporary
// is left, and the program in memory is still there.
TEST_F(Limits, WritesPastTheFileSizeLimitFailWithMediumOverflow) {
  inst.write("progs/BIG.DATA", listing(1000));
  RunResult r = inst.type("10 PRINT \"OLD\"\nSTORE \"OLD\"\nSAVE \"OLDS\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string old_prog = file("OLD.PROG"), old_save = file("OLDS.DATA");

  std::string lines = "GET \"BIG\"\n" + kStdout +
                      "RE-STORE \"OLD\"\nSTORE \"NEW\"\nRE-SAVE \"OLDS\"\nSAVE \"NEWS\"\n"
                      "COPY \"BIG\" TO \"COPY\"\n"
                      "CREATE \"SER\",0\nASSIGN #1 TO \"SER\"\n";
  for (int i = 0; i < 60; ++i) lines += "PRINT #1;RPT$(\"x\",250)\n";
  lines += "ASSIGN #1 TO *\nLIST 10,20\nPRINT \"alive\"\n";
  // 16 blocks of 512 bytes (the POSIX shell's unit): 8 KiB.
  r = limited("ulimit -f 16", kStdout + lines + "QQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string five = "ERROR 64\nERROR 64\nERROR 64\nERROR 64\nERROR 64\n";
  EXPECT_EQ(r.out.substr(0, five.size()), five) << r.out;
  // Serial PRINT # fails once the file reaches the limit; closing reports
  // the bytes it could not write.
  const std::string tail = "ERROR 64\n10 REM line 1 of a long listing\n20 REM line 2 of a long listing\nalive\n";
  ASSERT_GE(r.out.size(), five.size() + tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.out.find("ERROR 64\n", five.size()), r.out.size() - tail.size()) << "no PRINT # failed";
  EXPECT_EQ(file("OLD.PROG"), old_prog);
  EXPECT_EQ(file("OLDS.DATA"), old_save);
  for (const char *gone : {"NEW.PROG", "NEWS.DATA", "COPY.DATA"})
    EXPECT_FALSE(std::filesystem::exists(inst.path(std::string("progs/") + gone))) << gone;
  EXPECT_EQ(hidden_files(), std::vector<std::string>{});
  EXPECT_LE(std::filesystem::file_size(inst.path("progs/SER.DATA")), 8192u);
  EXPECT_NE(r.err.find("SER.DATA: records or header not written (error 64)"), std::string::npos) << r.err;
}

#if defined(__SANITIZE_ADDRESS__)
#define ZAND_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAND_ASAN 1
#endif
#endif

// Under an address space a little above what zandcore needs to start,
// 3000 typed program lines fill it: the lines that do not fit are refused
// with error 2, never as a syntax error, and the commands go on: PRINT,
// DEL, SCRATCH and QQUIT.  Below what it needs, it stops with the memory
// panic, never an abort.
TEST_F(Limits, AShortAddressSpaceGivesError2AndTheCommandsGoOn) {
#ifdef ZAND_ASAN
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
  const long start = smallest_start();
  ASSERT_GT(start, 0);
  // Every limit below it: from the loader's (status 127, nothing of the
  // program has run) through the static initialisers and the start-up.
  for (long kib = start - 4; kib >= start - 640; kib -= 8) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib) + ", start " + std::to_string(start));
    RunResult r = under(kib, "QQUIT\n");
    if (r.status == 127) continue;  // the loader could not map the program
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zandcore: memory panic"), std::string::npos) << r.err;
  }
  std::string lines = kStdout;
  for (int i = 1; i <= 3000; ++i) lines += std::to_string(i) + " A=A+1\n";
  // DEL makes room: a line stored after it is there.  It deletes every
  // line stored: a line stored is copied with the whole program, so what
  // a partial DEL frees need not hold the rest twice.
  lines += "PRINT \"full\"\nDEL 1,2999\nPRINT \"deleted\"\n3001 PRINT \"last\"\nLIST 3001\nSCRATCH\n" + kStdout +
           "10 PRINT \"again\"\n20 END\nRUN\n" + kStdout + "QQUIT\n";
  // The lines refused with error 2 at the start of the output, which the
  // error lines leave in `rest`.
  auto refused = [](const RunResult &r, std::string *rest) {
    *rest = r.out;
    size_t errors = 0;
    for (; rest->rfind("ERROR 2\n", 0) == 0; ++errors) rest->erase(0, 8);
    return errors;
  };
  // What the 3000 lines need: going up from the start in steps, the first
  // limit under which all of them are stored.  Below it the limit is what
  // refuses lines (without one they all fit).
  std::vector<long> short_limits;
  long need = 0;
  for (long kib = start; kib <= start + 4096 && !need; kib += 8) {
    std::string rest;
    if (refused(under(kib, lines), &rest) == 0) need = kib;
    else short_limits.push_back(kib);
  }
  ASSERT_GT(need, 0) << "3000 lines never fit";
  ASSERT_GE(short_limits.size(), 4u) << "3000 lines fit a little above the start: type more";
  // A quarter and half of the way from the start to the need: limits under
  // which the lines were refused.
  for (long kib : {short_limits[short_limits.size() / 4], short_limits[short_limits.size() / 2]}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib) + ", start " + std::to_string(start) + ", need " +
                 std::to_string(need));
    RunResult r = under(kib, lines);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string rest;
    EXPECT_GT(refused(r, &rest), 0u) << "the limit was not reached";
    EXPECT_EQ(rest, "full\ndeleted\n3001 PRINT \"last\"\nagain\n") << r.out.substr(0, 400);
    EXPECT_EQ(r.out.find("IMPROPER"), std::string::npos);
  }
}

// With too few file descriptors to open the settings file the start says
// so, and why, instead of calling the setting missing.
TEST_F(Limits, TooFewDescriptorsForTheSettingsFileAreNamed) {
  int named = 0;
  for (int n = 4; n <= 12; ++n) {
    SCOPED_TRACE("ulimit -n " + std::to_string(n));
    // The leak checker, in sanitizer builds, needs descriptors of its own
    // at exit: it stays out of a start that could not get them.
    RunResult r = limited("ulimit -n " + std::to_string(n) + "\nexport ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"",
                          kStdout + "PRINT 1\nQQUIT\n");
    if (r.status == 0) {
      EXPECT_EQ(r.out, " 1 \n");
      continue;
    }
    EXPECT_EQ(r.err.find("Unable to obtain"), std::string::npos) << r.err;
    if (r.err.find("Unable to open the settings file " + inst.settings_file() + ": Too many open files") !=
        std::string::npos) {
      EXPECT_EQ(r.status, 1);
      ++named;
    }
  }
  EXPECT_GT(named, 0) << "no limit reached the settings file";
}

}  // namespace

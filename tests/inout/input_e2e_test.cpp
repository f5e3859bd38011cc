// End to end: the input statements in programs typed into the built
// zandcore, where the run does not end with QQUIT: the end of redirected
// input, a stored program named on the command line.  The replies are the
// lines of the redirected input after RUN.  The other input programs are
// the raw program cases of the folder input (tests/support/programs.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// Runs `program` (PRINTER IS STDOUT first) with `replies` after RUN.
RunResult run(const std::string &program, const std::string &replies, bool quit = true) {
  ZandInstall inst;
  RunResult r = inst.run({"-q"}, "10 PRINTER IS STDOUT\n" + program + "RUN\n" + replies + (quit ? "QQUIT\n" : ""));
  r.out = plain_lines(r.out);
  return r;
}

// A reply longer than 160 characters is refused with its message, not cut
// to size: the wait goes on with the next line.  The end of redirected
// input ends the process with status 1; what was printed before stays
// printed.
TEST(Input, LongReplyRefusedAndEndOfInput) {
  const char *program = "20 PRINT \"before\"\n30 INPUT A$\n40 PRINT \"after \";A$\n50 END\n";
  RunResult r = run(program, std::string(200, 'x') + "\nok\n", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\nLINE TOO LONG\nafter ok\n");
  r = run(program, std::string(200, 'x') + "\n", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\nLINE TOO LONG\n");
  EXPECT_NE(r.err.find("unexpected EOF during input redirection"), std::string::npos) << r.err;
  // 160 characters are taken.
  r = run("20 DIM A$[200]\n30 INPUT A$\n40 PRINT LEN(A$)\n50 END\n", std::string(160, 'y') + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 160 \n");
}

// PAUSE halts a program run from the prompt (CONT goes on); a program
// named on the command line waits for a line instead.
TEST(Input, Pause) {
  RunResult r = run("20 PRINT \"one\"\n30 PAUSE\n40 PRINT \"two\"\n50 END\n", "CONT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one\ntwo\n");
  ZandInstall inst;
  r = inst.run({"-q"}, "10 PRINTER IS STDOUT\n20 PRINT \"one\"\n30 PAUSE\n40 PRINT \"two\"\n50 END\nSTORE \"P\"\nQQUIT\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = inst.run({"-q", inst.path("P")}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "one\ntwo\n");
}

}  // namespace

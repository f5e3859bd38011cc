// End to end: hostile or careless input typed (piped) into zandcore in a
// temporary installation must not lose data, hang or end wrongly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/zandrun.h"

namespace {

class Robust : public testing::Test {
 protected:
  Robust() { inst.program_volume(); }
  RunResult type(const std::string &lines) { return inst.type(lines); }
  ZandInstall inst;
};

// A line longer than the input limit is refused with its message; reading
// goes on with the next line.
TEST_F(Robust, AnOverlongPipedLineIsRefusedAlone) {
  RunResult r = type("PRINT \"" + std::string(600, 'x') + "\"\n"
                     "PRINT 1\n"
                     "10 PRINT \"" + std::string(1500, 'y') + "\"\n"
                     "20 PRINT 2\n"
                     "LIST\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "LINE TOO LONG\n 1 \nLINE TOO LONG\n20 PRINT 2\n") << r.err;
}

// The last line of the input counts even without a line end; the end of
// the input then ends the run as before.
TEST_F(Robust, TheLastLineNeedsNoLineEnd) {
  RunResult r = inst.run({"-q"}, "PRINTER IS STDOUT\nPRINT 7");
  EXPECT_EQ(plain_lines(r.out), " 7 \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unexpected EOF during input redirection"), std::string::npos) << r.err;
  r = inst.run({"-q"}, "PRINTER IS STDOUT\nPRINT 8\nQQUIT");
  EXPECT_EQ(plain_lines(r.out), " 8 \n");
  EXPECT_EQ(r.status, 0) << r.err;
}

// RPT$ of an empty text is empty at once, whatever the count (ten of them
// took about 50 s when the count was looped through).
TEST_F(Robust, RepeatingAnEmptyTextIsImmediate) {
  std::string lines = "A$ = \"\"\n";
  for (int i = 0; i < 10; ++i) lines += "A$ = A$ & RPT$(\"\", 2147483647)\n";
  lines += "PRINT LEN(A$); LEN(RPT$(\"ab\", 3)); RPT$(\"ab\", 3)\n";
  RunResult r = inst.run({"-q"}, kStdout + lines + "QQUIT\n", 8000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), " 0  6 ababab\n");
}

// A printer line of more than 2^31 bytes: the column counter does not
// overflow (the sanitizer build stops at signed overflow), and the zone
// after it is still computed from the true column.
TEST_F(Robust, APrinterLinePast2To31Bytes) {
  RunResult r = inst.run({"-q"}, "PRINTER IS 9\n"
                                 "PRINT SPA(2147483647); SPA(2147483647); \"A\", \"B\"\n"
                                 "PRINTER IS STDOUT\n"
                                 "PRINT \"done\"\n"
                                 "QQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "done\n");
}

// An ON ERROR CALL handler that fails itself calls itself one level deeper
// each time until the call cannot be made (its prerun finds no memory for
// its array): the run then ends with that error and the prompt takes the
// next lines.
TEST_F(Robust, AnOnErrorCallThatCannotBeTakenEndsTheRun) {
  RunResult r = inst.run({"-q"}, kStdout +
                                     "10 ON ERROR CALL H\n"
                                     "20 A = 1 / 0\n"
                                     "30 END\n"
                                     "40 SUB H\n"
                                     "45 DIM X(20000)\n"
                                     "50 B = 1 / 0\n"
                                     "60 SUBEND\n"
                                     "RUN\n"
                                     "SCRATCH\n" + kStdout + "PRINT \"BACK\"\nQQUIT\n",
                         60000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "ERROR 2 IN LINE 45 (SUB H)\nBACK\n");
}

// A symbol table that would pass the ids literals use: the lines that need a
// new symbol there are refused with the table-full message, and every line
// that was accepted lists, saves, stores and loads back unchanged.
TEST_F(Robust, AFullSymbolTableKeepsEveryStoredLineWhole) {
  std::string lines;
  char name[8];
  for (int n = 1; n <= 2960; ++n) {
    std::snprintf(name, sizeof name, "V%04d", n);
    lines += std::to_string(n) + " " + name + "=" + std::to_string(n) + "\n";
  }
  RunResult r = inst.run({"-q"}, kStdout + lines + "9999 END\nSAVE \"A\"\nSTORE \"P\"\nSCRATCH\nLOAD \"P\"\n"
                                     "SAVE \"B\"\n" + kStdout + "RUN\n" + kStdout + "PRINT \"ran\"\nQQUIT\n", 30000);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string a = inst.read("progs/A.DATA");
  EXPECT_EQ(a, inst.read("progs/B.DATA"));
  EXPECT_EQ(a.find("ERROR"), std::string::npos);
  // Some lines were refused, and those that were kept are the first ones.
  size_t kept = size_t(std::count(a.begin(), a.end(), '\n'));
  EXPECT_GT(kept, 2000u);
  EXPECT_LE(kept, 2960u);
  const std::string end = "9999 END\n";
  ASSERT_GT(a.size(), end.size());
  EXPECT_EQ(a.substr(a.size() - end.size()), end);
  EXPECT_EQ(a.substr(0, a.size() - end.size()), lines.substr(0, a.size() - end.size()));
  EXPECT_NE(r.out.find("TOO MUCH SYMBOLS"), std::string::npos) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("ran"), std::string::npos) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out.substr(0, 300);
}

// A zero byte cannot be listed back, not even in a remark: GET refuses
// such a line whole, showing it with its number up to the byte, stores the
// others and lists back exactly what it stored.
TEST_F(Robust, GetRefusesALineWithAZeroByteWhole) {
  using namespace std::string_literals;
  inst.write("progs/NUL.DATA", "5 IMAGE \"A\0B\"\n10 PRINT 1\n20 REM a\0b\n30 END\n"s);
  RunResult r = type("GET \"NUL\"\n" + kStdout + "LIST\nSAVE \"BACK\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5 IMAGE \"A\n** WARNING: LINE IGNORED\n20 REM a\n** WARNING: LINE IGNORED\n10 PRINT 1\n30 END\n");
  EXPECT_EQ(inst.read("progs/BACK.DATA"), "10 PRINT 1\n30 END\n");
}

// An operand of the wrong type that the line compiler let through ends the
// run with the type error (10 string wanted, 11 number wanted); 999 stays
// for damaged program files.
TEST_F(Robust, WrongOperandTypesGiveTypeErrorsNotDamage) {
  const struct {
    const char *line;
    const char *error;
  } cases[] = {
      {"FIXED \"A\"", "ERROR 11 IN LINE 10"},   {"FLOAT X$", "ERROR 11 IN LINE 10"},
      {"WAIT A$", "ERROR 11 IN LINE 10"},        {"RANDOMIZE A$", "ERROR 11 IN LINE 10"},
      {"IF \"A\" THEN 20", "ERROR 11 IN LINE 10"}, {"MSI 5", "ERROR 10 IN LINE 10"},
      {"CATOPEN 5", "ERROR 10 IN LINE 10"},      {"COMMAND 5", "ERROR 10 IN LINE 10"},
      {"COPY 5 TO \"B\"", "ERROR 10 IN LINE 10"}, {"PURGE 5", "ERROR 10 IN LINE 10"},
      {"ACCEPT X", "ERROR 10 IN LINE 10"},       {"LENTER X", "ERROR 10 IN LINE 10"},
      {"LINPUT X", "ERROR 10 IN LINE 10"},       {"MAT PRINT #A$", "ERROR 11 IN LINE 10"},
  };
  for (const auto &c : cases) {
    RunResult r = inst.run({"-q"}, kStdout + "10 " + c.line + "\n20 END\nRUN\nQQUIT\n");
    EXPECT_EQ(r.status, 0) << c.line << r.err;
    EXPECT_EQ(plain_lines(r.out), std::string(c.error) + "\n") << c.line;
  }
}

// A statement typed without the operand it reads, a value where it reads a
// variable, or without the second part its first operand must be followed
// by is refused when the line is typed, with the line compiler's message;
// nothing is stored.
TEST_F(Robust, MissingOperandsAreRefusedWhenTyped) {
  const struct {
    const char *line;
    const char *message;
  } cases[] = {
      {"FIXED", "IMPROPER EXPRESSION"},          {"FLOAT", "IMPROPER EXPRESSION"},
      {"FORCE ERROR", "IMPROPER EXPRESSION"},    {"PRINTER IS", "IMPROPER EXPRESSION"},
      {"SYSTEM PRINTER IS", "IMPROPER EXPRESSION"}, {"MSI", "IMPROPER EXPRESSION"},
      {"CRTCOLS=", "IMPROPER EXPRESSION"},       {"COMMAND", "IMPROPER EXPRESSION"},
      {"COPY", "IMPROPER EXPRESSION"},           {"RELEASE #", "IMPROPER EXPRESSION"},
      {"TRACE WAIT", "IMPROPER EXPRESSION"},     {"PRINT USING", "IMPROPER EXPRESSION"},
      {"READ", "IMPROPER VARIABLE"},             {"READ 5", "IMPROPER VARIABLE"},
      {"READ X,5", "IMPROPER VARIABLE"},         {"MAT READ 5", "IMPROPER VARIABLE"},
      {"ENTER #1", "IMPROPER VARIABLE"},         {"ACCEPT 5", "IMPROPER VARIABLE"},
      {"CREATE \"A\"", "IMPROPER DELIMITER: ',' EXPECTED"},
      {"RENAME \"A\"", "IMPROPER DELIMITER: 'TO' EXPECTED"},
      {"PRINTER IS A$,B$", "IMPROPER EXPRESSION"}, {"PRINT ALL IS 5,6", "IMPROPER EXPRESSION"},
      {"CATGETMSG 5", "IMPROPER DELIMITER: ';' EXPECTED"},
      {"CATGETMSG 1,2,3;M$", "IMPROPER DELIMITER: ';' EXPECTED"},
      {"CATGETMSG 1,5;3", "IMPROPER VARIABLE"},
      {"DLG GET \"A\"", "IMPROPER DELIMITER: ',' EXPECTED"},
      {"DLG NEW \"A\";S", "IMPROPER DELIMITER: ',' EXPECTED"},
      {"DLG SET \"A\"", "IMPROPER DELIMITER: ',' EXPECTED"},
      {"PACK USING A$", "IMPROPER LINE NUMBER"},
      {"UNPACK USING 100", "IMPROPER DELIMITER: ';' or ',' EXPECTED"},
      {"PACK USING 100;A$,B$", "IMPROPER DELIMITER: EOL EXPECTED"},
      {"UNPACK USING 100;5", "IMPROPER EXPRESSION"},
      {"LINPUT A$,B$", "IMPROPER DELIMITER: EOL EXPECTED"},
      {"EDIT \"P\";A$,B$", "IMPROPER DELIMITER: EOL EXPECTED"},
      {"INPUT A TO B", "IMPROPER DELIMITER: ',' or EOL EXPECTED"},
      {"INPUT A;B", "IMPROPER DELIMITER: ',' or EOL EXPECTED"},
      {"ENTER A TO B", "IMPROPER DELIMITER: ',' or EOL EXPECTED"},
      {"MAT INPUT A TO B", "IMPROPER DELIMITER: ',' or EOL EXPECTED"},
      {"READ A;B", "IMPROPER DELIMITER: ',' or EOL EXPECTED"},
      {"POPUP BOX 5", "IMPROPER DELIMITER: ',' EXPECTED"},
      {"POPUP BOX 5,6", "IMPROPER DELIMITER: ',' EXPECTED"},
      {"POPUP BOX 5,6,\"X\",7", "IMPROPER VARIABLE"},
      {"POPUP BOX \"X\",B$", "IMPROPER EXPRESSION"},
  };
  std::string lines = kStdout, expected;
  for (const auto &c : cases) {
    lines += std::string("10 ") + c.line + "\n";
    expected += std::string(c.message) + "\n";
  }
  // The forms with their operands are stored and listed.
  const char *stored =
      "10 FIXED 2\n20 READ X,A$(1)\n30 CREATE \"A\",1\n40 PRINTER IS A$,WIDTH 80\n"
      "50 CATGETMSG 1,2;M$\n60 CATGETMSG 7;M$\n70 DLG GET \"A\",X;S\n80 DLG NEW \"A\",\"B\"\n"
      "90 DLG SET \"A\",5\n100 PACK USING 100;A$\n110 UNPACK USING 100;A$(2)[1,4]\n"
      "120 INPUT \"P\";A,B$\n130 LINPUT \"P\";A$\n140 EDIT A$\n150 POPUP BOX \"X\",B\n"
      "160 POPUP BOX 5,6,\"X\",B(2)\n170 MAT INPUT A,B\n";
  lines += std::string(stored) + "LIST\nQQUIT\n";
  expected += stored;
  RunResult r = inst.run({"-q"}, lines);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), expected);
}

// MAT PRINT # and MAT READ # take a variable as the file number and record:
// only the items after the ';' are whole arrays.
TEST_F(Robust, MatFileStatementsTakeAVariableFileNumber) {
  RunResult r = inst.run({"-q"}, kStdout +
                                     "10 CREATE \"MD\",2,64\n20 ASSIGN #1 TO \"MD\"\n30 DIM A(3),B(3)\n"
                                     "40 MAT A=CON\n50 F=1\n55 R=1\n60 MAT PRINT #F,R;A\n70 MAT READ #F,R;B\n"
                                     "80 MAT PRINT B;\n90 END\nRUN\nQQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), " 1  1  1  1 ");
}

// Line references stay right however lines are entered: out of order,
// replaced (a label moving to another line), deleted and inserted before
// the lines they name.
TEST_F(Robust, LineReferencesFollowTheEdits) {
  RunResult r = type(
      "90 END\n"
      "50 PRINT \"fifty\"\n"
      "10 GOTO 50\n"
      "60 GOSUB Here\n"
      "70 GOTO 90\n"
      "80 Here: PRINT \"here\"\n"
      "85 RETURN\n"
      "55 PRINT \"fifty-five\"\n"
      "80 PRINT \"no label\"\n"
      "75 Here: PRINT \"moved\"\n"
      "5 PRINT \"start\"\n"
      "55\n"
      "52 RESTORE 57\n"
      "53 READ A\n"
      "54 PRINT A\n"
      "57 DATA 57\n"
      "RUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "start\nfifty\n 57 \nmoved\nno label\n") << r.err;
}

// Typing thousands of lines that refer to each other takes time in
// proportion to the lines (it grew with their cube: 4000 took over 20 s),
// and GET of a long listing with references in many segments too; the
// stored program lists and runs the same.  (The time-outs only catch a hang:
// the sanitizer build on a busy machine is many times slower.)
TEST_F(Robust, ManyLinesWithReferencesEnterQuickly) {
  std::string lines;
  for (int n = 1; n < 4000; ++n) lines += std::to_string(n) + " GOTO " + std::to_string(n + 1) + "\n";
  lines += "4000 PRINT \"through\"\n4001 END\n";
  RunResult r = inst.run({"-q"}, kStdout + lines + "SAVE \"TYPED\"\nRUN\nQQUIT\n", 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "through\n");
  EXPECT_EQ(inst.read("progs/TYPED.DATA"), lines);
  // 20,000 lines: a main program and 39 SUBs of 500 lines each.
  std::string text;
  int n = 1;
  for (int seg = 0; seg < 40; ++seg) {
    if (seg) text += std::to_string(n++) + " SUB S" + std::to_string(seg) + "\n";
    int body = 498;
    for (int k = 0; k < body; ++k, ++n)
      text += std::to_string(n) + (k + 1 < body ? " GOTO " + std::to_string(n + 1) : " PRINT \"S" + std::to_string(seg) + "\"") + "\n";
    if (!seg) text += std::to_string(n++) + " CALL S39\n";
    text += std::to_string(n++) + (seg ? " SUBEND\n" : " END\n");
  }
  inst.write("progs/LONG.DATA", text);
  r = inst.run({"-q"}, kStdout + "GET \"LONG\"\nSAVE \"BACK\"\n" + kStdout + "RUN\nQQUIT\n", 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "S0\nS39\n");
  EXPECT_EQ(inst.read("progs/BACK.DATA"), text);
}

// A program line that does not compile shows its own syntax message and
// is neither stored nor run as a display; a typed expression is still
// displayed, also when it starts with digits.
TEST_F(Robust, ProgramLinesAreNotRetriedAsDisplays) {
  RunResult r = inst.run({"-q"}, "PRINT ALL IS STDOUT\n"
                                 "20 -5\n"
                                 "30 A=(1\n"
                                 "40 B\n"
                                 "2+3\n"
                                 "7*6\n"
                                 "50 PRINT 1\n"
                                 "LIST\n"
                                 "QQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain_lines(r.out), "IMPROPER VARIABLE\n"
                                "IMPROPER DELIMITER: ')' EXPECTED\n"
                                "IMPROPER DELIMITER: '=' EXPECTED\n"
                                " 5 \n"
                                " 42 \n"
                                "50 PRINT 1\n");
}

// The id of a process that has ended (and been reaped).
pid_t dead_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status;
  waitpid(child, &status, 0);
  return child;
}

// Replacing a program file: the new file keeps the old one's permissions.
// Users' files whose names only look like temporary ones stay, whatever is
// stored; the temporary files that killed writers (STORE, SAVE, COPY) left
// beside the name go once the next write of the name succeeds, and one that
// a running writer holds stays.
TEST_F(Robust, StoringKeepsUsersFilesAndClearsOnlyTemporariesOfDeadWriters) {
  RunResult r = type("10 PRINT 1\n20 END\nSTORE \"P\"\nSAVE \"L\"\n"
                     "COMMAND \"!cd progs && cp P.PROG P.PROG.backup; cp L.DATA L.DATA.backup; echo mine > Q.PROG.oldone\"\n"
                     "RE-STORE \"P\"\nRE-SAVE \"L\"\nSTORE \"Q\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *kept : {"P.PROG", "P.PROG.backup", "L.DATA", "L.DATA.backup", "Q.PROG"})
    EXPECT_EQ(access(inst.path(std::string("progs/") + kept).c_str(), F_OK), 0) << kept;
  EXPECT_EQ(inst.read("progs/Q.PROG.oldone"), "mine\n");

  const std::string prog = inst.path("progs/P.PROG"), save = inst.path("progs/L.DATA");
  ASSERT_EQ(chmod(prog.c_str(), 0640), 0);
  ASSERT_EQ(chmod(save.c_str(), 0604), 0);
  const std::string dead = std::to_string(dead_pid()), live = std::to_string(getpid());
  const std::vector<std::string> gone = {".P.PROG.~zw" + dead + "-Ab3xZ9", ".L.DATA.~zw" + dead + "-q1w2e3",
                                         ".C.DATA.~zw" + dead + "-zzzzzz"};
  const std::vector<std::string> kept = {"P.PROG.Ab3xZ9", "L.DATA.zzzzzz", ".P.PROG.~zw" + live + "-abcdef",
                                         ".P.PROG.~zw" + dead + "-held01", ".P.PROG.~zw" + dead + "-toolong"};
  for (const std::string &name : gone) inst.write("progs/" + name, "partial");
  for (const std::string &name : kept) inst.write("progs/" + name, "partial");
  // A writer still at work holds its temporary file locked.
  int held = open(inst.path("progs/.P.PROG.~zw" + dead + "-held01").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &fl), 0);
  r = type("LOAD \"P\"\n15 PRINT 2\nRE-STORE \"P\"\nRE-SAVE \"L\"\nCOPY \"L\" TO \"C\"\n");
  close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(prog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat(save.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(inst.read("progs/L.DATA"), "10 PRINT 1\n15 PRINT 2\n20 END\n");
  EXPECT_EQ(inst.read("progs/C.DATA"), inst.read("progs/L.DATA"));
  for (const std::string &name : gone) EXPECT_NE(access(inst.path("progs/" + name).c_str(), F_OK), 0) << name;
  for (const std::string &name : kept) EXPECT_EQ(inst.read("progs/" + name), "partial") << name;
}

// Named pipes where files are expected: every reader gives its error for a
// file it cannot use at once (none waits in the open for a writer that never
// comes), and the program in memory stays.
TEST_F(Robust, NamedPipesAreRefusedAtOnce) {
  for (const char *name : {"progs/F.PROG", "progs/F.DATA", "progs/F.FORM", "f.dlg", "pipe.dlg"})
    ASSERT_EQ(mkfifo(inst.path(name).c_str(), 0600), 0) << name;
  inst.write("inc.dlg", "dialog a {\n include \"pipe.dlg\"\n}\n");
  RunResult r = type("10 PRINT 1\n"
                     "LOAD \"F\"\nGET \"F\"\nMERGE \"F\"\nLOAD SUB \"F\"\nCOPY \"F\" TO \"G\"\nRENAME \"F\" TO \"H\"\n"
                     "ASSIGN #1 TO \"F\"\nGET FORM \"F\"\n"
                     "DLG LOAD \"f.dlg\";S\nPRINT S\nDLG LOAD \"inc.dlg\";S\nPRINT S\nLIST\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ERROR 56\nERROR 56\nERROR 56\nERROR 56\nERROR 62\nERROR 62\nERROR 90\nERROR 56\n"
                   " 651 \n 651 \n10 PRINT 1\n") << r.err;
}

// The same for the configuration read at start-up: a zand.rc that is a
// named pipe is refused at once with its name, and a settings file that is
// one is passed over (the start then misses its base folder).
TEST_F(Robust, NamedPipesAsConfigurationDoNotHang) {
  ASSERT_EQ(unlink(inst.path("home/zand.rc").c_str()), 0);
  ASSERT_EQ(mkfifo(inst.path("home/zand.rc").c_str(), 0600), 0);
  RunResult r = inst.run({"-q"}, kStdout + "PRINT 6*7\nQQUIT\n", 20000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(inst.path("home/zand.rc") + ": Invalid argument"), std::string::npos) << r.err;
  ASSERT_EQ(unlink(inst.path("home/zand.rc").c_str()), 0);
  ASSERT_EQ(unlink(inst.path("settings.ini").c_str()), 0);
  ASSERT_EQ(mkfifo(inst.path("settings.ini").c_str(), 0600), 0);
  r = inst.run({"-q"}, "QQUIT\n", 20000);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(r.err.empty());
}

// A well-formed tagged program file without a single segment: LOAD
// refuses it and the program in memory stays.
TEST_F(Robust, LoadingAProgramFileWithoutSegmentsKeepsTheProgram) {
  const std::string empty = std::string("ZD.PROG\0\r\n", 10) +
                            std::string("\x01\x00\x00\x00\x00\x08\x10\xE1\x00\x00\x00\x00\x00\x00", 14) +
                            std::string("\x02\x00\x00\x00\x00\x00", 6);
  inst.write("progs/E.PROG", empty);
  RunResult r = type("10 PRINT 1\nLOAD \"E\"\nLIST\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Inconsistent program file\nERROR 999\n10 PRINT 1\n") << r.err;
}

// ---- terminating signals ------------------------------------------------------

// The state zandcore is in when the signal comes; READY is printed just
// before it is entered.
struct SignalCase {
  const char *name;
  const char *lines;
  bool blocks;  // zandcore sleeps in a wait there: the signal is sent then
};

const SignalCase kSignalCases[] = {
    {"reading a silent input pipe", "PRINT \"READY\"\n", true},
    {"lines read ahead of a long statement",
     "PRINT \"READY\"\nPRINTER IS 9\n"
     "PRINT SPA(2147483647);SPA(2147483647);SPA(2147483647);SPA(2147483647);SPA(2147483647);"
     "SPA(2147483647);SPA(2147483647);SPA(2147483647);SPA(2147483647);SPA(2147483647)\n"
     "PRINTER IS STDOUT\nPRINT \"AFTER\"\n",
     false},
    {"writing to a printer command that does not read",
     "5 PRINT \"READY\"\n10 PRINTER IS \"|sleep 25\"\n20 FOR I = 1 TO 100000\n"
     "30 PRINT \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n40 NEXT I\nRUN\n",
     true},
    {"waiting for a printer command at the program end",
     "5 PRINT \"READY\"\n10 PRINTER IS \"|sleep 25\"\n20 PRINT 5\n30 END\nRUN\n", true},
    {"reading a command's output", "5 PRINT \"READY\"\n10 COMMAND \"!sleep 25\"\nRUN\n", true},
    {"going from error to error", "5 PRINT \"READY\"\n10 ON ERROR GOTO 20\n20 A = 1 / 0\nRUN\n", false},
    {"sleeping", "5 PRINT \"READY\"\n10 SLEEP 25000\nRUN\n", true},
};

// The main thread of the process sleeps in the kernel.
bool sleeping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = stat.rfind(')');
  return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'S';
}

// The first SIGTERM, or SIGINT without a terminal, ends the process at once
// with the termination message and status 1, whatever it is doing.
TEST_F(Robust, TerminatingSignalsEndTheRunPromptly) {
  for (int sig : {SIGTERM, SIGINT}) {
    for (const SignalCase &c : kSignalCases) {
      SCOPED_TRACE(std::string(c.name) + (sig == SIGTERM ? ", SIGTERM" : ", SIGINT"));
      ZandSession z(inst, {"-q"});
      ASSERT_TRUE(z.ok());
      z.type(kStdout + c.lines);
      ASSERT_TRUE(z.wait_out("READY")) << z.out << z.err;
      if (c.blocks) {
        for (int i = 0; i < 500 && !sleeping(z.pid()); ++i) usleep(2000);
      }
      z.signal(sig);
      const std::string message = sig == SIGTERM ? "\nzandcore: Terminated\n" : "\nzandcore: received break signal\n";
      EXPECT_TRUE(z.wait_err(message)) << z.err;
      // Promptly: well below the 25 s the commands would hold it up (the
      // exit itself may take long under the sanitizers' leak check).
      EXPECT_LT(z.since_signal_ms, 1000);
      EXPECT_EQ(z.wait_exit(30000), 1) << z.err;
      EXPECT_EQ(z.err.find(message), z.err.rfind(message)) << z.err;
      EXPECT_EQ(z.out.find("AFTER"), std::string::npos) << z.out;
    }
  }
}

}  // namespace

// End to end: typed lines piped into zandcore in a temporary installation
// (zand.rc with a VOLUME), program files checked byte for byte, stored
// programs run from the command line.  The sessions whose output alone is
// checked are the cases of the folder commands (tests/support/programs.h).
#include <gtest/gtest.h>
#include <md5.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/dataitems.h"
#include "tests/support/filebytes.h"
#include "tests/support/zandrun.h"

namespace {

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }
std::string str_of(const Bytes &b) { return std::string(b.begin(), b.end()); }

class CmdLoop : public testing::Test {
 protected:
  CmdLoop() { inst.program_volume(); }
  // Types the lines at the prompt (listings and PRINT to standard output)
  // and leaves with QQUIT (ZandInstall::type).  Every program end returns
  // the printers to the screen: a test types kStdout again after one to go
  // on capturing.
  RunResult type(const std::string &lines, const std::vector<std::string> &args = {"-q"}) {
    return inst.type(lines, args);
  }
  std::string file(const std::string &name) { return inst.read("progs/" + name); }
  ZandInstall inst;
};

TEST_F(CmdLoop, StepHopAndEventsAtThePrompt) {
  RunResult r = type(
      "10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n40 END\n"
      ":BREAK\n"  // STEP without a position: the program is prepared, line 10 shown
      ":BREAK\n"  // line 10 runs, line 20 is shown
      "HOP\n"     // line 20 is shown and runs; the run stops before line 30
      "CONT\n"    // on to the end
      "HOP\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10 PRINT 1\n 1 \n20 PRINT 2\n20 PRINT 2\n 2 \n30 PRINT 3\n 3 \nERROR 5\n");
  // An event arriving at the prompt takes its branch; the RETURN brings the
  // prompt back.
  r = type("10 ON KEY #1 GOSUB 100\n20 FORCE ERROR 3\n100 PRINT \"K\"\n110 RETURN\nRUN\n:KEY#1\nPRINT \"after\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ERROR 3 IN LINE 20\nK\nafter\n");
}

TEST_F(CmdLoop, DumpHeadings) {
  RunResult r = type("10 A=1\nDUMP SEGMENTS\nDUMP VARIABLES\nDUMP STACK\nDUMP INTR\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t p = 0;
  for (size_t q; (q = r.out.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(r.out.substr(p, q - p));
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[0], "Type/Name            Address  Line  Exec CodeAdr  Code  SymAdr   Sym   Fl");
  EXPECT_EQ(lines[1], "-------------------- -------- ----- ---- -------- ----- -------- ----- --");
  EXPECT_EQ(lines[2].substr(0, 21), "MAIN                 ");
  EXPECT_EQ(lines[2].substr(29), "    10    0 " + lines[2].substr(41, 8) + "    14 " + lines[2].substr(56, 8) +
                                     "    18  0");
  EXPECT_EQ(lines[3], "** Total =      32                                   14             18");
  EXPECT_EQ(lines[4].substr(0, 23), "Current Segment = MAIN ");
  EXPECT_EQ(lines[5].substr(0, 5), "Size=");
  EXPECT_EQ(lines[6], "Name             Type     Adr  Dimension");
  EXPECT_EQ(lines[7], "---------------- -------- ---- ---------");
  EXPECT_EQ(lines[8], "Current Segment = MAIN");
  EXPECT_EQ(lines[9], "A                REAL     0000 ");
  EXPECT_EQ(lines[10], "Lvl Segment              Type     SLine Eline");
  EXPECT_EQ(lines[11], "--- -------------------- -------- ----- -----");
  EXPECT_EQ(lines[12], "HALT         NOT ACTIVE");
  EXPECT_EQ(lines[13], "ERROR        NOT ACTIVE");
  EXPECT_EQ(lines[14], "SIGNAL       NOT ACTIVE");
  EXPECT_EQ(lines[15], "KEY #1       NOT ACTIVE");
  EXPECT_EQ(lines.back(), "KEYBD #32    NOT ACTIVE");
}

TEST_F(CmdLoop, DumpSegmentsWithAnOperandNamesTheFiles) {
  RunResult r = type("10 A=1\n20 SUB Part\n30 SUBEND\nSTORE \"DS\"\nLOAD \"DS\"\nDUMP SEGMENTS 2-1\nDUMP SEGMENTS 0\n"
                     "5 DUMP SEGMENTS 1\n6 DUMP SEGMENTS\nLIST 5,6\nDUMP SEGMENTS \"1\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t p = 0;
  for (size_t q; (q = r.out.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(r.out.substr(p, q - p));
  ASSERT_EQ(lines.size(), 15u) << r.out;
  // A non-zero operand: each segment's file (without ".PROG") and its number in it.
  EXPECT_EQ(lines[0].substr(0, 9), "Type/Name");
  EXPECT_EQ(lines[2].substr(0, 21), "MAIN                 ");
  std::string file = " ";
  file += inst.path("progs/DS");
  EXPECT_EQ(lines[2].substr(73), file + " (#0)");
  EXPECT_EQ(lines[3].substr(0, 21), "SUB Part             ");
  EXPECT_EQ(lines[3].substr(73), file + " (#1)");
  EXPECT_EQ(lines[4].substr(0, 10), "** Total =");
  // Zero: the table alone.
  EXPECT_EQ(lines[8].size(), 73u);
  EXPECT_EQ(lines[9].size(), 73u);
  EXPECT_EQ(lines[11].substr(0, 17), "Current Segment =");
  EXPECT_EQ(lines[12], "5 DUMP SEGMENTS 1");
  EXPECT_EQ(lines[13], "6 DUMP SEGMENTS");
  EXPECT_EQ(lines[14], "ERROR 11");  // the operand is numeric
}

// "10 A=1.5" and "20 END" as stored words: the implied LET of A (a REAL
// variable, symbol 0) with the constant 1.5 (symbol 3), and END.
const Bytes kCode = be({0x000A, 0x0407, 0x06B4, 0x0896, 0x8000, 0x8003, 0x08C0, 0x0014, 0x0403, 0x0357});
// A, then 1.5 in its file form: two significant digits, exponent 0, BCD 1 5.
const Bytes kSymbols = be({0x0000, 0x5003, 0x4100, 0x0000, 0x0046, 0x0000, 0x1500, 0x0000, 0x0000});
const char kProgram[] = "10 A=1.5\n20 END\n";

TEST_F(CmdLoop, StoreClassicAndTaggedExactBytes) {
  RunResult r = type(std::string(kProgram) + "STORE \"C\"\nSTORE \"T\";\"fmt=2\"\nSTORE \"L\";\"fmt=tag, border=le\"\n"
                     "STORE \"Y\";\"fmt=9\"\nSTORE \"C\"\nRE-STORE \"C\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ERROR 54\n");  // STORE over an existing file
  // Classic: S = T = 10 + 9 + 3 words, C = 10, N = 9.
  Bytes classic = cat({be({22, 22, 10, 9}), kCode, kSymbols});
  EXPECT_EQ(bytes_of(file("C.PROG")), classic);
  EXPECT_EQ(bytes_of(file("Y.PROG")), classic);  // a bad fmt value is ignored
  // Tagged: magic, header, revision, end of header; the segment of
  // 16 + 6 + 6 + 2 * 19 = 66 bytes.
  const Bytes magic = {'Z', 'D', '.', 'P', 'R', 'O', 'G', 0x00, 0x0D, 0x0A};
  const Bytes rev = {'A', '.', '0', '6', '.', '0', '0', 0};
  Bytes tagged = cat({magic, tag(1, 0, be({4321, 0, 0, 66})), tag(4, 0, rev), tag(2, 0, {}), tag(5, 0, be({0, 66})),
                      tag(8, 0, kCode), tag(9, 0, kSymbols), tag(6, 0, {})});
  EXPECT_EQ(bytes_of(file("T.PROG")), tagged);
  // Little-endian words.
  auto swap = [](Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
  };
  Bytes little = cat({magic, tag(1, 0, be({1234, 0, 0, 66})), tag(4, 0, rev), tag(2, 0, {}), tag(5, 0, be({0, 66})),
                      tag(8, 0, swap(kCode)), tag(9, 0, swap(kSymbols)), tag(6, 0, {})});
  EXPECT_EQ(bytes_of(file("L.PROG")), little);

  // Each loads back and lists the same program.
  r = type("LOAD \"C\"\nLIST\nLOAD \"T\"\nLIST\nLOAD \"L,PRG\"\nLIST\n");
  EXPECT_EQ(r.out, std::string(kProgram) + kProgram + kProgram);
}

TEST_F(CmdLoop, SecuredProgram) {
  RunResult r = type(std::string(kProgram) + "STORE \"S\",\"pw\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The digest tag, then every code and symbol payload scrambled with the
  // digest and the writer's scramble pair.
  uint8_t digest[16];
  MD5_CTX md;
  MD5Init(&md);
  MD5Update(&md, reinterpret_cast<const uint8_t *>("pw"), 2);
  MD5Final(digest, &md);
  auto scrambled = [&](Bytes b) {
    for (size_t i = 0; i < b.size(); ++i) b[i] ^= uint8_t(digest[i % 16] ^ (i % 2 ? 0xC3 : 0x5A));
    return b;
  };
  Bytes digest_tag = {0x5A, 0xC3};
  digest_tag.insert(digest_tag.end(), digest, digest + 16);
  const Bytes magic = {'Z', 'D', '.', 'P', 'R', 'O', 'G', 0x00, 0x0D, 0x0A};
  const Bytes rev = {'A', '.', '0', '6', '.', '0', '0', 0};
  Bytes secured = cat({magic, tag(1, 0, be({4321, 0, 0, 66})), tag(4, 0, rev), tag(3, 0, digest_tag), tag(2, 0, {}),
                       tag(5, 0, be({0, 66})), tag(8, 0, scrambled(kCode)), tag(9, 0, scrambled(kSymbols)),
                       tag(6, 0, {})});
  EXPECT_EQ(bytes_of(file("S.PROG")), secured);

  r = type(
      "LOAD \"S\"\nLIST\nSTORE \"X\"\n"       // protected, and not to be stored again
      "LOAD \"S\",\"wrong\"\nLIST\n"          // refused: the program stays
      "LOAD \"S\",\"pw\"\nLIST\nSTORE \"X\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "10* PROTECTED\n20* PROTECTED\n"
            "You are not authorized to store this program\nERROR 66\n"
            "Wrong password\nERROR 62\n"
            "10* PROTECTED\n20* PROTECTED\n" +
                std::string(kProgram));
  EXPECT_EQ(bytes_of(file("X.PROG")), cat({be({22, 22, 10, 9}), kCode, kSymbols}));
}

TEST_F(CmdLoop, DamagedFilesLeaveTheProgram) {
  inst.write("progs/G.PROG", "this is not a program file");
  RunResult r = type(std::string(kProgram) + "STORE \"T\";\"fmt=2\"\nLOAD \"G\"\nLIST\nLOAD \"NONE\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Inconsistent program size\nERROR 999\n" + std::string(kProgram) + "ERROR 56\n");

  // Unknown tags: skipped with flag bit 0, refused without.
  std::string t = file("T.PROG");
  std::string skip = t.substr(0, 38) + str_of(tag(0x40, 1, {1, 2})) + t.substr(38);
  std::string refuse = t.substr(0, 38) + str_of(tag(0x40, 0, {1, 2})) + t.substr(38);
  inst.write("progs/K.PROG", skip);
  inst.write("progs/R.PROG", refuse);
  // A file one word short of its program size.
  inst.write("progs/H.PROG", t.substr(0, t.size() - 2));
  // Line 10 naming symbol 9, past the end of its 9-word table.
  std::string past = t;
  size_t at = past.find(std::string("\x80\x03", 2));
  ASSERT_NE(at, std::string::npos);
  past[at + 1] = 0x09;
  inst.write("progs/S.PROG", past);
  r = type("30 PRINT 3\nLOAD \"K\"\nLIST\nLOAD \"R\"\nLIST\nLOAD \"H\"\nLIST\nLOAD \"S\"\nLIST\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kProgram) + "Incompatible file revision\nERROR 999\n" + kProgram +
                       "Inconsistent program size\nERROR 999\n" + kProgram +
                       "Inconsistent program file\nERROR 999\n" + kProgram);
}

// Symbols of the wrong kind in a program file: in a slot that holds a line
// reference the file is refused when loaded; as an operand of the wrong type
// it loads (the lister shows any symbol) and RUN stops with error 999, the
// process and the program in memory intact.
TEST_F(CmdLoop, SymbolsOfTheWrongKind) {
  RunResult r = type("10 GOTO 30\n20 B$=\"X\"\n30 A=B\n40 PRINT A\nSTORE \"W\";\"fmt=2\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string w = file("W.PROG");
  // The entries "line 30" (info 0x1003) and "B" (a REAL, info 0x5003).
  const std::string line30("\x10\x03\x00\x1E", 4), real_b("\x50\x03\x42\x00", 4);
  size_t at_line = w.find(line30), at_b = w.find(real_b);
  ASSERT_NE(at_line, std::string::npos);
  ASSERT_NE(at_b, std::string::npos);
  std::string goto_var = w, string_b = w;
  goto_var[at_line] = 0x50;  // GOTO names a variable
  string_b[at_b] = 0x40;     // A=B with B a string
  inst.write("progs/V.PROG", goto_var);
  inst.write("progs/S.PROG", string_b);
  r = type("1 PRINT 1\nLOAD \"V\"\nLIST\nLOAD \"S\"\nRUN\nLIST 30\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Inconsistent program file\nERROR 999\n1 PRINT 1\nERROR 999 IN LINE 30\n30 A=B$\n40 PRINT A\n");

  // A literal where FOR reads its start value: the lister takes it for an
  // item's operand, the statement for a symbol id far past the table.
  r = type("10 FOR I=1 TO 5\n20 NEXT I\nSTORE \"F\";\"fmt=2\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string f = file("F.PROG");
  size_t at_for = f.find(std::string("\x03\x97", 2));
  ASSERT_NE(at_for, std::string::npos);
  f[at_for + 6] = '\xFF';  // the id of the constant 1 becomes a 5-byte literal's head
  f[at_for + 7] = 0x05;
  inst.write("progs/L.PROG", f);
  r = type("LOAD \"L\"\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ERROR 999 IN LINE 10\n");
}

TEST_F(CmdLoop, FailedWritesAreReportedAndKeepTheOldFile) {
  RunResult r = type(std::string(kProgram) + "STORE \"OLD\"\nSAVE \"OLDS\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string old_prog = file("OLD.PROG"), old_save = file("OLDS.DATA");
  // No file may grow beyond 0 blocks: every write fails.
  std::string lines = kStdout + kProgram +
                      "10 A=2.5\n"
                      "STORE \"NEW\"\nRE-STORE \"OLD\"\nSAVE \"NEWS\"\nRE-SAVE \"OLDS\"\n"
                      "PRINT \"done\"\nQUIT\n";
  inst.write("limited.sh", "ulimit -f 0\ntrap '' XFSZ\nexec '" + zandcore_path() + "' -q\n");
  r = inst.run({inst.path("limited.sh")}, lines, 20000, "/bin/sh");
  std::string out;
  for (char c : r.out)
    if (c != '\r') out += c;
  // QUIT still asks (nothing was stored): without a screen it quits.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(out, "ERROR 64\nERROR 64\nERROR 64\nERROR 64\ndone\n");
  EXPECT_EQ(file("OLD.PROG"), old_prog);
  EXPECT_EQ(file("OLDS.DATA"), old_save);
  EXPECT_FALSE(std::ifstream(inst.path("progs/NEW.PROG")).good());
  EXPECT_FALSE(std::ifstream(inst.path("progs/NEWS.DATA")).good());
}

TEST_F(CmdLoop, PasswordAlwaysGetsTheTaggedFormat) {
  RunResult r = type(std::string(kProgram) + "STORE \"P\",\"pw\";\"fmt=0\"\nLOAD \"P\"\nLIST\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10* PROTECTED\n20* PROTECTED\n");
  EXPECT_EQ(file("P.PROG").substr(0, 7), "ZD.PROG");
}

TEST_F(CmdLoop, SaveWritesTheListing) {
  RunResult r = type(
      "10 PRINT 1\n20 REM text\n30 END\n"
      "SAVE \"A\"\nSAVE \"B\",20\nSAVE \"C\",15,25\nSAVE \"D\",40\nSAVE \"A\"\n"
      "40 PRINT 4\nRE-SAVE \"A\"\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ERROR 46\nERROR 54\n");
  EXPECT_EQ(file("A.DATA"), "10 PRINT 1\n20 REM text\n30 END\n40 PRINT 4\n");
  EXPECT_EQ(file("B.DATA"), "20 REM text\n30 END\n");
  EXPECT_EQ(file("C.DATA"), "20 REM text\n");
  EXPECT_FALSE(std::ifstream(inst.path("progs/D.DATA")).good());
}

TEST_F(CmdLoop, StoredProgramRunsFromTheCommandLine) {
  RunResult r = type(
      "10 PRINT \"HI\"\n20 END\nSTORE \"OK\"\nSCRATCH\n"
      "10 A=1\n20 FORCE ERROR 77\nSTORE \"BAD\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  r = inst.run({"-q", inst.path("progs/OK")});
  EXPECT_EQ(r.status, 0) << r.err;
  r = inst.run({"-q", inst.path("progs/BAD.PROG")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR 77 IN LINE 20"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zandcore: Fatal execution error"), std::string::npos) << r.err;
  r = inst.run({"-q", inst.path("progs/NONE")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zandcore: Unable to load initial program"), std::string::npos) << r.err;
}

// The sample that tools/setup.sh runs: its listing read with GET and stored,
// then the stored program run from the command line.
TEST_F(CmdLoop, TheSampleProgram) {
  inst.write("progs/PRICES.DATA", TempDir::read(std::string(ZAND_SOURCE_DIR) + "/samples/prices.bas"));
  RunResult r = type("GET \"PRICES\"\n" + kStdout + "STORE \"PRICES\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = inst.run({"-q", "PRICES"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Fruit price list\r\n"
            "------------------------\r\n"
            "Apples          5 \r\n"
            "Pears           4.7 \r\n"
            "Plums           7.5 \r\n"
            "Lemons          .3 \r\n"
            "------------------------\r\n"
            "Total           17.5 \r\n");
}

TEST_F(CmdLoop, InputEndingWithoutQuit) {
  RunResult r = inst.run({"-q"}, "10 PRINT 1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unexpected EOF during input redirection"), std::string::npos) << r.err;
  // QUIT after a change asks; without a screen the first button (QUIT) is taken.
  r = inst.run({"-q"}, "10 PRINT 1\nQUIT\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---- GET, LINK, MERGE ----------------------------------------------------------------------------

const char kRoundTrip[] =
    "10 REM round trip\n"
    "20 DIM A$[10]\n"
    "30 Start: FOR I=1 TO 2\n"
    "40   PRINT I;\"x y\"\n"
    "50 NEXT I\n"
    "60 IF A$=\"\" THEN GOSUB 100\n"
    "70 CALL Pro(2) ! call it\n"
    "80 END\n"
    "100 PRINT \"sub\"\n"
    "110 RETURN\n"
    "200 SUB Pro(N)\n"
    "210   PRINT N*2\n"
    "220 SUBEND\n";

TEST_F(CmdLoop, SaveThenGetListsTheSameProgram) {
  RunResult r = type(std::string(kRoundTrip) + "SAVE \"RT\"\nSCRATCH\n" + kStdout + "10 PRINT \"old\"\n" +
                     "GET \"RT\"\n" + kStdout + "LIST\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file("RT.DATA"), kRoundTrip);
  EXPECT_EQ(r.out, std::string(kRoundTrip) + " 1 x y\n 2 x y\nsub\n 4 \n");
}

TEST_F(CmdLoop, GetKeepsLinesThatDoNotCompileAsRemarks) {
  inst.write("progs/M.DATA", "10 PRINT 1\n\n20 PRIMT 2\nno number\n30 PRINT 3\r\n40 END");
  RunResult r = type("GET \"M\"\n" + kStdout + "LIST\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "20 PRIMT 2\nIMPROPER EXPRESSION\n10 PRINT 1\n20 ! PRIMT 2\n30 PRINT 3\n40 END\n 1 \n 3 \n");
  // A remark too long for a comment is cut; a remark whose column is too
  // far right goes to the first column after the number.
  const std::string xs(300, 'x');
  inst.write("progs/W.DATA", "10" + std::string(300, ' ') + "PRIMT 1\n20 PRIMT " + xs + "\n");
  r = type("GET \"W\"\n" + kStdout + "LIST\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10" + std::string(300, ' ') + "PRIMT 1\nIMPROPER EXPRESSION\n** WARNING: LINE IGNORED\n" +
                       "20 PRIMT " + xs + "\nIMPROPER EXPRESSION\n** WARNING: LINE IGNORED\n" +
                       "10 ! PRIMT 1\n20 ! PRIMT " + xs.substr(0, 244) + "\n");
}

TEST_F(CmdLoop, GetFromADataFile) {
  // Lines as string items: a whole string, a number that is passed with an
  // error, a line in two pieces, and the end-of-file word before a line
  // that is not read.
  const std::string line2 = "20 PRINT \"ABCDEFGHIJKLMNOPQRS\"";
  inst.write("progs/D.DATA",
             data_file(24, 4,
                       {whole("10 PRINT 1") + word(10) + word(7) + word(30),
                        word(28) + word(unsigned(line2.size())) + line2.substr(0, 20),
                        word(44) + word(10) + line2.substr(20) + whole("30 END"),
                        word(62) + whole("40 PRINT 4")}));
  RunResult r = type("GET \"D\"\n" + kStdout + "LIST\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ERROR 65\n10 PRINT 1\n" + line2 + "\n30 END\n");
}

}  // namespace

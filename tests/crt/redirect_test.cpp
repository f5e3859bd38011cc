// Redirected keyboard input, playback files and map-file errors, through the
// terminal layer's own test program.
#include <gtest/gtest.h>

#include <string>

#include "toolrun.h"

namespace {

std::string codes(const std::vector<int> &v) {
  std::string s = "READY\n";
  for (int c : v) s += "KEY " + std::to_string(c) + "\n";
  return s;
}

TEST(Redirect, DirectivesGiveTheirKeys) {
  ToolHome home;
  ToolRun r = home.run("keys",
                       "ab\n"
                       ":! a comment line\n"
                       ":KEY#3\n"
                       ":key#24\n"
                       ":#0x41\n"
                       ":#65\n"
                       ":#0101\n"
                       ":#99999\n"
                       ":#'B\n"
                       "::X\n"
                       ":KEY_SRESET\n"
                       ":KEY_SR\n"
                       ":KEY_F(12)\n"
                       ":KEY_UP\n"
                       ":BREAK\n"
                       ":break\n"
                       ":PAUSE 0\n"
                       ":pause\n"
                       ":nothing\n"
                       ":#x\n");
  EXPECT_EQ(r.out, codes({'a', 'b', 13, 267, 288, 65, 65, 65, 99999 & 0x7FFF, 'B', ':', 'X', 13, 344, 337, 276, 259,
                          257, 257, ':', 'n', 'o', 't', 'h', 'i', 'n', 'g', 13, ':', '#', 'x', 13}));
  EXPECT_EQ(r.err, "\nzd_crttool: unexpected EOF during input redirection\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Redirect, IllegalKeyNumberEndsTheProcess) {
  ToolHome home;
  ToolRun r = home.run("keys", ":KEY#25\n");
  EXPECT_NE(r.err.find("\nzd_crttool: ttgetch(): Illegal key number\n"), std::string::npos) << r.err;
  // Standard input is not interactive: the process aborts without asking.
  EXPECT_EQ(r.err.find("Dump core"), std::string::npos);
  EXPECT_EQ(r.status, 128 + 6);  // the shell reports the SIGABRT
}

TEST(Redirect, LongLinesContinueAsTheNextRead) {
  ToolHome home;
  // A line longer than the 1024-byte buffer whose continuation begins with
  // ":KEY_UP": it is text, not a directive.
  std::string line = std::string(1024, 'x') + ":KEY_UP";
  ToolRun r = home.run("keys", line + "\n");
  std::vector<int> want(1024, 'x');
  for (char c : std::string(":KEY_UP")) want.push_back(c);
  want.push_back(13);
  EXPECT_EQ(r.out, codes(want));
  EXPECT_EQ(r.status, 1);
}

TEST(Redirect, PlaybackReproducesTheCodes) {
  ToolHome home;
  std::string rec;
  for (int c : {0, 3, 65, 300, 529, 0x7FFF}) {
    rec += char(c & 0xFF);
    rec += char((c >> 8) & 0xFF);
  }
  home.dir.write("keys.rec", rec);
  ToolRun r = home.run("-play keys.rec keys", "");
  EXPECT_EQ(r.out, codes({0, 3, 65, 300, 529, 0x7FFF}));
  EXPECT_EQ(r.err, "\nzd_crttool: ttgetch() : playback EOF condition\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Redirect, LineInputEditsAndEnds) {
  ToolHome home;
  ToolRun r = home.run("edit",
                       ":#'a\n:#'c\n:KEY_LEFT\n:KEY_IC\n:#'b\n:#13\n"       // insert mode: abc
                       ":#'x\n:#'y\n:#'z\n:#8\n:#13\n"                       // backspace: xy
                       "hello\n"
                       ":#'1\n:#'2\n:#'3\n:KEY_LEFT\n:KEY_LEFT\n:KEY_DC\n:#13\n"  // delete: 13
                       ":#27\n:KEY_LEFT\n:#'>\n:#13\n"                       // ESC Left: column 0
                       ":#24\n"                                              // advance step
                       ":#7\n"                                               // stop key: EXECUTE
                       "quit\n");
  EXPECT_EQ(r.out,
            "READY\nLINE [abc]\nLINE [xy]\nLINE [hello]\nLINE [13]\nLINE [>]\nRESULT -2\nRESULT -3\n")
      << r.err;
  EXPECT_EQ(r.status, 0);
}

// Redirected input cannot see the line it typed: an over-long line is
// refused with the message and the next input line starts afresh (at a
// terminal the line stays to be edited, see the terminal tests).
TEST(Redirect, LineTooLongIsRefusedAndTheNextLineRead) {
  ToolHome home;
  std::string in = std::string(600, 'x') + "\n";
  for (int i = 0; i < 100; ++i) in += ":KEY_BACKSPACE\n";
  in += ":#13\nabc\nquit\n";
  ToolRun r = home.run("edit", in);
  EXPECT_EQ(r.out, "READY\nLINE TOO LONG\nLINE []\nLINE [abc]\n") << r.err;
  EXPECT_EQ(r.status, 0);
}

// In a UTF-8 locale the redirected characters are decoded and become the
// console characters typed ones become (i-acute: 161 in code page 850);
// what the code page lacks (the euro sign), what the internal set lacks
// (e-acute, 130, without a map file), and bytes that begin no character
// come as "?": nothing is dropped.  A character is not cut where a long
// line is read in pieces.
TEST(Redirect, Utf8CharactersBecomeConsoleCharacters) {
  ToolHome home;
  std::string line = "\xc3\xad\xc3\xa9\xe2\x82\xac\xff\xc3(" + std::string(1013, 'x') + "\xc3\xadz";
  ToolRun r = home.run("keys", line + "\n");
  std::vector<int> want{161, '?', '?', '?', '?', '('};
  want.insert(want.end(), 1013, 'x');
  for (int c : {161, int('z'), 13}) want.push_back(c);
  EXPECT_EQ(r.out, codes(want)) << r.err;
}

TEST(Redirect, InputMapTranslatesTypedCharacters) {
  ToolHome home;
  home.dir.write("terminfo/cp850.map", "TAVEK8 INPUT {\n 'a' = 'b';\n}\n");
  ToolRun r = home.run("edit", "abc\nquit\n");
  EXPECT_EQ(r.out, "READY\nLINE [bbc]\n") << r.err;
}

TEST(Redirect, MapFileErrorEndsTheStart) {
  ToolHome home;
  std::string map = home.dir.write("terminfo/cp850.map", "TAVEK8 OUTPUT {\n 1 = ;\n}\n");
  ToolRun r = home.run("keys", "q\n");
  EXPECT_EQ(r.err, "Error processing map file: " + map + "\n-> syntax error in line 2\n 1 = ;\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
}

TEST(Redirect, UnknownCodePageFailsTheConsole) {
  ToolHome home;
  home.dir.write("in.txt", "q\n");
  std::string cmd = "cd '" + home.dir.path() + "' && " + home.env() + "ZD_CODEPAGE=999 " + home.tool() +
                    " keys <in.txt >out.txt 2>err.txt";
  int st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 1);
  std::string err = TempDir::read(home.dir.file("err.txt"));
  EXPECT_NE(err.find("Failed to set console input code page: "), std::string::npos) << err;
  EXPECT_NE(err.find("zd_crttool: Unable to setup i/o system"), std::string::npos) << err;
}

}  // namespace

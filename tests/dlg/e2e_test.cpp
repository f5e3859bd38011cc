// End to end: DLG statements typed into the built zandcore, output through
// PRINTER IS STDOUT and compared exactly, where more than the output is
// checked: a load's message at the prompt, the files a view writes.  The
// programs whose output alone is checked are the cases of the folders
// statements, files, loop and views (tests/support/programs.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// ---- description files ------------------------------------------------------------------

// The message of a failed load, with its line, at the prompt.
TEST(DialogFiles, MessageAtThePrompt) {
  ZandInstall inst;
  inst.write("bad.dlg", "dialog a {\n}\n.x = 1\n");
  inst.write("quote.dlg", "dialog a {\n .title = \"x\n}\n");
  RunResult r = inst.type("DLG LOAD \"bad.dlg\"\nDLG LOAD \"quote.dlg\";S\nPRINT S\nDLG LOAD \"none.dlg\"\n");
  EXPECT_EQ(r.out, "LINE #3: Not inside object\nERROR 652\nLINE #2: Missing quote\n 652 \nERROR 651\n");
}

// A thousand lines through file, writefile and insertfile; a file that
// cannot be read or written is 651.
TEST(DialogViews, FileRoundTrips) {
  ZandInstall inst;
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line " + std::to_string(i) + "\n";
  inst.write("big.txt", big);
  RunResult r = inst.type(
      "10 DLG NEW \"d\",\"dialog\"\n20 DLG NEW \"d.l\",\"listbox\"\n30 DLG NEW \"d.e\",\"edittext\"\n"
      "40 DLG SET \"d.e.multiline\",1\n50 DLG SET \"d.l.file\",\"big.txt\"\n60 DLG GET \"d.l.vheight\",H\n"
      "70 DLG GET \"d.l.line[1000]\",L$\n80 DLG SET \"d.l.writefile\",\"copy.txt\"\n"
      "90 DLG SET \"d.e.content\",\"<>\"\n100 DLG SET \"d.e.cx\",1\n110 DLG SET \"d.e.insertfile\",\"big.txt\"\n"
      "120 DLG GET \"d.e.length\",N\n130 DLG GET \"d.e.cx\",X\n140 PRINT H;L$;N;X\n"
      "150 DLG SET \"d.l.file\",\"none.txt\";S\n160 DLG SET \"d.l.writefile\",\"big.txt/x\";S2\n170 PRINT S;S2\n"
      "180 DLG SET \"d.e.writefile\",\"e.txt\"\n190 DLG SET \"d.e.file\",\"e.txt\"\n200 DLG GET \"d.e.length\",M\n"
      "210 PRINT M\n220 END\nRUN\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, " 1000 line 999 8892  1 \n 651  651 \n 8892 \n");
  EXPECT_EQ(inst.read("copy.txt"), big);
  EXPECT_EQ(inst.read("e.txt"), "<" + big + ">");
}

}  // namespace

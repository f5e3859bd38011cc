// Forms on a real terminal: tmux at 80x24 runs zandcore in a shell; the
// program is pasted in one burst, replies are typed key by key (and one is
// pasted) into the form's fields, and what the program learns goes to a
// file printer, read back exactly.  The form file is written by the test
// from the file layout (formbuild.h).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "crt/tmux.h"
#include "tests/inout/formbuild.h"
#include "tests/support/zandrun.h"

namespace {

class FormScreen : public testing::Test {
 protected:
  void SetUp() override {
    inst.write("home/zand.rc", "PRINTER 7 FILE " + inst.path("print.out") + "\n");
    inst.write("CARD.FORM", formbuild::card());
    inst.write("run.sh", inst.shell_env() + " '" + inst.zandcore() + "' -q\necho \"EXIT=$?\"\n");
    tmux = std::make_unique<Tmux>(dir);
    ASSERT_TRUE(tmux->ok());
    tmux->command("cd '" + inst.root() + "' && sh run.sh");
    ASSERT_TRUE(tmux->wait_gone("run.sh")) << tmux->screen();
  }
  // Keys typed one at a time.
  void type_keys(const std::string &text) {
    for (char c : text) tmux->type(std::string(1, c));
  }
  // What the program printed so far (plain line ends), once it holds
  // `text` (the printer ends its lines with CR LF).
  std::string printed(const std::string &text) {
    std::string want;
    for (char c : text) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(Tmux::wait_file(inst.path("print.out"), want)) << tmux->screen() << inst.read("print.out");
    return plain_lines(inst.read("print.out"));
  }
  // The screen row that holds `text` (without trailing blanks), "" if none.
  std::string row_with(const std::string &text) {
    std::istringstream in(tmux->screen());
    std::string l;
    while (std::getline(in, l))
      if (l.find(text) != std::string::npos) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l;
      }
    return "";
  }
  // The row below the one that holds `text`.
  std::string row_after(const std::string &text) {
    std::istringstream in(tmux->screen());
    std::string l;
    bool next = false;
    while (std::getline(in, l)) {
      if (next) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l;
      }
      next = l.find(text) != std::string::npos;
    }
    return "";
  }
  int count(const std::string &text) {
    std::string s = tmux->screen();
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
  }
  ZandInstall inst{Installed{}};
  TempDir dir;
  std::unique_ptr<Tmux> tmux;
};

const char kProgram[] =
    "10 PRINTER IS 7\n"
    "20 ON ERROR GOSUB 900\n"
    "30 DISP \"Above\"\n"
    "40 GET FORM \"CARD\"\n"
    "50 PRINT \"T\";TFNUM\n"
    "60 DISP OF# 2;1234567\n"
    "70 INPUT \"\";A$\n"
    "80 PRINT \"A \";A$\n"
    "90 DISP IF# 1;\n"
    "100 PRINT \"T\";TFNUM\n"
    "110 INPUT \"\";B$\n"
    "120 PRINT \"B \";B$;TFNUM\n"
    "130 INPUT \"\";C$\n"
    "140 PRINT \"C \";C$;TFNUM\n"
    "150 INPUT \"\";D$\n"
    "160 PRINT \"D \";D$\n"
    "170 INPUT \"\";E$\n"
    "180 DISP OF# 3;\"x\"\n"
    "190 DISP OF# 2;42\n"
    "200 CURSOR IF# 0\n"
    "210 CLEAR FORM\n"
    "220 INPUT \"\";F$\n"
    "230 PRINT \"F \";F$\n"
    "235 DISP OF# 2;42\n"
    "240 EXIT FORM\n"
    "250 CURSOR IF# 1\n"
    "260 PRINT \"T\";TFNUM\n"
    "270 DISP\n"
    "280 DISP\n"
    "290 DISP\n"
    "300 GET FORM \"CARD\"\n"
    "310 DISP OF# 1;\"second\"\n"
    "320 DELETE FORM\n"
    "330 LINPUT \"Done\";G$\n"
    "340 PRINT \"G \";G$\n"
    "350 END\n"
    "900 PRINT \"E\";ERRN\n"
    "910 RETURN\n";

TEST_F(FormScreen, FieldsFilledFromTheKeyboardAndTheProgram) {
  tmux->paste(std::string(kProgram) + "RUN\n");
  // GET FORM below "Above"; a number too wide for Total (OF# 2) is starred
  // (120); INPUT waits in the first input field.
  ASSERT_TRUE(tmux->wait_for("Total: ******")) << tmux->screen();
  EXPECT_EQ(row_with("Name:"), "Name:            Age:");
  EXPECT_EQ(row_with("City:"), "City:          Total: ******");
  // The line-drawing cells show as a line (one glyph 20 times), not as the
  // letters stored.
  std::string drawn = row_after("Name:");
  ASSERT_EQ(drawn.size(), 20u) << tmux->screen();
  EXPECT_EQ(drawn, std::string(20, drawn[0]));
  EXPECT_NE(drawn[0], 'q');
  printed("E 120 \n");
  ASSERT_TRUE(tmux->wait_cursor_after("Name: ")) << tmux->screen();
  // Tab goes to the first field in change order (City), not the next in
  // input order (Age); what is typed there is the reply.
  tmux->keys("Tab");
  type_keys("Rome");
  tmux->keys("Enter");
  printed("A Rome\n");
  EXPECT_EQ(row_with("City:"), "City: Rome     Total: ******");
  // IF# 1: the cursor in field 1 and the next INPUT fills it.
  printed("T 1 \n");
  ASSERT_TRUE(tmux->wait_cursor_after("Name: ")) << tmux->screen();
  type_keys("Smith");
  tmux->keys("Enter");
  // The next field (Age) takes a pasted reply.
  printed("B Smith 1 \n");
  ASSERT_TRUE(tmux->wait_cursor_after("Age: ")) << tmux->screen();
  tmux->paste("37\n");
  printed("C 37 2 \n");
  // City still holds Rome: Return takes it as it is.
  ASSERT_TRUE(tmux->wait_cursor_after("City: ")) << tmux->screen();
  tmux->keys("Enter");
  // After the last field INPUT is 292, OF# 3 of two output fields 293,
  // IF# 0 is 121.
  printed("E 121 \n");
  // CLEAR FORM blanks the fields only; INPUT waits in field 1 again.
  ASSERT_TRUE(tmux->wait_gone("Smith")) << tmux->screen();
  EXPECT_EQ(row_with("Name:"), "Name:            Age:");
  EXPECT_EQ(row_with("City:"), "City:          Total:");
  ASSERT_TRUE(tmux->wait_cursor_after("Name: ")) << tmux->screen();
  type_keys("Ann");
  tmux->keys("Enter");
  // DISP OF# 2 writes Total; EXIT FORM keeps the text; IF# without a form
  // is 294 and TFNUM 0; a second copy of the form is built and deleted.
  ASSERT_TRUE(tmux->wait_for("Done")) << tmux->screen();
  EXPECT_EQ(count("Name:"), 1) << tmux->screen();
  EXPECT_EQ(row_with("Name:"), "Name: Ann        Age:");
  EXPECT_EQ(row_with("City:"), "City:          Total:  42");
  ASSERT_TRUE(tmux->wait_cursor_after("Done")) << tmux->screen();
  type_keys("ok");
  tmux->keys("Enter");
  EXPECT_EQ(printed("G ok\n"),
            "T 0 \nE 120 \nA Rome\nT 1 \nB Smith 1 \nC 37 2 \nD Rome\nE 292 \nE 293 \nE 121 \nF Ann\nE 294 \n"
            "T 0 \nG ok\n");
  // Back at the prompt once the program has ended.
  ASSERT_TRUE(tmux->wait_cursor_after("Doneok\n")) << tmux->screen();
  tmux->type("QQUIT");
  tmux->keys("Enter");
  EXPECT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
}

// A form stored from a loaded one reads back with the same fields, with
// lines left above the form on the screen and after a cleared page: what
// is typed into the fields of the copy reaches the program.
TEST_F(FormScreen, StoredFromALoadedFormReadsBack) {
  tmux->paste(
      "10 PRINTER IS 7\n20 ON ERROR GOSUB 900\n30 INTEGER D(20)\n40 DISP \"Above\"\n50 DISP \"More\"\n"
      "60 LOAD FORM \"CARD\",D(*)\n70 STORE FORM \"COPY1\",D(*)\n80 GET FORM \"COPY1\"\n"
      "90 INPUT \"\";N$\n100 INPUT \"\";A$\n110 PRINT \"1 \";N$;\" \";A$;TFNUM\n120 EXIT FORM\n"
      "130 DISP PAGE\n140 LOAD FORM \"CARD\",D(*)\n150 STORE FORM \"COPY2\",D(*)\n160 GET FORM \"COPY2\"\n"
      "170 INPUT \"\";N$\n180 INPUT \"\";C$\n190 PRINT \"2 \";N$;\" \";C$\n200 DELETE FORM\n205 DISP PAGE\n210 END\n"
      "900 PRINT \"E\";ERRN\n910 RETURN\nRUN\n");
  ASSERT_TRUE(tmux->wait_for("Above")) << tmux->screen();
  ASSERT_TRUE(tmux->wait_cursor_after("Name: ")) << tmux->screen();
  type_keys("Smith");
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_cursor_after("Age: ")) << tmux->screen();
  type_keys("37");
  tmux->keys("Enter");
  printed("1 Smith 37 2 \n");
  ASSERT_TRUE(tmux->wait_gone("Above")) << tmux->screen();
  ASSERT_TRUE(tmux->wait_cursor_after("Name: ")) << tmux->screen();
  type_keys("Jones");
  tmux->keys("Enter");
  ASSERT_TRUE(tmux->wait_cursor_after("Age: ")) << tmux->screen();
  tmux->keys("Tab");
  type_keys("Rome");
  tmux->keys("Enter");
  EXPECT_EQ(printed("2 Jones Rome\n"), "1 Smith 37 2 \n2 Jones Rome\n");
  // Back at the prompt once the program has ended (its last DISP PAGE has
  // cleared the form).
  ASSERT_TRUE(tmux->wait_gone("Name:")) << tmux->screen();
  ASSERT_TRUE(tmux->wait_cursor_after("")) << tmux->screen();
  tmux->type("QQUIT");
  tmux->keys("Enter");
  EXPECT_TRUE(tmux->wait_for("EXIT=0")) << tmux->screen();
}

}  // namespace

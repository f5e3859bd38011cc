// The form statements in process, on a screen buffer without a terminal:
// STORE FORM's bytes against the file layout, LOAD FORM and GET FORM on
// files the test writes, the descriptor and file errors (a bad file changes
// neither the descriptor nor the screen), and STORE FORM under injected
// file failures (no partial file is ever left, other files stay).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "crt/screen.h"
#include "crt/crthnd.h"
#include "kernel/src/zd.h"
#include "platform/fs_faults.h"
#include "tests/inout/formbuild.h"
#include "tests/output/devfixture.h"
#include "tests/support/basic_harness.h"
#include "tests/support/kernel_harness.h"

namespace {

using formbuild::cat;
using formbuild::line;
using formbuild::pos;
using formbuild::text;

struct Cells {
  std::vector<uint16_t> cells;
  bool form = false;
};

class Forms : public DeviceTest {
 protected:
  void SetUp() override {
    kernel_reset();
    DeviceTest::SetUp();
    ASSERT_TRUE(screen_buffer_init());
    crthnd_install();  // DISP into the screen buffer
  }
  void TearDown() override {
    fs::install(nullptr);
    run("10 EXIT FORM\n");
    screen_buffer_free();
    DeviceTest::TearDown();
  }

  // Runs a program; its ERRN.  `values` receives the listed variables.
  int run(const std::string &program, std::vector<std::string> names = {}, std::vector<std::string> *values = nullptr) {
    BasicProgram p(program);
    EXPECT_TRUE(p.ok()) << p.syntax;
    int err = p.run();
    if (values) {
      values->clear();
      for (const std::string &n : names) values->push_back(p.value(n));
    }
    return err;
  }
  // Runs `body` after "INTEGER D(n)" (or another type) filled from `desc`;
  // returns ERRN (an error ends the run, keeping the variables) and the
  // elements after the run in *after.
  int with_desc(const std::vector<int> &desc, const std::string &body, std::vector<int> *after = nullptr,
                const std::string &type = "INTEGER") {
    std::string prog = "10 " + type + " D(" + std::to_string(desc.size() - 1) + ")\n";
    for (size_t i = 0; i < desc.size(); ++i)
      prog += std::to_string(20 + i) + " D(" + std::to_string(i) + ")=" + std::to_string(desc[i]) + "\n";
    prog += "1000 " + body + "\n";
    BasicProgram p(prog);
    EXPECT_TRUE(p.ok()) << p.syntax;
    int err = p.run();
    if (after) {
      after->clear();
      for (size_t i = 0; i < desc.size(); ++i) after->push_back(std::stoi(p.value("D", {int(i)})));
    }
    return err;
  }

  void put_screen(const std::vector<Cells> &lines) {
    screen_buffer_free();
    ASSERT_TRUE(screen_buffer_init());
    for (const Cells &l : lines) {
      ScreenLine *lp = line_append();
      ASSERT_NE(lp, nullptr);
      if (!l.cells.empty()) {
        lp = line_realloc(lp, int(l.cells.size()));
        std::copy(l.cells.begin(), l.cells.end(), lp->cells());
        lp->l_used = uint16_t(l.cells.size());
      }
      if (l.form) lp->l_flags |= LF_PROTECTED;
    }
    curbp->b_dotp = curbp->b_linep;
    curbp->b_doto = 0;
  }
  std::vector<Cells> screen() {
    std::vector<Cells> out;
    for (ScreenLine *lp = curbp->b_linep->l_fp; !is_header(lp); lp = lp->l_fp)
      out.push_back({std::vector<uint16_t>(lp->cells(), lp->cells() + lp->l_used), is_form_line(lp)});
    return out;
  }
  std::string screen_text() {
    std::string s;
    for (const Cells &l : screen()) {
      s += l.form ? "|" : " ";
      for (uint16_t c : l.cells) s += char(c & 0xFF);
      s += "\n";
    }
    return s;
  }

  std::string file(const std::string &name) { return dir.file("main/" + name); }
  std::string read(const std::string &name) { return TempDir::read(file(name)); }
  void write(const std::string &name, const std::string &bytes) { dir.write("main/" + name, bytes); }
  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.file("main")))
      names.insert(e.path().filename().string());
    return names;
  }
};

std::vector<uint16_t> plain(const std::string &s, uint16_t bits = 0) {
  std::vector<uint16_t> c;
  for (unsigned char ch : s) c.push_back(uint16_t(ch | bits));
  return c;
}
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A protected line with an inverse input field, a line of 81 cells, an
// empty line and a protected line of line-drawing, display-function and
// upper-half cells.
std::vector<Cells> sample_screen() {
  return {
      {plain("AB") + plain("   ", C_INFIELD | C_INVERSE) + plain("C"), true},
      {plain(std::string(81, 'x')), false},
      {{}, false},
      {{uint16_t(C_SET2 | 0xF1), uint16_t(C_SET2 | 0xF1), uint16_t(C_SET1 | 0xA5), 0xC1, 0xA3}, true},
  };
}
const std::vector<int> kDesc = {0, 0, 0, 0, 8, 10, 11, 0x0102, 0x0103, 0x0103, 0x0102, 0x0104};

std::string sample_file() {
  return formbuild::file(
      {0x0102, 0x0103}, {0x0103, 0x0102}, {0x0104},
      {{line(cat({text("AB"), "\x86\x88", text("   "), "\x84\x80", text("C")})), 0x8001},
       {line(text(std::string(81, 'x'))), 0x0002},
       {line(""), 0x0001},
       {line(cat({"\x81", text(std::string("qq\x05", 3)), "\x82", text("a\x03"), "\x80"})), 0x8001}});
}

TEST_F(Forms, StoreFormWritesTheScreenAndTheDescriptor) {
  put_screen(sample_screen());
  std::vector<int> after;
  ASSERT_EQ(with_desc(kDesc, "STORE FORM \"S\",D(*)", &after), 0);
  std::string bytes = read("S.FORM");
  EXPECT_EQ(bytes, sample_file());
  ASSERT_EQ(bytes.size(), 3u * 256);
  auto w = [&](size_t i) { return unsigned((unsigned char)bytes[2 * i] << 8 | (unsigned char)bytes[2 * i + 1]); };
  // Header: 4 lines, 63 data words, 12 header words; the directory: the 81
  // cells take two rows, only the protected lines are flagged.
  EXPECT_EQ(std::vector<unsigned>({w(0), w(1), w(2), w(3), w(4), w(5), w(6)}),
            std::vector<unsigned>({12, 63, 12, 0, 8, 10, 11}));
  EXPECT_EQ(std::vector<unsigned>({w(128), w(129), w(130), w(131), w(132), w(133), w(134), w(135), w(136), w(137),
                                   w(138), w(139)}),
            std::vector<unsigned>({0, 18, 0x8001, 10, 85, 2, 53, 2, 1, 55, 14, 0x8001}));
  // Elements 0-3 as written.
  std::vector<int> want = kDesc;
  want[0] = 12, want[1] = 63, want[2] = 12;
  EXPECT_EQ(after, want);

  // LOAD FORM puts the same lines (protected) and the descriptor back.
  put_screen({});
  ASSERT_EQ(with_desc(std::vector<int>(14, 7), "LOAD FORM \"S\",D(*)", &after, "DINTEGER"), 0);
  std::vector<int> loaded = want;
  loaded.push_back(7), loaded.push_back(7);
  EXPECT_EQ(after, loaded);
  std::vector<Cells> lines = screen();
  std::vector<Cells> expect = sample_screen();
  ASSERT_EQ(lines.size(), expect.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].cells, expect[i].cells) << "line " << i + 1;
    EXPECT_TRUE(lines[i].form) << "line " << i + 1;
  }
}

TEST_F(Forms, DescriptorAndFileErrors) {
  put_screen(sample_screen());
  write("OLD.FORM", "old bytes");
  struct Case {
    const char *what;
    std::vector<int> desc;
    const char *type;
    const char *stmt;
    int error;
  };
  const std::vector<int> six = {0, 0, 0, 0, 6, 6};
  const Case cases[] = {
      {"a REAL array", kDesc, "DIM", "STORE FORM \"N\",D(*)", 862},
      {"a string array", {}, "", "DIM S$(20)\n1000 STORE FORM \"N\",S$(*)", 862},
      {"six elements", six, "INTEGER", "STORE FORM \"N\",D(*)", 861},
      {"e4 below 6", {0, 0, 0, 0, 5, 4, 4, 0}, "INTEGER", "STORE FORM \"N\",D(*)", 863},
      {"e5 - e4 other than e4 - 6", {0, 0, 0, 0, 7, 9, 9, 0, 0, 0}, "INTEGER", "STORE FORM \"N\",D(*)", 863},
      {"e6 below e5", {0, 0, 0, 0, 6, 6, 5, 0}, "INTEGER", "STORE FORM \"N\",D(*)", 863},
      {"8, 10, 13 need 14 elements", {0, 0, 0, 0, 8, 10, 13, 0, 0, 0, 0, 0, 0}, "INTEGER",
       "STORE FORM \"N\",D(*)", 861},
      {"an existing name", kDesc, "INTEGER", "STORE FORM \"OLD\",D(*)", 54},
      {"LOAD FORM of a REAL array", kDesc, "DIM", "LOAD FORM \"OLD\",D(*)", 862},
      {"LOAD FORM of no file", kDesc, "INTEGER", "LOAD FORM \"NONE\",D(*)", 56},
      {"GET FORM of no file", kDesc, "INTEGER", "GET FORM \"NONE\"", 56},
      {"LOAD FORM of a short file", kDesc, "INTEGER", "LOAD FORM \"OLD\",D(*)", 999},
      {"GET FORM of a short file", kDesc, "INTEGER", "GET FORM \"OLD\"", 999},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string before = screen_text();
    int err;
    if (!*c.type) {
      err = run(std::string("10 ") + c.stmt + "\n");
    } else {
      std::vector<int> after;
      err = with_desc(c.desc, c.stmt, &after, c.type);
      EXPECT_EQ(after, c.desc);
    }
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(screen_text(), before);
    EXPECT_EQ(read("OLD.FORM"), "old bytes");
    EXPECT_EQ(files(), (std::set<std::string>{"OLD.FORM"}));
  }
  // A descriptor smaller than the file's header: 861, nothing changed.
  write("S.FORM", sample_file());
  std::vector<int> after;
  std::string before = screen_text();
  EXPECT_EQ(with_desc(std::vector<int>(11, 7), "LOAD FORM \"S\",D(*)", &after), 861);
  EXPECT_EQ(after, std::vector<int>(11, 7));
  EXPECT_EQ(screen_text(), before);
}

// Damaged form files: 999 for LOAD FORM and GET FORM, and neither the
// descriptor, nor the screen, nor the form that is active changes.
TEST_F(Forms, BadFilesChangeNothing) {
  const std::string good = formbuild::card();
  auto set_word = [](std::string s, size_t i, unsigned w) {
    s[2 * i] = char(w >> 8);
    s[2 * i + 1] = char(w);
    return s;
  };
  auto set_byte = [](std::string s, size_t i, char b) {
    s[i] = b;
    return s;
  };
  const size_t dir = 256, data = 512;
  struct Case {
    const char *what;
    std::string bytes;
    bool load = true;  // bad for LOAD FORM too (else only for GET FORM)
  };
  const Case cases[] = {
      {"13 bytes", good.substr(0, 13)},
      {"cut in the directory", good.substr(0, 300)},
      {"cut in the line data", good.substr(0, 600)},
      {"w4 below 6", set_word(good, 4, 5)},
      {"w6 below w5", set_word(good, 6, 11)},
      {"lists past the header area", set_word(good, 2, 10)},
      {"a change position that is no input field", set_word(good, 9, pos(2, 1))},
      {"a record offset past the line data", set_word(good, dir / 2, 200)},
      {"a record not starting FC FE", set_byte(good, data + 1, '\xFD')},
      {"a record without its end byte", cat({good.substr(0, data), line(text("x")).substr(0, 4),
                                             std::string(256 - 4, '\0')})},
      {"an input mark where the lists say both", set_byte(good, data + 2 + 8, '\x86'), false},
  };
  // With a form active, LOAD FORM and GET FORM of the bad file are 999
  // (which ends the run, and an error keeps the form): the descriptor keeps
  // its values, the screen its lines and the form stays (its lines stay
  // protected).
  write("CARD.FORM", good);
  const std::string start = "5 DIM Z(1)\n10 INTEGER D(19)\n20 FOR I=0 TO 19\n30 D(I)=7\n40 NEXT I\n"
                            "50 GET FORM \"CARD\"\n60 CURSOR OF# 2\n";
  put_screen({{plain("top"), false}});
  EXPECT_EQ(run(start + "70 Z(5)=0\n"), 17);
  const std::string want = screen_text();
  EXPECT_EQ(want.substr(0, 12), " top\n|Name: ");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write("BAD.FORM", c.bytes);
    put_screen({{plain("top"), false}});
    if (c.load) {
      BasicProgram p(start + "70 LOAD FORM \"BAD\",D(*)\n");
      EXPECT_EQ(p.run(), 999);
      for (int i = 0; i < 20; ++i) EXPECT_EQ(p.value("D", {i}), "7");
      EXPECT_EQ(screen_text(), want);
      put_screen({{plain("top"), false}});
    }
    EXPECT_EQ(run(start + "70 GET FORM \"BAD\"\n"), 999);
    EXPECT_EQ(screen_text(), want);
  }
}

TEST_F(Forms, GetFormBuildsFieldsAndNavigates) {
  put_screen({{plain("top"), false}});
  curbp->b_dotp = curbp->b_linep->l_fp;
  write("CARD.FORM", formbuild::card());
  std::vector<std::string> v;
  // IF# 1 leaves the input pointer before field 1 (TFNUM is 1 at the
  // field's start); CF# 3 goes to input field 3; 292 past the input
  // fields (the run ends there, keeping the form).
  EXPECT_EQ(run("10 GET FORM \"CARD\"\n20 A=TFNUM\n30 CURSOR IF# 1\n40 B=TFNUM\n50 CURSOR CF# 3\n"
                "60 C=TFNUM\n70 CURSOR IF# 4\n",
                {"A", "B", "C"}, &v),
            292);
  EXPECT_EQ(v, (std::vector<std::string>{"0", "1", "3"}));
  // The form's three protected lines at the cursor line, which moved below.
  std::vector<Cells> lines = screen();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(screen_text(), "|Name:            Age:    \n|" + std::string(20, char(0xF1)) +
                               "\n|City:          Total:       \n top\n");
  // Name is an input and output field; Age input; Total output.
  EXPECT_EQ(lines[0].cells[6] & C_FIELD, C_FIELD);
  EXPECT_EQ(lines[0].cells[15] & C_FIELD, C_FIELD);
  EXPECT_EQ(lines[0].cells[16] & C_FIELD, 0);
  EXPECT_EQ(lines[0].cells[22] & C_FIELD, C_INFIELD);
  EXPECT_EQ(lines[2].cells[22] & C_FIELD, C_OUTFIELD);
  EXPECT_EQ(lines[1].cells[0], C_SET2 | 0xF1);
  // CLEAR FORM blanks the fields only; DELETE FORM removes the lines.
  put_screen({{plain("top"), false}});
  curbp->b_dotp = curbp->b_linep->l_fp;
  EXPECT_EQ(run("10 GET FORM \"CARD\"\n20 DISP OF# 1;\"Smith\";OF# 2;12\n30 CLEAR FORM\n40 CURSOR OF# 3\n"), 293);
  EXPECT_EQ(screen_text(), "|Name:            Age:    \n|" + std::string(20, char(0xF1)) +
                               "\n|City:          Total:       \n top\n");
  put_screen({{plain("top"), false}});
  curbp->b_dotp = curbp->b_linep->l_fp;
  EXPECT_EQ(run("10 GET FORM \"CARD\"\n20 DELETE FORM\n"), 0);
  EXPECT_EQ(screen_text(), " top\n");
  // EXIT FORM keeps the text in ordinary lines.
  EXPECT_EQ(run("10 GET FORM \"CARD\"\n20 DISP OF# 2;12\n30 EXIT FORM\n40 CURSOR IF# 1\n"), 294);
  EXPECT_EQ(screen_text(), " Name:            Age:    \n " + std::string(20, char(0xF1)) +
                               "\n City:          Total:  12   \n top\n");
  // Without a form the field words are 294; a field number below 1 is 121.
  EXPECT_EQ(run("10 DISP IF# 1;\n"), 294);
  EXPECT_EQ(run("10 CURSOR IF# 0\n"), 121);
}

TEST_F(Forms, StoreFormUnderFileFailures) {
  const int errors[] = {ENOSPC, EIO, EFBIG, EDQUOT};
  put_screen(sample_screen());
  write("OLD.FORM", "old bytes");
  for (bool shorten : {false, true}) {
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    long n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::string(shorten ? "short transfer " : "failing call ") + std::to_string(n));
      ASSERT_LT(n, 100);
      faults.arm({.at = n, .error = errors[n % 4], .shorten = shorten});
      int err = with_desc(kDesc, "STORE FORM \"NEW\",D(*)");
      bool fired = faults.failures() > 0;
      faults.disarm();
      EXPECT_EQ(read("OLD.FORM"), "old bytes");
      if (err) {
        EXPECT_TRUE(fired) << "error " << err << " without a failure";
        EXPECT_NE(err, 999);
        // No file, not even a temporary one, is left behind.
        EXPECT_EQ(files(), (std::set<std::string>{"OLD.FORM"}));
      } else {
        EXPECT_EQ(read("NEW.FORM"), sample_file());
        std::filesystem::remove(file("NEW.FORM"));
      }
      if (!fired) break;
    }
    EXPECT_GT(n, 4);
  }
}

}  // namespace

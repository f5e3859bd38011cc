/*
 * Tests how the printer handler turns requests into bytes: zones, tabs, folding at the width,
 * margins, underline and character sets, and the moment buffered text is written. A test assigns a
 * printer, sends requests with put or put_count, and compares the whole file, usually after a sync
 * that also writes an unfinished line. The column, margin and width live in the printer's row of
 * pstatus and carry over between requests, so the table tests start each case with a reset, an
 * empty file and a new assignment.
 */
#include <chrono>
#include <thread>

#include "tests/output/devfixture.h"

namespace {

class PrinterTest : public DeviceTest {
 protected:
  // A request to the PRINTER IS device.
  int put(const std::string &text, int32_t control, int32_t fit = 0) {
    return out_text(text.data(), static_cast<int32_t>(text.size()), SC_PRINTER_IS, control, fit, 1);
  }
  // For OUT_SPA and OUT_TAB the length is the number of blanks or the column, and there is no
  // text.
  int put_count(int32_t control, int32_t n) {
    return out_text(nullptr, n, SC_PRINTER_IS, control, 0, 1);
  }
  // The sync writes out an unfinished line without ending it and keeps the printer assigned, so a
  // test can read the file and go on printing.
  std::string synced() {
    EXPECT_EQ(dev_printer_sync(), 0);
    return file_out();
  }
};

TEST_F(PrinterTest, WidthFoldsLongText) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Width, 20}}), 0);
  ASSERT_EQ(put(std::string(25, 'x'), OUT_EOL), 0);
  EXPECT_EQ(synced(), std::string(20, 'x') + "\r\n" + std::string(5, 'x') + "\r\n");
}

// Zones are 20 columns wide and TAB counts columns from 1, so TAB 5 writes four blanks. A TAB
// beyond the width wraps: 45 at width 20 is column 5, and 300 without a limit is 300 - 264 = 36,
// after 35 blanks. At width 30 the zone after B would start past the edge, so the line ends
// instead. SPA 5 after 18 characters at width 20 writes two blanks and drops the rest, and B goes
// to the next line.
TEST_F(PrinterTest, LayoutTable) {
  struct Step {
    const char *text;  // null: a count request
    int32_t control, count;
  };
  struct Case {
    const char *name;
    int32_t width;
    std::vector<Step> steps;
    std::string expected;
  };
  const std::string pad19(19, ' ');
  const Case cases[] = {
      {"zone after one character", -1, {{"A", OUT_ZONE, 0}, {"B", OUT_EOL, 0}}, "A" + pad19 + "B\r\n"},
      {"zone at a zone start adds nothing", -1,
       {{"12345678901234567890", OUT_ZONE, 0}, {"B", OUT_EOL, 0}}, "12345678901234567890B\r\n"},
      {"zone without text moves a whole zone", -1,
       {{"", OUT_ZONE, 0}, {"B", OUT_EOL, 0}}, std::string(20, ' ') + "B\r\n"},
      {"zone that does not fit ends the line", 30,
       {{"A", OUT_ZONE, 0}, {"B", OUT_ZONE, 0}, {"C", OUT_EOL, 0}}, "A" + pad19 + "B\r\nC\r\n"},
      {"semicolon continues the line", -1, {{"A", OUT_NOEOL, 0}, {"B", OUT_EOL, 0}}, "AB\r\n"},
      {"TAB to a column", -1, {{nullptr, OUT_TAB, 5}, {"X", OUT_EOL, 0}}, "    X\r\n"},
      {"TAB past the column starts a new line", -1,
       {{"ABCDEF", OUT_NOEOL, 0}, {nullptr, OUT_TAB, 3}, {"X", OUT_EOL, 0}}, "ABCDEF\r\n  X\r\n"},
      {"TAB to the current column stays", -1,
       {{"AB", OUT_NOEOL, 0}, {nullptr, OUT_TAB, 3}, {"X", OUT_EOL, 0}}, "ABX\r\n"},
      {"TAB folds by 264 on an unlimited printer", -1,
       {{nullptr, OUT_TAB, 300}, {"X", OUT_EOL, 0}}, std::string(35, ' ') + "X\r\n"},
      {"TAB folds by the width", 20, {{nullptr, OUT_TAB, 45}, {"X", OUT_EOL, 0}}, "    X\r\n"},
      {"TAB 0 does nothing", -1, {{nullptr, OUT_TAB, 0}, {"X", OUT_EOL, 0}}, "X\r\n"},
      {"SPA blanks", -1, {{"A", OUT_NOEOL, 0}, {nullptr, OUT_SPA, 3}, {"B", OUT_EOL, 0}}, "A   B\r\n"},
      {"SPA cut at the width", 20,
       {{"aaaaaaaaaaaaaaaaaa", OUT_NOEOL, 0}, {nullptr, OUT_SPA, 5}, {"B", OUT_EOL, 0}},
       std::string(18, 'a') + "  \r\nB\r\n"},
      {"CR, LF and form feed carry no text", -1,
       {{"A", OUT_NOEOL, 0}, {"ignored", OUT_CR, 0}, {"ignored", OUT_LF, 0},
        {"ignored", OUT_LF, 0}, {"ignored", OUT_PAGE, 0}},
       "A\r\n\n\f"},
      {"empty line", -1, {{"", OUT_EOL, 0}}, "\r\n"},
      {"backspace moves the column back", -1,
       {{"AB\bC", OUT_ZONE, 0}, {"D", OUT_EOL, 0}}, "AB\bC" + std::string(18, ' ') + "D\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The printer is closed before its file is removed. A file still open would go on taking the
    // output after its name is gone.
    reset_device();
    std::filesystem::remove(dir.file("file.out"));
    // Width -1 stands for a printer without a limit.
    ASSERT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Width, c.width}}), 0);
    for (const Step &s : c.steps) {
      if (s.text) ASSERT_EQ(put(s.text, s.control), 0);
      else ASSERT_EQ(put_count(s.control, s.count), 0);
    }
    EXPECT_EQ(synced(), c.expected);
  }
}

TEST_F(PrinterTest, FittedNumberStartsANewLine) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Width, 20}}), 0);
  ASSERT_EQ(put(std::string(15, 'a'), OUT_NOEOL), 0);
  // With fit set, the text moves to a new line as a whole, since 15 + 6 = 21 passes the width of
  // 20. Without it, "12345" still fills columns 16 to 20 and just the final blank is folded, which
  // makes a line of one blank.
  ASSERT_EQ(put("12345 ", OUT_EOL, 1), 0);
  ASSERT_EQ(put(std::string(15, 'a'), OUT_NOEOL), 0);
  ASSERT_EQ(put("12345 ", OUT_EOL, 0), 0);
  EXPECT_EQ(synced(), std::string(15, 'a') + "\r\n12345 \r\n" + std::string(15, 'a') +
                          "12345\r\n \r\n");
}

TEST_F(PrinterTest, UnderlineBecomesEscapesOnAPrinterAndStaysInASpoolFile) {
  // The literals are split because a hexadecimal escape takes in all hex digits that follow:
  // "\x84b" would be read as one number.
  const std::string text = "a\x84" "b\x80" "c\x84" "d";
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  ASSERT_EQ(put(text, OUT_EOL), 0);
  // The underline still on at the line end is switched off after it.
  EXPECT_EQ(synced(), "a\x1b&dDb\x1b&d@c\x1b&dDd\r\n\x1b&d@");

  ASSERT_EQ(assign_text(SC_PRINTER_IS, "SPOOL"), 0);
  ASSERT_EQ(put(text, OUT_EOL), 0);
  ASSERT_EQ(dev_printer_sync(), 0);
  // The spool file keeps the bytes as they came. The underline is still switched off after the
  // line end, but with the byte 0x80 instead of an escape sequence.
  EXPECT_EQ(TempDir::read(dir.file("main/SPOOL.DATA")), text + "\r\n\x80");
}

TEST_F(PrinterTest, CharacterSets) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  // Alternate set: shift out, the byte without bit 7, shift in.
  ASSERT_EQ(put("\x93\xb5z", OUT_EOL), 0);
  // Normal set (the state after the line end): high bytes unchanged.
  ASSERT_EQ(put("\xb5", OUT_EOL), 0);
  // Another set byte selects "other": high bytes become blanks.
  ASSERT_EQ(put("\x92\xb5|", OUT_EOL), 0);
  // 0xFF is an ordinary byte.
  ASSERT_EQ(put("\xff", OUT_EOL), 0);
  // The set bytes 0x93 and 0x92 print nothing themselves. 0xb5 without bit 7 is 0x35, which stands
  // between shift out and shift in.
  EXPECT_EQ(synced(), "\x0e\x35\x0fz\r\n\xb5\r\n |\r\n\xff\r\n");
}

// The underline and set bytes, which otherwise turn into escapes or shifts, reach the file as they
// are.
TEST_F(PrinterTest, TransparentWritesHighBytesUnchanged) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Transparent, 0}}), 0);
  ASSERT_EQ(put("\x84x\x93\xb5", OUT_EOL), 0);
  EXPECT_EQ(synced(), "\x84x\x93\xb5\r\n");
}

TEST_F(PrinterTest, LeftMargin) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  // The margin is set after the assignment because the row does not exist before it. Margin
  // columns count towards the zone: 3 + 1 + 16 = 20, so B starts in column 21. B continues the
  // line and gets no margin of its own.
  pstatus_find(7)->margin = 3;
  ASSERT_EQ(put("A", OUT_ZONE), 0);
  ASSERT_EQ(put("B", OUT_EOL), 0);
  EXPECT_EQ(synced(), "   A" + std::string(16, ' ') + "B\r\n");
}

// Plain characters go to the buffer in runs: a run still folds at the width
// and starts a line with the margin, and DEL takes no column.
TEST_F(PrinterTest, RunsOfPlainTextFoldAndTakeTheMargin) {
  struct Case {
    const char *name;
    int32_t width, margin;
    std::vector<std::pair<std::string, int32_t>> steps;
    std::string expected;
  };
  const std::string a18(18, 'a'), b20(20, 'b');
  // The margin uses up width: 2 + 18 fill the 20 columns, and "xyz" starts a new line with its own
  // margin. A run that ends exactly at the width must not add an empty line. With the DEL not
  // counted, "a" and 19 of the b's fill the line and the last b is folded.
  const Case cases[] = {
      {"a run past the width after the margin", 20, 2, {{a18 + "xyz", OUT_EOL}}, "  " + a18 + "\r\n  xyz\r\n"},
      {"a run that ends at the width", 20, 0, {{b20, OUT_EOL}}, b20 + "\r\n"},
      {"a second run past the width", 20, 0, {{a18, OUT_NOEOL}, {"xyz", OUT_EOL}}, a18 + "xy\r\nz\r\n"},
      {"DEL inside a run", 20, 0, {{"a\x7f" + b20, OUT_EOL}}, "a\x7f" + std::string(19, 'b') + "\r\nb\r\n"},
      {"the margin once per line", -1, 4, {{"ab", OUT_NOEOL}, {"cd", OUT_EOL}, {"e", OUT_EOL}},
       "    abcd\r\n    e\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    reset_device();
    std::filesystem::remove(dir.file("file.out"));
    ASSERT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Width, c.width}}), 0);
    pstatus_find(7)->margin = c.margin;
    for (const auto &[text, control] : c.steps) ASSERT_EQ(put(text, control), 0);
    EXPECT_EQ(synced(), c.expected);
  }
}

TEST_F(PrinterTest, LinesAreWrittenAsTheyEnd) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  ASSERT_EQ(put("open", OUT_NOEOL), 0);
  // An unfinished line stays in the buffer, so the file is empty until the line end arrives.
  EXPECT_EQ(file_out(), "");
  ASSERT_EQ(put(" line", OUT_EOL), 0);
  EXPECT_EQ(file_out(), "open line\r\n");
  ASSERT_EQ(put("tail", OUT_NOEOL), 0);
  EXPECT_EQ(file_out(), "open line\r\n");
  // Output for another device writes the buffered bytes out first.
  ASSERT_EQ(assign(SC_PRINT_ALL, 9), 0);
  ASSERT_EQ(out_text("x", 1, SC_NULL, OUT_EOL, 0, 1), 0);
  EXPECT_EQ(file_out(), "open line\r\ntail");
}

// A line's text and its line end in one request write what the two
// requests (the text continuing the line, then the line end) write, and
// the line goes out as it ends.
TEST_F(PrinterTest, TextAndLineEndInOneRequest) {
  struct Case {
    const char *name;
    int32_t width, margin;
    std::string before, text;  // `before` continues the line first
  };
  const Case cases[] = {
      {"plain text", -1, 0, "", "v     12.50"},
      {"after text of the same line", -1, 0, "v", "   -3.75"},
      {"underline left on", -1, 0, "", "a\x84" "b"},
      {"alternate set left on", -1, 0, "", "\x93\xb5z"},
      {"a line feed inside", -1, 0, "", "ab\ncd"},
      {"a carriage return inside", -1, 0, "x", "ab\rc"},
      {"folded at the width", 20, 0, "", std::string(25, 'f')},
      {"ending at the width", 20, 2, "", std::string(18, 'e')},
      {"with the margin", -1, 3, "", "abc"},
      {"no text", -1, 0, "t", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string lines[2];
    // Pass 0 sends the text and the line end separately, and pass 1 sends both with out_text_line.
    // Each pass collects what it finds in the file, and the two records must be equal.
    for (int merged = 0; merged < 2; ++merged) {
      reset_device();
      std::filesystem::remove(dir.file("file.out"));
      ASSERT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Width, c.width}}), 0);
      pstatus_find(7)->margin = c.margin;
      // The second round starts from what the first line left behind, such as an underline or
      // character set still on, so a difference in that state shows up too.
      for (int rep = 0; rep < 2; ++rep) {
        if (!c.before.empty()) {
          ASSERT_EQ(put(c.before, OUT_NOEOL), 0);
        }
        if (merged) {
          ASSERT_EQ(out_text_line(c.text.data(), int32_t(c.text.size()), SC_PRINTER_IS, 1), 0);
        } else {
          ASSERT_EQ(put(c.text, OUT_NOEOL), 0);
          ASSERT_EQ(put("", OUT_EOL), 0);
        }
        // The file is read before any sync, which compares when the bytes were written and not
        // just which bytes. The final sync adds what was still held back.
        lines[merged] += "|" + file_out();
      }
      lines[merged] += "|" + synced();
    }
    EXPECT_EQ(lines[1], lines[0]);
  }
}

TEST_F(PrinterTest, NullPrinterDiscards) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 9), 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(put(std::string(50, 'x'), OUT_EOL), 0);
  EXPECT_EQ(dev_printer_sync(), 0);
  // The text is thrown away, but the column is still kept as on a real printer: it is back at 0
  // after a line end.
  EXPECT_EQ(pstatus_find(9)->column, 0);
}

// The 300 pieces add up to 8140 bytes on a single unfinished line. None may be lost or written
// twice when the buffer is emptied in the middle of it, and without a width limit nothing is
// folded.
TEST_F(PrinterTest, LongOutputPassesThroughTheBuffer) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string line = std::to_string(i) + std::string(i % 50, '-');
    ASSERT_EQ(put(line, OUT_NOEOL), 0);
    expected += line;
  }
  ASSERT_EQ(put("", OUT_EOL), 0);
  EXPECT_EQ(synced(), expected + "\r\n");
}

TEST_F(PrinterTest, ReaderGoneIsBrokenPipe) {
  // Select code -2 runs a command that reads nothing and ends.
  ASSERT_EQ(assign(SC_PRINTER_IS, -2), 0);
  int rc = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The first lines may still be accepted while the command is ending, so the test keeps writing,
  // for at most 10 seconds, until one fails. The failure has to arrive as a return code and must
  // not end the process with a signal.
  while (rc == 0 && std::chrono::steady_clock::now() < deadline) {
    rc = put(std::string(200, 'x'), OUT_EOL);
    if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(rc, 133);
  // The assignment stays; the next line fails the same way.
  EXPECT_EQ(dev_printer_is, -2);
  EXPECT_EQ(put("again", OUT_EOL), 133);
}

}  // namespace

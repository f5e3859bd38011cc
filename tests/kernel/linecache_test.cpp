// The decoded form of a program's lines: every line of a long program runs
// decoded, with the results it gives from its words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "kernel/src/devices.h"
#include "base/keywords.h"
#include "kernel/src/decoded/linecache.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/program_text.h"

namespace {

class DecodedLines : public ::testing::Test {
 protected:
  void SetUp() override { kernel_reset(); }

  std::string run(const std::string &program) {
    if (!store_program_lines("1 PRINTER IS STDOUT\n" + program)) return "";
    testing::internal::CaptureStdout();
    run_as_run();
    reset_device();
    return testing::internal::GetCapturedStdout();
  }
};

// `n` straight lines of assignments of arithmetic, comparisons and IFs that
// never jump, inside a loop run twice.
std::string straight_lines(int n) {
  std::string p = "5 FOR R=1 TO 2\n";
  for (int i = 0; i < n; ++i) {
    const std::string no = std::to_string(10 + i);
    switch (i % 4) {
      case 0: p += no + " A=A+1\n"; break;
      case 1: p += no + " B=A*2+" + std::to_string(i % 97) + "\n"; break;
      case 2: p += no + " C=B-A\n"; break;
      default: p += no + " IF C<0 THEN 5\n"; break;
    }
  }
  p += std::to_string(10 + n) + " NEXT R\n" + std::to_string(11 + n) + " PRINT A;B;C\n" +
       std::to_string(12 + n) + " END\n";
  return p;
}

// A program of 3000 lines, of more operations and constants than any fixed
// area of a few thousand would hold, runs every line decoded into its
// operations: none is left to its statement's routine for want of room.
TEST_F(DecodedLines, EveryLineOfALongProgramIsDecoded) {
  for (int n : {100, 3000}) {
    SCOPED_TRACE(n);
    kernel_reset();
    const std::string out = run(straight_lines(n));
    ASSERT_EQ(zd.ERRN, 0) << zd.ERRM;
    const int a = n / 4 * 2, last = (n - 1) - (n - 1) % 4 + 1;
    // Appended to one string: GCC 12 warns (-Wrestrict) of a literal put
    // in front of a temporary string.
    std::string want = " ";
    want += std::to_string(a);
    want += "  ";
    want += std::to_string(2 * a + last % 97);
    want += "  ";
    want += std::to_string(a + last % 97);
    want += " \r\n";
    EXPECT_EQ(out, want);
    const LineCacheStats st = line_cache_stats(zd.root_segment);
    EXPECT_EQ(st.lines, n + 5);
    EXPECT_EQ(st.full, 0);
    // The assignments, the IFs and NEXT at least (a line run while a
    // service is active, as the first may be, runs from its words).
    EXPECT_GE(st.items, n + 1);
    EXPECT_GE(st.decoded, n + 1);
  }
}

}  // namespace

// ---- the forms of decoded lines (kernel/src/decoded/forms.def) -------------

namespace {

struct FormRow {
  const char *name;
  int line;
  const char *sample;
};
const FormRow form_rows[] = {
#define FORM(name, parent, layout, handler, guard, flags, reads, line, sample) {#name, line, sample},
#include "kernel/src/decoded/forms.def"
#undef FORM
};

// Whether form f is `of` or a form below it.
bool form_below(int f, int of) {
  for (; f >= 0; f = line_cache_form_parent(f))
    if (f == of) return true;
  return false;
}

class DecodedForms : public DecodedLines {
 protected:
  void TearDown() override {
    line_cache_count_forms(false);
    line_cache_configure(std::getenv("ZAND_DECODE"));
  }

  // The sample's output with the forms `spec` switches off (null: none;
  // "off": every line from its words), the form its line took in *form and
  // the lines of each form counted; the error the run ended with in *err.
  std::string sample(const FormRow &row, const char *spec, int *form, int *err) {
    kernel_reset();
    EXPECT_TRUE(line_cache_configure(spec));
    line_cache_count_forms(true);
    std::string text = row.sample;
    if (row.line != 0) text += "32767 END\n";
    if (!store_program_lines("1 PRINTER IS STDOUT\n" + text)) return "";
    if (row.line < 0) damage(-row.line);
    testing::internal::CaptureStdout();
    run_as_run();
    reset_device();
    const std::string out = testing::internal::GetCapturedStdout();
    *err = zd.ERRN;
    *form = line_cache_form_of(zd.root_segment, row.line < 0 ? -row.line : row.line);
    return out;
  }

  // Line n's statement token made one that no keyword row has.
  static void damage(int n) {
    const ProgramSegment *seg = zd.root_segment;
    for (uint16_t *l = seg->code; l < seg->code + seg->codesz; l = next_line(l)) {
      if (line_number(l) != n) continue;
      ASSERT_EQ(pkeywd_lookup(0x7FFF), nullptr);
      l[stmt_index(l)] = 0x7FFF;
      return;
    }
    FAIL() << "no line " << n;
  }
};

// Each row's sample: its line takes the row's form, its counter moves, and
// the program prints what it prints with every line run from its words.
TEST_F(DecodedForms, EveryRowsSampleTakesItsForm) {
  ASSERT_EQ(static_cast<int>(std::size(form_rows)), line_cache_forms());
  for (int f = 0; f < line_cache_forms(); ++f) {
    const FormRow &row = form_rows[f];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(line_cache_form_name(f), row.name);
    int form = -1, err = 0, plain_form = -1, plain_err = 0;
    const std::string out = sample(row, nullptr, &form, &err);
    EXPECT_STREQ(line_cache_form_name(form), row.name) << "line " << row.line;
    ASSERT_NE(line_cache_form_hits(), nullptr);
    EXPECT_GT(line_cache_form_hits()[f], 0u);
    EXPECT_FALSE(out.empty());
    // A clean end, but where the sample falls off the end or runs a
    // damaged line.
    if (row.line > 0) {
      EXPECT_EQ(err, 0) << zd.ERRM;
    }
    EXPECT_EQ(out, sample(row, "off", &plain_form, &plain_err));
    EXPECT_EQ(err, plain_err);
    EXPECT_EQ(plain_form, -1);
  }
}

// A form switched off (ZAND_DECODE=-NAME) is never taken: its sample's line
// takes a form above it or beside it, and prints the same.
TEST_F(DecodedForms, AFormSwitchedOffFallsBackAndPrintsTheSame) {
  for (int f = 0; f < line_cache_forms(); ++f) {
    if (line_cache_form_parent(f) < 0) continue;
    const FormRow &row = form_rows[f];
    SCOPED_TRACE(row.name);
    const std::string spec = std::string("-") + row.name;
    int form = -1, err = 0, plain_form = -1, plain_err = 0;
    const std::string out = sample(row, spec.c_str(), &form, &err);
    EXPECT_GE(form, 0);
    EXPECT_FALSE(form_below(form, f)) << line_cache_form_name(form);
    EXPECT_EQ(line_cache_form_hits()[f], 0u);
    EXPECT_EQ(out, sample(row, "off", &plain_form, &plain_err));
    EXPECT_EQ(err, plain_err);
  }
}

// Names that are not forms' are answered false; the ones that are still
// apply.
TEST_F(DecodedForms, TheSwitchesTakeOnlyFormsNames) {
  EXPECT_FALSE(line_cache_configure("-NO_SUCH_FORM,-STEP"));
  EXPECT_FALSE(line_cache_configure("STEP"));  // without its '-'
  EXPECT_TRUE(line_cache_configure("-STEP,-INT_LET"));
  EXPECT_TRUE(line_cache_configure(""));
}

}  // namespace

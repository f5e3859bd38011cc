// Program segments at run time: line search, insertion and deletion with the
// 32767-word limit, segment names and subscripts.
#include "kernel/src/segment.h"

#include <gtest/gtest.h>

#include "kernel/src/heap.h"
#include "kernel/src/symbols.h"
#include "kernel/src/zd.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/zdasm.h"

namespace {

// Each test builds its program with ProgAsm objects, which add segments to the kernel's global
// list in order of construction, so the main program is declared first and becomes the root. The
// tests then call the segment routines directly and check both the segment and the global state in
// zd.
class SegmentTest : public ::testing::Test {
 protected:
  // The segment list and zd outlive a test, so without this reset the root and last segment could
  // be ones left by an earlier test.
  void SetUp() override { kernel_reset(); }
};

// A whole stored line in 3 words: line number, length in words including these first two, and the
// STOP token.
Words stop_line(int no) { return {static_cast<uint16_t>(no), 3, TK_STOP}; }

TEST_F(SegmentTest, NewLinesJoinTheSegmentBefore) {
  ProgAsm main;
  main.line(10, TK_STOP);
  main.line(90, TK_STOP);
  ProgAsm sub;
  uint16_t name = sub.named("S", INFO_LSUB);
  sub.line(200, TK_SUB, name, SK_EOL);
  sub.line(210, TK_SUBEND);
  ProgramSegment *seg;
  uint16_t *at;
  EXPECT_FALSE(find_line(100, &seg, &at, 0));
  EXPECT_EQ(seg, main.segment());
  EXPECT_EQ(at, main.segment()->code + main.segment()->codesz);
  EXPECT_FALSE(find_line(100, &seg, &at, 1));  // exact: the SUB's first line
  EXPECT_EQ(seg, sub.segment());
  EXPECT_EQ(at, sub.segment()->code);
  EXPECT_TRUE(find_line(210, &seg, &at, 0));
  EXPECT_EQ(line_number(at), 210);
  EXPECT_FALSE(find_line(500, &seg, &at, 0));
  EXPECT_EQ(seg, sub.segment());
  EXPECT_EQ(at, sub.segment()->code + sub.segment()->codesz);
  EXPECT_TRUE(find_line(5, &seg, &at, 0) == false && seg == main.segment() && at == main.segment()->code);
  EXPECT_EQ(last_segment(), sub.segment());
}

// zd.code duplicates the current segment's code pointer, so it must still equal that pointer after
// each edit, even if the edit moves the code.
TEST_F(SegmentTest, InsertAndDeleteKeepTheCachedCode) {
  ProgAsm main;
  main.line(10, TK_STOP);
  main.line(30, TK_STOP);
  Words l20 = stop_line(20);
  ins_code(main.segment(), 3, l20.data());
  EXPECT_EQ(zd.code, main.segment()->code);
  EXPECT_EQ(main.segment()->codesz, 9);
  EXPECT_EQ(line_number(zd.code + 3), 20);
  del_code(main.segment(), 0, 1);
  EXPECT_EQ(main.segment()->codesz, 6);
  EXPECT_EQ(line_number(zd.code), 20);
  EXPECT_EQ(zd.code, main.segment()->code);
  // Deleting the main program's last lines leaves an empty root.
  del_code(main.segment(), 0, 1);
  del_code(main.segment(), 0, 1);
  EXPECT_EQ(main.segment()->codesz, 0);
  EXPECT_EQ(zd.root_segment, main.segment());
}

// Unlike the root, which stays in the list with no code, an emptied SUB is unlinked, and
// cur_segment must then be the root.
TEST_F(SegmentTest, DeletingTheLastLineOfASubRemovesIt) {
  ProgAsm main;
  main.line(10, TK_STOP);
  ProgAsm sub;
  uint16_t name = sub.named("S", INFO_LSUB);
  sub.line(100, TK_SUB, name, SK_EOL);
  del_code(sub.segment(), 0, 1);
  EXPECT_EQ(zd.root_segment->link, nullptr);
  EXPECT_EQ(zd.cur_segment, zd.root_segment);
}

TEST_F(SegmentTest, CodeLimitIs32767Words) {
  ProgAsm main;
  Words big(255, TK_STOP);
  big[0] = 1;
  big[1] = 255;
  int n = 0;
  // Stops when another 255-word line would no longer fit. From an empty segment that is after 128
  // lines, 32640 words, which leaves 127.
  while (main.segment()->codesz + 255 <= MAX_SEGMENT_WORDS) {
    ins_code(main.segment(), main.segment()->codesz, big.data());
    ++n;
  }
  int32_t size = main.segment()->codesz;
  EXPECT_EQ(catch_error([&] { ins_code(main.segment(), 0, big.data()); }), 2);
  EXPECT_EQ(main.segment()->codesz, size);  // unchanged
  // Filling up to exactly 32767 words is allowed.
  int32_t rest = MAX_SEGMENT_WORDS - size;
  // The filler line needs at least a number, a length and one token.
  ASSERT_GE(rest, 3);
  Words fill(rest, TK_STOP);
  fill[0] = 2;
  fill[1] = static_cast<uint16_t>(rest);
  EXPECT_EQ(catch_error([&] { ins_code(main.segment(), main.segment()->codesz, fill.data()); }), 0);
  EXPECT_EQ(main.segment()->codesz, MAX_SEGMENT_WORDS);
  // The symbol table has a limit of its own: 3 words fit although the code is already full, then
  // 32767 more are refused and the size stays 3.
  Words one{0, 0, 0};
  EXPECT_EQ(catch_error([&] { append_symtab(main.segment(), one.data(), 3); }), 0);
  Words huge(MAX_SEGMENT_WORDS, 0);
  EXPECT_EQ(catch_error([&] { append_symtab(main.segment(), huge.data(), MAX_SEGMENT_WORDS); }), 2);
  EXPECT_EQ(main.segment()->symsz, 3);
}

TEST_F(SegmentTest, FindSubprogramByName) {
  ProgAsm main;
  uint16_t call = main.named("Work", INFO_LSUB);
  uint16_t other = main.named("Other", INFO_LSUB);
  uint16_t fn = main.named("Work", INFO_LNFUN);
  main.line(10, TK_STOP);
  ProgAsm sub;
  uint16_t name = sub.named("Work", INFO_LSUB);
  sub.line(100, TK_SUB, name, SK_EOL);
  // sym_entry looks ids up in the current segment's table, and these ids belong to main.
  set_cur_segment(main.segment());
  EXPECT_EQ(find_subprogram(sym_entry(call)), sub.segment());
  EXPECT_EQ(find_subprogram(sym_entry(other)), nullptr);
  EXPECT_EQ(find_subprogram(sym_entry(fn)), nullptr);  // a FN of the same name is not the SUB
  char buf[20];
  segment_name(sub.segment(), buf, sizeof buf);
  EXPECT_STREQ(buf, "Work");
  uint16_t s = main.var("Name", SYM_STRING);
  get_symname(main.segment(), s, buf, sizeof buf);
  EXPECT_STREQ(buf, "Name$");
  // A size of 3 leaves room for two characters and the terminating null.
  get_symname(main.segment(), s, buf, 3);  // bounded
  EXPECT_STREQ(buf, "Na");
}

// A symbol id whose entry does not lie inside the table raises error 999
// (the code came from a damaged file) instead of reading past the table.
TEST_F(SegmentTest, SymbolIdsOutsideTheTableAreError999) {
  ProgAsm main;
  uint16_t a = main.var("A");        // words 0-2
  uint16_t to = main.lref(20);       // words 3-5: value, info, 20
  main.line(10, TK_GOTO, symtab_id(6));  // one past the table
  main.line(20, TK_STOP);
  main.resolve();
  ProgAsm sub;
  uint16_t name = sub.named("S", INFO_LSUB);  // words 0-2
  sub.line(100, TK_SUB, name, 0);
  set_cur_segment(main.segment());
  EXPECT_EQ(sym_entry(a), main.segment()->symtab);
  EXPECT_EQ(sym_entry(to), main.segment()->symtab + 3);
  EXPECT_EQ(seg_sym_entry(sub.segment(), name), sub.segment()->symtab);
  EXPECT_EQ(catch_error([] { sym_entry(symtab_id(6)); }), 999);
  EXPECT_EQ(catch_error([] { sym_entry(symtab_id(0x7FFF)); }), 999);
  EXPECT_EQ(catch_error([] { sym_entry(symtab_id(5)); }), 999);  // its info word would be word 6
  EXPECT_EQ(catch_error([] { sym_entry(symtab_id(4)); }), 999);  // "info" 20: 4 words, two past the end
  EXPECT_EQ(catch_error([&] { seg_sym_entry(sub.segment(), to); }), 999);  // A's table, not the SUB's
  EXPECT_EQ(catch_error([] { sym_entry(6); }), 999);                        // no bit 15
  char buf[8];
  EXPECT_EQ(catch_error([&] { get_symname(sub.segment(), to, buf, sizeof buf); }), 999);
  // The execution loop reaches the table through the same check.
  run_program();
  EXPECT_EQ(zd.ERRN, 999);
  EXPECT_EQ(zd.ERRL, 10);
}

TEST_F(SegmentTest, SubscriptOnePastTheUpperBoundIsError17) {
  ProgAsm main;
  uint16_t four = main.num("4"), three = main.num("3");
  main.line(10, TK_STOP);
  int32_t bounds[] = {1, 3};  // A(1:3)
  int32_t blk = alloc_var(T_INTEGER, 1, bounds, 0);
  int32_t b, d;
  get_block(blk, &b, &d);
  // elem_offset takes its subscripts from the operands at zd.line: starting at the first gives 4,
  // above the bound of 3, and starting at the second gives 3, whose offset from the lower bound is
  // 3 - 1 = 2.
  uint16_t ops[] = {four, three};
  zd.line = ops;
  EXPECT_EQ(catch_error([&] { elem_offset(b, 1, 1); }), 17);
  zd.line = ops + 1;
  int32_t ofs = -1;
  EXPECT_EQ(catch_error([&] { ofs = elem_offset(b, 1, 1); }), 0);
  EXPECT_EQ(ofs, 2);
}

TEST_F(SegmentTest, SegmentDump) {
  ProgAsm main;
  main.line(10, TK_STOP);
  testing::internal::CaptureStderr();
  dump_seglist("test");
  std::string out = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the values after MAIN unchecked.
  EXPECT_EQ(out.rfind("\nSEGMENT-LIST - test\nType/Name            Address  Line  Exec CodeAdr  Code  SymAdr   Sym\nMAIN", 0), 0u) << out;
  EXPECT_NE(out.find("cur_segment = MAIN"), std::string::npos);
}

}  // namespace

// Word formats of stored lines and the segment list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "parser/src/program.h"

namespace {

// A literal is a head word, 0xFF00 plus the byte count, followed by the text with the first byte
// of each pair in the high half. An odd last byte is padded with zero, so "A" becomes 0xFF01,
// 0x4100, and the returned count includes the head.
TEST(Program, LiteralsPackTwoBytesAWord) {
  uint16_t w[8] = {};
  EXPECT_EQ(put_literal(w, "A", 1), 2);
  EXPECT_EQ(w[0], 0xFF01);
  EXPECT_EQ(w[1], 0x4100);
  EXPECT_EQ(put_literal(w, "!X", 2), 2);
  EXPECT_EQ(w[0], 0xFF02);
  EXPECT_EQ(w[1], 0x2158);
  EXPECT_EQ(put_literal(w, "", 0), 1);
  EXPECT_EQ(w[0], 0xFF00);
  char back[4] = {};
  put_literal(w, "abc", 3);
  unpack_text(back, w + 1, 3);
  EXPECT_STREQ(back, "abc");
  EXPECT_EQ(literal_words(3), 3);
  EXPECT_TRUE(is_literal_head(0xFF00));
}

// The low bits of the info word hold the entry length, two words more than the packed name: 15
// characters take 8 words, giving 10 or 0x00A. The type sits in the top four bits and the second
// argument is shifted by 9, so 2 adds 0x0400.
TEST(Program, NamesOfFifteenCharacters) {
  uint16_t w[8];
  const char *name = "Abcdefghijklmno";
  EXPECT_EQ(sym_pack_name(w, name, 15), 8);
  EXPECT_EQ(w[7] & 0xFF, 0);
  EXPECT_EQ(sym_info(SYM_REAL, 0, 15), 0x500A);  // entry of 10 words
  char text[16];
  EXPECT_EQ(sym_unpack_name(text, w, 8), 15);
  EXPECT_STREQ(text, name);
  EXPECT_EQ(sym_pack_name(w, "Ab", 2), 1);
  EXPECT_EQ(sym_unpack_name(text, w, 1), 2);
  EXPECT_STREQ(text, "Ab");
  EXPECT_EQ(sym_info(SYM_STRING, 2, 1), 0x4403);
}

TEST(Program, LineParts) {
  // 10 with a label: line number, length/column, label id, token, EOL
  uint16_t labelled[] = {10, uint16_t(5 | 7 << 8), 0x8004, 0x04F0, SK_EOL};
  // Without a label the statement starts at index 2. 0x0932 is only the extension prefix, so the
  // token is read from the word after it.
  uint16_t plain[] = {20, 4, 0x0932, 0x9C15};
  EXPECT_EQ(line_number(labelled), 10);
  EXPECT_EQ(line_words(labelled), 5);
  EXPECT_EQ(line_column(labelled), 7);
  EXPECT_EQ(stmt_index(labelled), 3);
  EXPECT_EQ(line_stmt_token(labelled), 0x04F0);
  EXPECT_EQ(stmt_index(plain), 2);
  EXPECT_EQ(line_stmt_token(plain), 0x9C15);
  // The top bit of the first word is a flag that line_number must mask off: 0x801E still gives 30.
  uint16_t flagged[] = {uint16_t(0x8000 | 30), 3, 0x0248};
  EXPECT_EQ(line_number(flagged), 30);
  EXPECT_EQ(next_line(labelled), labelled + 5);
  // Intermediate results are numbered in steps of four from 0x79ED, for indexes 0 to 59; 0x79EE
  // falls between two steps.
  EXPECT_EQ(tmp_word(2), 0x79ED + 8);
  EXPECT_TRUE(is_tmp_word(tmp_word(59)));
  EXPECT_FALSE(is_tmp_word(tmp_word(60)));
  EXPECT_FALSE(is_tmp_word(0x79EE));
  EXPECT_EQ(tmp_index(tmp_word(7)), 7);
  EXPECT_TRUE(stmt_group_known(27));
  EXPECT_FALSE(stmt_group_known(0));
  EXPECT_TRUE(op_group_known(0));
  EXPECT_FALSE(op_group_known(10));
}

TEST(Program, SegmentList) {
  ProgramSegment *head = nullptr;
  segment_list_attach(&head);
  ProgramSegment *a = zd__new_segment();
  ProgramSegment *b = zd__new_segment();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(head, a);
  EXPECT_EQ(a->link, b);
  EXPECT_EQ(a->magic, SEGMENT_MAGIC);
  EXPECT_EQ(a->charset, 0);
  EXPECT_EQ(a->codesz, 0);
  EXPECT_EQ(a->code, nullptr);
  a->code = static_cast<uint16_t *>(std::malloc(8));
  a->fname = strdup("X.PROG");
  // Deleting the root must also move the attached head pointer on to the next segment.
  EXPECT_EQ(zd__del_segment(a), 0);  // deleting the root
  EXPECT_EQ(head, b);
  EXPECT_EQ(segment_root(), b);
  ProgramSegment stranger{};
  EXPECT_EQ(zd__del_segment(&stranger), -1);
  EXPECT_EQ(head, b);
  EXPECT_EQ(zd__del_segment(b), 0);
  EXPECT_EQ(head, nullptr);
}

TEST(Program, ProfileCountersAreReleasedFirst) {
  ProgramSegment *head = nullptr;
  segment_list_attach(&head);
  // Being static, the counter can be used by the lambda without a capture.
  static int released = 0;
  program_env.profile_release = [](ProgramSegment *s) {
    ++released;
    std::free(s->sfa_linep);
    s->sfa_linep = nullptr;
  };
  ProgramSegment *s = zd__new_segment();
  s->fname = strdup("P");
  s->sfa_linep = static_cast<uint32_t *>(std::calloc(4, 4));
  EXPECT_EQ(zd__del_segment(s), 0);
  EXPECT_EQ(released, 1);
  // The hook is global and would otherwise stay set for later tests.
  program_env.profile_release = nullptr;
}

}  // namespace

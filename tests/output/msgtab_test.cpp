/*
 * Tests the message texts looked up by number and the message catalogue files. errmsg_func builds
 * on a number lookup and supplies a substitute text where there is no entry, while msg_load
 * reports a missing entry by returning 0. tcp_errtext does the same for socket errors, from the
 * main table or from the database library's copy. The msgcat functions share one open catalogue,
 * so the order of opening, reading and closing matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/msgtab.h"
#include "tests/support/tempdir.h"

namespace {

std::string errmsg(long n) {
  char buf[256];
  errmsg_func(n, buf, sizeof buf);
  return buf;
}

// A number without an entry yields a text that contains the number, while zero and negative
// numbers yield an empty one. Formats such as 9101 come back with their %d unfilled. The last
// number does not fit in 32 bits and must not be narrowed on the way.
TEST(MessageTable, ErrorTextsByNumber) {
  const struct {
    long n;
    const char *text;
  } cases[] = {
      {1, "Unsupported statement"},
      {19, "Improper value"},
      {44, "(ERR44): Message catalog not found"},
      {0, ""},
      {-7, ""},
      {53, "Improper file name"},
      {120, "Output field overflow"},
      {133, "Printer process terminated (broken pipe)"},
      {134, "Unable to open printer (pipe or file open failed)"},
      {233, "** No read access to specified data set"},
      {268, "OLDCV($) function references a level which does not have a break defined"},
      {320, "Set or item specifier is out of range or is an invalied set or item name"},
      {905, "No such member variable"},
      {1004, "Keyword not recognized"},
      {1005, "Operating system resource table overflow"},
      {1006, "(ERR1006): Message catalog not found"},
      {9101, "ERROR %d IN LINE %d"},
      {9200, "IMPROPER RESPONSE"},
      {10054, "Connection reset by peer"},
      {99999999999L, "(ERR99999999999): Message catalog not found"},
  };
  for (const auto &c : cases) EXPECT_EQ(errmsg(c.n), c.text) << c.n;
}

// The result is the count of characters stored: 8 bytes hold 7 and the ending zero. A missing
// entry returns 0 and leaves an empty string. The substitute text is cut the same way, to 15
// characters in 16 bytes.
TEST(MessageTable, LoadTruncatesToTheBuffer) {
  char buf[8];
  EXPECT_EQ(msg_load(19, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Imprope");
  EXPECT_EQ(msg_load(44, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  char small[16];
  errmsg_func(44, small, sizeof small);
  EXPECT_STREQ(small, "(ERR44): Messag");
}

// Number 19 has a text in the error table, yet here it counts as not found, so ordinary error
// numbers do not leak into the socket texts.
TEST(MessageTable, SocketTexts) {
  EXPECT_STREQ(tcp_errtext(0), "No Error");
  EXPECT_STREQ(tcp_errtext(10000), "No Error");
  EXPECT_STREQ(tcp_errtext(10054), "Connection reset by peer");
  EXPECT_STREQ(tcp_errtext(11004), "Valid name, no data record of requested type");
  EXPECT_STREQ(tcp_errtext(5), "[5] Message not found");
  EXPECT_STREQ(tcp_errtext(19), "[19] Message not found");
  EXPECT_STREQ(tcp_errtext(10001), "[10001] Message not found");
  EXPECT_STREQ(tcp_errtext(-3), "[-3] Message not found");
}

// Texts from this copy carry their number in front, and 0 is looked up as 10000, which the prefix
// shows. Error 905 exists in the main table but not here.
TEST(MessageTable, DatabaseLibraryCopy) {
  EXPECT_STREQ(tcp_errtext(10054, MsgTable::Db), "[10054] Connection reset by peer");
  EXPECT_STREQ(tcp_errtext(0, MsgTable::Db), "[10000] No Error");
  char buf[256];
  EXPECT_EQ(msg_load(905, buf, sizeof buf, MsgTable::Db), 0);
  EXPECT_GT(msg_load(904, buf, sizeof buf, MsgTable::Db), 0);
  EXPECT_STREQ(buf, "Duplicate member variable");
}

TEST(MessageTable, DefaultsEndWithMinusOne) {
  const struct {
    int number;
    const char *text;
  } expected[] = {{100, "ERROR %d"},
                  {101, "ERROR %d IN LINE %d"},
                  {102, "ERROR %d IN LINE %d (%s)"},
                  {200, "IMPROPER RESPONSE"}};
  int i = 0;
  for (; msg_defaults[i].number != -1; ++i) {
    // Stops the loop before it would read past the four expected entries.
    ASSERT_LT(i, 4);
    EXPECT_EQ(msg_defaults[i].number, expected[i].number);
    EXPECT_STREQ(msg_defaults[i].text, expected[i].text);
  }
  EXPECT_EQ(i, 4);
}

TEST(MessageCatalogue, OpenGetClose) {
  // Closes whatever an earlier test may have left open, so that the first read meets a closed
  // catalogue and gives 51.
  msgcat_close();
  const char *text = nullptr;
  EXPECT_EQ(msgcat_get(1, 1, "", &text), 51);

  TempDir dir;
  std::string src = dir.write("app.msg", "$set 1\n1 First message\n2 Second\n$set 2\n7 In set two\n");
  std::string cat = dir.file("app.cat");
  // The catalogue is compiled by the system's gencat, so the test needs that command on the path.
  ASSERT_EQ(std::system(("gencat " + cat + " " + src).c_str()), 0);

  ASSERT_EQ(msgcat_open(cat.c_str()), 0);
  EXPECT_TRUE(msgcat_is_open());
  ASSERT_EQ(msgcat_get(1, 2, "", &text), 0);
  EXPECT_STREQ(text, "Second");
  ASSERT_EQ(msgcat_get(2, 7, "", &text), 0);
  EXPECT_STREQ(text, "In set two");
  // A message missing from an open catalogue is no error: the result is 0 and the text is empty.
  ASSERT_EQ(msgcat_get(1, 99, "", &text), 0);
  EXPECT_STREQ(text, "");
  msgcat_close();
  EXPECT_EQ(msgcat_get(1, 1, "", &text), 51);

  EXPECT_EQ(msgcat_open(dir.file("missing.cat").c_str()), -1);
  EXPECT_FALSE(msgcat_is_open());
}

}  // namespace

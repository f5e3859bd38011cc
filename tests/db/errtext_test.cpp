// Status texts of status arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/api/zanddb32.h"

namespace {

// Only the words a case needs are set, and the rest stay 0. The reported length must equal strlen,
// so it leaves out the closing NUL. Returning a std::string copies the text out of the local
// array.
std::string text_of(int32_t w0, int32_t w5, int32_t w8, int32_t w9) {
  int32_t st[TDB_STATUS_WORDS] = {w0, 0, 0, 0, 0, w5, 0, 0, w8, w9};
  char text[TDB_ERROR_MAX];
  int32_t length = -1;
  EXPECT_EQ(tdb_error(st, text, &length), 0);
  EXPECT_EQ(length, int32_t(std::strlen(text)));
  return text;
}

// Word 0 picks the main message and word 9 is the sub-code some classes explain further. Word 5
// names the call by its low 12 bits, so 402 + 3 * 4096 still reads as DBINFO, and word 8 is the
// mode in parentheses. For storage classes the sub-code splits into bytes: 0x411 has high byte 4
// for BTE and low byte 17, giving BTE017, while the brackets show the whole value, 1041.
TEST(StatusTexts, Table) {
  struct Case {
    int32_t w0, w5, w8, w9;
    const char *text;
  } cases[] = {
      {0, 407, 1, 0, ""},
      {-21, 407, 1, 0, "DBPUT(1): Bad parameter value [-21]"},
      {-700, 401, 1, -2, "DBOPEN(1): REMOTE: Unable to connect server [-700:-2]"},
      {-804, 0, 0, 0x411, "BTree operation failed: BTE017 [-804:1041]"},
      {-801, 405, 2, 0x0105, "DBGET(2): Storage handler failure: VOLR005 [-801:261]"},
      {-803, 0, 0, 0x0E07, "FixRec operation failed: ??007 [-803:3591]"},
      {-805, 0, 0, -1, "Catalog failure: ** unknown ** [-805:-1]"},
      {-806, 0, 0, 13, "OS operation failed: errno 13 [-806:13]"},
      {-807, 0, 0, 4, "LOCK: Internal failure (4) [-807:4]"},
      {-800, 0, 0, 101, "ISAM: #101: ENOTOPEN [-800:101]"},
      {-800, 0, 0, 118, "ISAM: #118: EVIRTUAL [-800:118]"},
      {-900, 403, 1, -12, "DBCLOSE(1): DAEMON: Database not found or not accessible [-900:-12]"},
      {-900, 0, 0, -99, "Unknown status code [-900:-99]"},
      {-700, 0, 0, -10, "REMOTE: Server does not have required capabilities [-700:-10]"},
      {99, 0, 0, 0, "Unknown status code [99]"},
      {104, 407, 1, 0, "DBPUT(1): No chain head for path 4 [104]"},
      {250, 407, 1, 0, "Unknown status code [250]"},
      {-21, 499, 1, 0, "Inconsistent status information [-21]"},
      {-21, 402 + 3 * 4096, 102, 0, "DBINFO(102): Bad parameter value [-21]"},
      {-52, 404, 1, 0, "DBFIND(1): Item not an accessible seach item [-52]"},
      {-126, 409, 1, 0, "DBLOCK(1): Bad item name/numner [-126]"},
      {36, 405, 5, 0, "DBGET(5): Timeout occured during execution [36]"},
      {41, 406, 1, 0, "DBUPDATE(1): Cant alter search item [41]"},
      {-808, 0, 0, 0, "Server management failure: VOLE000 [-808:0]"},
      {-802, 0, 0, 0x811, "Node operation failed: SCE017 [-802:2065]"},
  };
  for (const Case &c : cases) EXPECT_EQ(text_of(c.w0, c.w5, c.w8, c.w9), c.text) << c.w0 << " " << c.w9;
  // A positive remote sub-code and an unnamed index-handler error are the
  // system's error texts.
  EXPECT_EQ(text_of(-700, 0, 0, 2).rfind("REMOTE: #2: ", 0), 0u);
  // rfind from position 0 tests for a prefix only, because the wording after it belongs to the
  // platform.
  EXPECT_EQ(text_of(-800, 0, 0, 2).rfind("ISAM: #2: ", 0), 0u);
}

TEST(StatusTexts, BoundedCopies) {
  int32_t st[TDB_STATUS_WORDS] = {-21, 0, 0, 0, 0, 407, 0, 0, 1, 0};
  char text[32];
  std::memset(text, 'z', sizeof text);
  int32_t length = -1;
  // The size counts the NUL: 10 leaves room for the nine characters of "DBPUT(1):".
  EXPECT_EQ(tdbn_error(st, text, 10, &length), 0);
  EXPECT_EQ(length, 9);
  EXPECT_STREQ(text, "DBPUT(1):");
  EXPECT_EQ(text[10], 'z');
  std::memset(text, 'z', sizeof text);
  // With size 0 not even a NUL is written.
  EXPECT_EQ(tdbn_error(st, text, 0, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text[0], 'z');
  // A null length pointer is accepted, and 31 characters plus the NUL fill the array exactly.
  EXPECT_EQ(tdbn_error(st, text, 32, nullptr), 0);
  EXPECT_STREQ(text, "DBPUT(1): Bad parameter value [");
}

}  // namespace

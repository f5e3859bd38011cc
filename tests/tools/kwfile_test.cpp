// The keyword-directive file library: parsing lines, listing, reading and
// rewriting files.
#include "toolutil/kwfile.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace {

// Checks the functions that parse, look up, list and rewrite keyword directives, and the one that
// moves a finished file over another. Parsing and rewriting run from tables: a loop hands each row
// to the library and names the row when a check fails, so a new case usually needs just a new row.
// Files under test lie in a TempDir made for that case. Listing goes through slots that outlive a
// single call, so its test starts with kw_init and ends by closing them all.
struct ParseCase {
  const char *line;
  int directive;
  const char *key;  // words joined by single blanks
  const char *value;
  // Position of the keyword in the library's list, counted from 1; 0 when the line is no
  // directive.
  int id;
};

// LOCK takes two key words, VOLUME, PRINTER and PORT one, the others none; what follows is the
// value. Blanks around the value are dropped and those inside it kept, so "LOCK a b  the  value  "
// gives "the  value".
const ParseCase kParses[] = {
    {"NUSERS 10", 1, "NUSERS", "10", 1},
    {"nusers 10", 0, "", "", 0},                       // keywords are upper case
    {"LOCK a", 0, "", "", 0},                          // one key word short
    {"LOCK a b", 1, "LOCK a b", "", 10},               // exactly the key words: empty value
    {"LOCK a b  the  value  ", 1, "LOCK a b", "the  value", 10},
    {"  VOLUME\tDATA   /home/app data ", 1, "VOLUME DATA", "/home/app data", 11},
    {"PRINTER \"my printer\" PIPE lp", 1, "PRINTER \"my printer\"", "PIPE lp", 12},
    {"PRINTER \"a b\"c PIPE", 1, "PRINTER \"a b\"c", "PIPE", 12},  // the quote, then to the next blank
    {"PORT \"unclosed key", 1, "PORT \"unclosed key", "", 13},
    {"DATE DD.MM.YY", 1, "DATE", "DD.MM.YY", 9},
    {"MSI DATA", 0, "", "", 0},  // not in the table
    {"", 0, "", "", 0},
    {"NDB", 1, "NDB", "", 3},
    {"NFILES 1\r", 1, "NFILES", "1", 7},
};

TEST(KeywordFile, ParseTable) {
  for (const ParseCase &c : kParses) {
    // A new object for each row, so that a refused line is compared with an empty key and value
    // and not with those of the row before.
    KeywordDirective d;
    EXPECT_EQ(kw_parse(d, c.line), c.directive) << c.line;
    EXPECT_EQ(d.key(), c.key) << c.line;
    EXPECT_EQ(d.value, c.value) << c.line;
    EXPECT_EQ(kw_keyword_id(c.line), c.id) << c.line;
  }
  // Every keyword with its count of words.
  const char *keys[] = {"NUSERS", "NTASKS", "NDB",       "NOPEN",     "NLOCKS",   "NLOCKM",  "NFILES",
                        "NBUFFS", "DATE",   "LOCK a b", "VOLUME v", "PRINTER p", "PORT p"};
  // The order of keys is the order of the ids: NUSERS is 1, DATE at index 8 is 9, PORT is 13.
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(kw_keyword_id(keys[i]), i + 1) << keys[i];
    EXPECT_TRUE(kw_valid_key(keys[i])) << keys[i];
  }
}

TEST(KeywordFile, LongKeyWordMakesNoDirective) {
  KeywordDirective d;
  // The limit on a key word lies between these two lines: 255 characters pass, 256 make the line
  // no directive.
  EXPECT_EQ(kw_parse(d, "VOLUME " + std::string(255, 'k') + " x"), 1);
  EXPECT_EQ(kw_parse(d, "VOLUME " + std::string(256, 'k') + " x"), 0);
  // The value is not a word: it may be of any length.
  EXPECT_EQ(kw_parse(d, "VOLUME k " + std::string(5000, 'v')), 1);
  EXPECT_EQ(d.value.size(), 5000u);
}

struct SetCase {
  const char *name;
  const char *before;  // null: no file
  const char *key;
  // nullopt removes the directive; an empty string keeps it with an empty value, written as the
  // key and one blank.
  std::optional<std::string_view> value;
  // 1 is success, also when there was nothing to remove; 0 refuses the text of the key or value;
  // -1 means the key is not exactly a directive's key.
  int result;
  const char *after;  // null: no file
};

const SetCase kSets[] = {
    {"replace in place", "# c\nNUSERS 5\nVOLUME A /a\n", "NUSERS", "10", 1, "# c\nNUSERS 10\nVOLUME A /a\n"},
    {"append when missing", "VOLUME A /a\n", "VOLUME B", "/b", 1, "VOLUME A /a\nVOLUME B /b\n"},
    {"append after an unterminated line", "VOLUME A /a", "VOLUME B", "/b", 1, "VOLUME A /a\nVOLUME B /b\n"},
    {"remove a missing directive keeps the content", "VOLUME A /a\n\n", "VOLUME B", std::nullopt, 1,
     "VOLUME A /a\n\n"},
    {"empty lines before a removed directive go", "A\n\n\nVOLUME A /a\n\nB\n", "VOLUME A", std::nullopt, 1,
     "A\n\nB\n"},
    {"empty lines before a replaced directive go", "A\n\n\nVOLUME A /a\nB\n", "VOLUME A", "/z", 1,
     "A\nVOLUME A /z\nB\n"},
    {"lines of blanks stay", "A\n  \nVOLUME A /a\n", "VOLUME A", std::nullopt, 1, "A\n  \n"},
    {"trailing empty lines stay before an appended line", "A\n\n\n", "NDB", "4", 1, "A\n\n\nNDB 4\n"},
    {"only the first match is replaced", "NDB 1\nNDB 2\n", "NDB", "3", 1, "NDB 3\nNDB 2\n"},
    {"quoted key words match only the same text", "PRINTER \"a b\" PIPE x\nPRINTER a PIPE y\n", "PRINTER \"a b\"",
     "FILE f", 1, "PRINTER \"a b\" FILE f\nPRINTER a PIPE y\n"},
    {"other lines are copied", "MSI DATA\nlock a b c\nTIME %H\n", "LOCK a b", "v", 1,
     "MSI DATA\nlock a b c\nTIME %H\nLOCK a b v\n"},
    {"empty value", "LOCK a b x\n", "LOCK a b", "", 1, "LOCK a b \n"},
    {"CR LF lines keep their ends", "NDB 1\r\nNUSERS 2\r\n", "NDB", "5", 1, "NDB 5\nNUSERS 2\r\n"},
    {"new file gets the one line", nullptr, "NUSERS", "10", 1, "NUSERS 10\n"},
    {"removing from a missing file creates nothing", nullptr, "NUSERS", std::nullopt, 1, nullptr},
    {"key that does not parse", "NDB 1\n", "nusers", "1", -1, "NDB 1\n"},
    {"key with a value is no key", "NDB 1\n", "NDB 1", "2", -1, "NDB 1\n"},
    {"value with a line feed is refused", "NDB 1\n", "NDB", "2\nNUSERS 9", 0, "NDB 1\n"},
    {"value with blanks around it is refused", "NDB 1\n", "NDB", " 2", 0, "NDB 1\n"},
    {"key with a line feed is refused", "NDB 1\n", "NDB\nNUSERS", "x", 0, "NDB 1\n"},
    {"key word with an unclosed quote is refused", "NDB 1\n", "PRINTER \"a", "x", 0, "NDB 1\n"},
};

TEST(KeywordFile, SetValueTable) {
  for (const SetCase &c : kSets) {
    TempDir dir;
    std::string path = dir.file("zand.config");
    if (c.before) dir.write("zand.config", c.before);
    EXPECT_EQ(kw_set_value(c.key, c.value, path), c.result) << c.name;
    if (c.after)
      EXPECT_EQ(TempDir::read(path), c.after) << c.name;
    else
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    // Counting the folder's entries shows that no temporary file stays behind, whether the call
    // succeeded or was refused.
    size_t files = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, c.after ? 1u : 0u) << c.name;
  }
}

TEST(KeywordFile, GetValueAndList) {
  TempDir dir;
  std::string path =
      dir.write("zand.config",
                "# volumes\nVOLUME WORK .   # here\nMSI WORK\nPRINTER 6 PIPE lp\nLOCK a b\nbad line\nNUSERS 10\n");
  std::string v = "stale";
  // The result is the length of the value: ".   # here" has 10 characters, since a # after the key
  // starts no comment.
  EXPECT_EQ(kw_get_value("VOLUME WORK", v, path), 10);
  EXPECT_EQ(v, ".   # here");
  EXPECT_EQ(kw_get_value("PRINTER  6", v, path), 7);
  EXPECT_EQ(v, "PIPE lp");
  EXPECT_EQ(kw_get_value("LOCK a b", v, path), 0);
  EXPECT_EQ(v, "");
  // A missing directive gives 0, just as the empty value of LOCK a b does, so the result alone
  // cannot tell them apart.
  EXPECT_EQ(kw_get_value("VOLUME NONE", v, path), 0);
  EXPECT_EQ(kw_get_value("MSI", v, path), -1);
  EXPECT_EQ(kw_get_value("NUSERS", v, dir.file("none")), 0);

  kw_init();
  int slot = kw_open(path);
  ASSERT_GE(slot, 0);
  std::vector<std::string> keys;
  std::string key;
  while (kw_next_key(slot, key) == 0) keys.push_back(key);
  // Keys come in file order without their values; the comment, "MSI WORK" and "bad line" are
  // passed over.
  EXPECT_EQ(keys, (std::vector<std::string>{"VOLUME WORK", "PRINTER 6", "LOCK a b", "NUSERS"}));
  EXPECT_EQ(kw_next_key(slot, key), 1);
  EXPECT_EQ(kw_close(slot), 0);
  // Cleared first, so that an EINVAL left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(kw_next_key(slot, key), -1);
  EXPECT_EQ(errno, EINVAL);
  int s[3];
  // Three slots can be open at once, which includes the one closed above; the fourth open fails
  // with ENOSPC.
  for (int &x : s) ASSERT_GE(x = kw_open(path), 0);
  errno = 0;
  EXPECT_EQ(kw_open(path), -1);
  EXPECT_EQ(errno, ENOSPC);
  kw_close_all();
  errno = 0;
  EXPECT_EQ(kw_close(s[0]), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(KeywordFile, ReplaceFile) {
  TempDir dir;
  std::string target = dir.write("t.cfg", "old\n");
  // An unusual mode, which a newly written file would hardly have by chance, shows that the
  // target's permissions survive the replacement.
  chmod(target.c_str(), 0604);
  std::string tmp = dir.write("new.tmp", "new\n");
  EXPECT_EQ(replace_file(tmp, target), 0);
  EXPECT_EQ(TempDir::read(target), "new\n");
  EXPECT_FALSE(std::filesystem::exists(tmp));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // A failed rename (the target is a folder) removes the temporary file.
  dir.write("folder/x", "");
  tmp = dir.write("new2.tmp", "x\n");
  EXPECT_EQ(replace_file(tmp, dir.file("folder")), -1);
  EXPECT_FALSE(std::filesystem::exists(tmp));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

TEST(KeywordFile, ReplaceFileAcrossDevices) {
  // /dev/shm is another file system than the test folder on most hosts.
  TempDir dir;
  std::string target = dir.write("t.cfg", "old\n");
  // The process id keeps test processes running at the same time from sharing this file, which
  // lies outside the TempDir.
  std::string tmp = "/dev/shm/zandtest-replace-" + std::to_string(getpid());
  {
    // The unnamed stream is destroyed at the end of the statement, so the text is written out and
    // the file closed before replace_file reads it.
    std::ofstream(tmp) << "moved\n";
  }
  if (!std::filesystem::exists(tmp)) GTEST_SKIP() << "no /dev/shm";
  // A rename cannot cross file systems, so here the content has to be copied and the temporary
  // file removed separately.
  EXPECT_EQ(replace_file(tmp, target), 0);
  EXPECT_EQ(TempDir::read(target), "moved\n");
  EXPECT_FALSE(std::filesystem::exists(tmp));
}

}  // namespace

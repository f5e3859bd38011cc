// The profile (ini file) library: reading by slots, and prof_write's
// rewrites as files before and after.
#include "toolutil/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "tests/support/tempdir.h"

namespace {

using OS = std::optional<std::string_view>;

struct WriteCase {
  // Also becomes the name of the test once its other characters are underscores, so two names must
  // differ in more than punctuation.
  const char *name;
  const char *before;  // null: the file does not exist
  const char *section;
  // Unset and empty are different things. No value removes the key, and no key either removes the
  // whole section, while an empty value is stored as "x=".
  OS key, value;
  // 1 also when there was nothing to remove; 0 when the input is refused, and then the file must
  // be unchanged.
  int result;
  const char *after;  // null: the file does not exist afterwards
};

// The lines that prof_write does not touch keep their bytes, while a line it sets is built anew as
// key=value with a plain line feed: "X = 1" becomes "x=9", and in a CR LF file only the changed
// line loses its CR. A new key goes right before the next header, even after a blank line.
// Removing a section keeps its comment lines, which then follow the section before it. Blanks
// around a value are refused, since reading strips them and would give back something else.
const WriteCase kWrites[] = {
    {"set replaces in place", "[a]\nx=1\ny=2\n", "a", "x", "9", 1, "[a]\nx=9\ny=2\n"},
    {"set keeps key case of the call", "[A]\nX = 1\n", "a", "x", "9", 1, "[A]\nx=9\n"},
    {"new key goes before the next header, after a blank line", "[a]\nx=1\n\n[b]\nz=3\n", "a", "y", "2", 1,
     "[a]\nx=1\n\ny=2\n[b]\nz=3\n"},
    {"new key at the end of the last section", "[a]\nx=1\n", "a", "y", "2", 1, "[a]\nx=1\ny=2\n"},
    {"new section appended", "[a]\nx=1\n", "b", "y", "2", 1, "[a]\nx=1\n\n[b]\ny=2\n"},
    {"unterminated last line is ended first", "[a]\nx=1", "a", "y", "2", 1, "[a]\nx=1\ny=2\n"},
    {"unterminated last line before a new section", "[a]\nx=1", "b", "y", "2", 1, "[a]\nx=1\n\n[b]\ny=2\n"},
    {"remove the first of two equal keys", "[a]\nx=1\nx=2\n", "a", "x", std::nullopt, 1, "[a]\nx=2\n"},
    {"remove a missing key changes nothing", "[a]\nx=1", "a", "q", std::nullopt, 1, "[a]\nx=1"},
    {"remove section keeps its comments, drops blank lines before it",
     "[a]\nx=1\n\n  \n[b]\n; note\ny=2\n# more\nother\n[c]\nz=3\n", "b", std::nullopt, std::nullopt, 1,
     "[a]\nx=1\n; note\n# more\n[c]\nz=3\n"},
    {"remove a missing section changes nothing", "[a]\nx=1\n\n", "b", std::nullopt, std::nullopt, 1,
     "[a]\nx=1\n\n"},
    {"header with blanks inside its brackets", "[  Program ]\nTitle = old \n", "program", "Title", "new", 1,
     "[  Program ]\nTitle=new\n"},
    {"the empty section: before the first header", "x=1\n[a]\nx=2\n", "", "x", "5", 1, "x=5\n[a]\nx=2\n"},
    {"the empty section: new key before the first header", "[a]\nx=2\n", "", "y", "5", 1, "y=5\n[a]\nx=2\n"},
    {"comments and other lines inside a section are kept", "[a]\n;c\nnot an entry\nx=1\n", "a", "x", "2", 1,
     "[a]\n;c\nnot an entry\nx=2\n"},
    {"a value may be empty", "[a]\nx=1\n", "a", "x", "", 1, "[a]\nx=\n"},
    {"CR LF lines are copied as they are", "[a]\r\nx=1\r\ny=2\r\n", "a", "x", "3", 1, "[a]\r\nx=3\ny=2\r\n"},
    {"missing file: set creates it", nullptr, "a", "x", "1", 1, "[a]\nx=1\n"},
    {"missing file, empty section", nullptr, "", "x", "1", 1, "x=1\n"},
    {"missing file: remove key creates nothing", nullptr, "a", "x", std::nullopt, 1, nullptr},
    {"missing file: remove section creates nothing", nullptr, "a", std::nullopt, std::nullopt, 1, nullptr},
    // Input that could not be read back as written is refused.
    {"value with a line feed", "[a]\n", "a", "x", "1\ny=2", 0, "[a]\n"},
    {"value with a carriage return", "[a]\n", "a", "x", "1\r", 0, "[a]\n"},
    {"key with an equals sign", "[a]\n", "a", "x=y", "1", 0, "[a]\n"},
    {"key with a leading blank", "[a]\n", "a", " x", "1", 0, "[a]\n"},
    {"key with a trailing blank", "[a]\n", "a", "x ", "1", 0, "[a]\n"},
    {"key starting with a bracket", "[a]\n", "a", "[x", "1", 0, "[a]\n"},
    {"key starting with a semicolon", "[a]\n", "a", ";x", "1", 0, "[a]\n"},
    {"key starting with a hash", "[a]\n", "a", "#x", "1", 0, "[a]\n"},
    {"section with a closing bracket", "[a]\n", "a]b", "x", "1", 0, "[a]\n"},
    {"section with a line feed", "[a]\n", "a\n[b", "x", "1", 0, "[a]\n"},
    {"value with blanks around it", "[a]\n", "a", "x", " 1 ", 0, "[a]\n"},
    {"refused on a missing file creates nothing", nullptr, "a", "x=", "1", 0, nullptr},
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, FileBeforeAndAfter) {
  const WriteCase &c = GetParam();
  TempDir dir;
  std::string path = dir.file("f.ini");
  // With no text before, the file is not created, and the write starts from an empty folder.
  if (c.before) dir.write("f.ini", c.before);
  EXPECT_EQ(prof_write(c.section, c.key, c.value, path), c.result);
  struct stat st;
  if (c.after) {
    EXPECT_EQ(TempDir::read(path), c.after);
  } else {
    EXPECT_NE(stat(path.c_str(), &st), 0);
  }
  // No temporary file is left beside the file.
  size_t files = 0;
  // Counts all entries of the folder, so a leftover of any name would be noticed.
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, c.after ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase> &i) {
                           // gtest allows only letters, digits and underscores in a test name. The
                           // cast is needed because isalnum is undefined for negative char values.
                           std::string n;
                           for (const char *p = i.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

TEST(Profile, SetTwiceLeavesOneLineAtThePlaceOfTheFirst) {
  TempDir dir;
  std::string path = dir.write("f.ini", "[a]\nk=0\nx=1\n[b]\n");
  EXPECT_EQ(prof_write("a", "k", "1", path), 1);
  // K finds the line of k, since keys compare without regard to case, and the line takes the
  // spelling of the last call: k=0, then k=1, then K=2.
  EXPECT_EQ(prof_write("a", "K", "2", path), 1);
  EXPECT_EQ(TempDir::read(path), "[a]\nK=2\nx=1\n[b]\n");
}

TEST(Profile, LongLinesAreWhole) {
  // A line of any length is one line: its tail never passes for a header or
  // an entry, and a long value survives a save of another key.
  TempDir dir;
  std::string longval(5000, 'v');
  // Makes the x line over 3000 characters long, with a header's text at its very end. A reader
  // that took lines in pieces could find "[evil]" alone in one of them.
  std::string tail = std::string(2000, ' ') + "[evil]\n";
  std::string text = "[a]\nlong=" + longval + "\nx=" + std::string(1100, 'y') + tail + "[b]\n";
  std::string path = dir.write("f.ini", text);
  EXPECT_EQ(prof_get_string("a", "long", "-", path), longval);
  // The section does not exist yet, so the write has to append it at the end instead of adding the
  // key after the long line.
  EXPECT_EQ(prof_write("evil", "k", "v", path), 1);
  EXPECT_EQ(TempDir::read(path), text + "\n[evil]\nk=v\n");
  EXPECT_EQ(prof_write("a", "x", "1", path), 1);
  EXPECT_EQ(prof_get_string("a", "long", "-", path), longval);
}

TEST(Profile, KeepsTheModeAndFollowsSymbolicLinks) {
  TempDir dir;
  std::string real = dir.write("real.ini", "[a]\nx=1\n");
  // A mode that a newly created file would not normally get, so it survives only if the rewrite
  // carries it over.
  chmod(real.c_str(), 0640);
  std::string link = dir.file("link.ini");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // Written through the link: the target has to change and the link has to stay a link, which a
  // plain rename over the given path would break.
  EXPECT_EQ(prof_write("a", "x", "2", link), 1);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it to the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TempDir::read(real), "[a]\nx=2\n");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask leaves out the file type bits, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(Profile, UnwritableFolderFailsAndKeepsTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  std::string path = dir.write("sub/f.ini", "[a]\nx=1\n");
  // The folder can be entered and read, but nothing can be created in it. The file itself is still
  // writable, so the expected failure shows that a rewrite needs a new file in the folder.
  chmod(dir.file("sub").c_str(), 0500);
  EXPECT_EQ(prof_write("a", "x", "2", path), 0);
  EXPECT_EQ(prof_write("b", "x", "2", dir.file("sub/new.ini")), 0);
  // Without write permission on the folder its files could not be deleted afterwards.
  chmod(dir.file("sub").c_str(), 0700);
  EXPECT_EQ(TempDir::read(path), "[a]\nx=1\n");
}

TEST(Profile, GetString) {
  TempDir dir;
  // Has blanks around a section name, a key and a value, and the key Title in two sections.
  std::string path = dir.write("f.ini", "top = 1\n[ Program ]\n Title =  my app  \nx=1\n[other]\nTitle=no\n");
  // Section and key names match in any case, and only the blanks around a value go: "my app" keeps
  // the one inside. The empty section ends at the first header, so x, which stands under Program,
  // is not found there.
  struct Case {
    const char *section, *key, *expect;
  } cases[] = {
      {"program", "TITLE", "my app"}, {"Program", "x", "1"},  {"other", "title", "no"},
      {"", "top", "1"},               {"", "x", "dflt"},      {"missing", "x", "dflt"},
      {"Program", "missing", "dflt"},
  };
  for (const Case &c : cases) EXPECT_EQ(prof_get_string(c.section, c.key, "dflt", path), c.expect) << c.key;
  // A file that does not exist gives the default, just as a missing key does.
  EXPECT_EQ(prof_get_string("a", "b", "dflt", dir.file("none.ini")), "dflt");
}

TEST(Profile, SlotsWalkSectionsAndEntries) {
  TempDir dir;
  std::string path = dir.write("f.ini", "a=0\n[ One ]\n; c\nk1 = v1\nnoise\nK2=v2\n\n[two]\nk3=\n");
  prof_init();
  // The empty section name puts the slot at the lines before the first header.
  int slot = prof_open(path, "");
  ASSERT_GE(slot, 0);
  std::string key, value, name;
  ASSERT_EQ(prof_next_entry(slot, key, value), 0);
  // Keys and section names come back in upper case, values as they stand in the file.
  EXPECT_EQ(key + "=" + value, "A=0");
  // The header ends the section, and the slot stays at it.
  EXPECT_EQ(prof_next_entry(slot, key, value), 1);
  EXPECT_EQ(prof_next_section(slot, name), 0);
  EXPECT_EQ(name, "ONE");
  ASSERT_EQ(prof_next_entry(slot, key, value), 0);
  EXPECT_EQ(key + "=" + value, "K1=v1");
  // The line "noise" has no equals sign and is passed over, as the comment line was before k1.
  ASSERT_EQ(prof_next_entry(slot, key, value), 0);
  EXPECT_EQ(key + "=" + value, "K2=v2");
  EXPECT_EQ(prof_next_entry(slot, key, value), 1);
  // Asked again, the answer is the same: the slot does not run on into the next section.
  EXPECT_EQ(prof_next_entry(slot, key, value), 1);
  EXPECT_EQ(prof_next_section(slot, name), 0);
  EXPECT_EQ(name, "TWO");
  EXPECT_EQ(prof_next_entry(slot, key, value), 0);
  EXPECT_EQ(key + "=" + value, "K3=");
  // 1 means that no section is left, which is no error; errors are -1.
  EXPECT_EQ(prof_next_section(slot, name), 1);
  // Seeking goes back to the start.
  EXPECT_EQ(prof_seek_section(slot, "one"), 0);
  ASSERT_EQ(prof_next_entry(slot, key, value), 0);
  EXPECT_EQ(key, "K1");
  // A search that fails leaves the slot at the end of the file, so no entries of another section
  // follow by mistake.
  EXPECT_EQ(prof_seek_section(slot, "three"), 1);
  EXPECT_EQ(prof_next_entry(slot, key, value), 1);
  EXPECT_EQ(prof_close(slot), 0);
  prof_close_all();
}

TEST(Profile, SlotErrors) {
  TempDir dir;
  std::string path = dir.write("f.ini", "[a]\n");
  prof_init();
  // Three slots are all there are, numbered 0 to 2; the fourth open fails with ENOSPC.
  int s[3];
  for (int &x : s) ASSERT_GE(x = prof_open(path, "a"), 0);
  // A call that succeeds need not reset errno, so it is cleared before each call whose errno is
  // checked.
  errno = 0;
  EXPECT_EQ(prof_open(path, "a"), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(prof_close(s[1]), 0);
  EXPECT_EQ(prof_open(path, "missing"), s[1]);  // the freed slot, at the end of the file
  std::string k, v;
  EXPECT_EQ(prof_next_entry(s[1], k, v), 1);
  errno = 0;
  // The file is missing too, but all slots are taken again, and that is found first. Once s[0] is
  // closed, the same call gives ENOENT.
  EXPECT_EQ(prof_open(dir.file("none.ini"), ""), -1);
  EXPECT_EQ(errno, ENOSPC);
  prof_close(s[0]);
  errno = 0;
  EXPECT_EQ(prof_open(dir.file("none.ini"), ""), -1);
  EXPECT_EQ(errno, ENOENT);
  // One number below the range, one above it, and one inside it whose slot is closed: the failed
  // open before this did not keep it.
  for (int bad : {-1, 3, s[0]}) {
    errno = 0;
    EXPECT_EQ(prof_close(bad), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(prof_next_section(bad, k), -1);
    EXPECT_EQ(prof_next_entry(bad, k, v), -1);
    EXPECT_EQ(prof_seek_section(bad, ""), -1);
  }
  prof_close_all();
  // s[2] was still open before prof_close_all(), so the failure here shows that it was closed by
  // it.
  EXPECT_EQ(prof_close(s[2]), -1);
}

}  // namespace

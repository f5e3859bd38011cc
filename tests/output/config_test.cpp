/*
 * Feeds small configuration texts to the reader and checks the tables it leaves behind: volumes,
 * printers, the MSI name and the date and time formats. The fixture writes the texts into a
 * temporary folder and passes the user file's path before the system file's; the tests then query
 * the result. That result is process-wide state, so it is cleared around every test and between
 * rounds within one. A good read returns 1 and a reported error -1, while having no volume or an
 * undefined MSI ends the process, which takes death tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/src/zconfig.h"
#include "tests/support/tempdir.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_config(); }
  void TearDown() override { clear_config(); }

  // Reads `rc` as zand.rc and `sys` as zand.config (null: file absent).
  int read(const char *rc, const char *sys) {
    // A null argument skips the write but its path is still passed, so the reader meets a file
    // that does not exist. A file written by an earlier call in the same test stays.
    std::string rc_path = dir.file("home/zand.rc"), sys_path = dir.file("etc/zand.config");
    if (rc) dir.write("home/zand.rc", rc);
    if (sys) dir.write("etc/zand.config", sys);
    return read_config_files(rc_path.c_str(), sys_path.c_str());
  }

  std::string path_of(const char *name) {
    char buf[EXPANDED_PATH_MAX + 1];
    int idx = -1;
    if (map_device(name, buf, sizeof buf, &idx) != 0) return "<none>";
    return buf;
  }

  TempDir dir;
};

TEST_F(ConfigTest, EveryStatement) {
  ASSERT_EQ(read("# per-user settings\n"
                 "\n"
                 "VOLUME DATA /home/app/data\n"
                 "volume WORK tape $ZT_WORKDIR/work   # second word ignored\n"
                 "MSI WORK\n"
                 "PRINTER 6 JEX PIPE lpcmd\n"
                 "PRINTER 7 OTHER FILE '/tmp/print out'\n"
                 "PRINTER 12 SYSTEM \"Office1\"\n"
                 "printer -2 pipe 'sort -r'\n"
                 "PORT 20 COM1\n"
                 "DATE DD.MM.YY\n"
                 "TIME %H.%M\n",
                 nullptr),
            1);
  ASSERT_EQ(volume_count(), 2);
  EXPECT_STREQ(volume_at(0)->name, "DATA");
  // The path is stored as written, dollar sign included; expansion waits until map_device builds a
  // path.
  EXPECT_STREQ(volume_at(1)->path, "$ZT_WORKDIR/work");
  EXPECT_STREQ(msi_name(), "WORK");

  // Rows come in file order, and PORT shares the table with PRINTER. The language is 1 for JEX and
  // also when no language word is given, 0 for OTHER and for PORT.
  const struct {
    int sc, kind, language;
    const char *text;
  } printers[] = {{6, PK_PIPE, 1, "lpcmd"},
                  {7, PK_FILE, 0, "/tmp/print out"},
                  {12, PK_SYSTEM, 1, "Office1"},
                  {-2, PK_PIPE, 1, "sort -r"},
                  {20, PK_PORT, 0, "COM1"}};
  ASSERT_EQ(printer_count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(printer_at(i)->select_code, printers[i].sc);
    EXPECT_EQ(printer_at(i)->kind, printers[i].kind);
    EXPECT_EQ(printer_at(i)->language, printers[i].language);
    EXPECT_STREQ(printer_at(i)->text, printers[i].text);
    int kind = -1;
    char text[PRINTER_TEXT_MAX + 1];
    EXPECT_EQ(get_printer(printers[i].sc, &kind, text), 1);
    EXPECT_EQ(kind, printers[i].kind);
    EXPECT_STREQ(text, printers[i].text);
  }
  EXPECT_EQ(get_printer(5, nullptr, nullptr), -1);
  // DATE's letter groups are turned into percent conversions, while a TIME text already written
  // with them is kept.
  EXPECT_STREQ(date_format(), "%d.%m.%y");
  EXPECT_STREQ(time_format(), "%H.%M");

  char name[VOLUME_NAME_MAX + 1];
  const char *templates[2] = {};
  // The index counts from 0: of the two volumes, 1 is WORK and 2 is past the end.
  EXPECT_EQ(get_device(1, name, templates), 0);
  EXPECT_STREQ(name, "WORK");
  EXPECT_STREQ(templates[0], ":XXXXXX");
  EXPECT_STREQ(templates[1], "XXX");
  EXPECT_EQ(get_device(2, name, nullptr), -1);
}

TEST_F(ConfigTest, UserFileComesFirst) {
  // The user file wins where both files speak (DATE, PRINTER 6), the system file fills the gaps
  // (MSI, TIME), and the volumes of both are joined in reading order.
  ASSERT_EQ(read("VOLUME A /a\nDATE MM/DD/YY\nPRINTER 6 PIPE first\n",
                 "VOLUME B /b\nMSI B\nDATE DD.MM.YY\nTIME %H\nPRINTER 6 PIPE second\n"),
            1);
  ASSERT_EQ(volume_count(), 2);
  EXPECT_STREQ(volume_at(0)->name, "A");
  EXPECT_STREQ(volume_at(1)->name, "B");
  EXPECT_STREQ(msi_name(), "B");
  EXPECT_STREQ(date_format(), "%m/%d/%y");
  EXPECT_STREQ(time_format(), "%H");
  char text[PRINTER_TEXT_MAX + 1];
  int kind;
  ASSERT_EQ(get_printer(6, &kind, text), 1);
  EXPECT_STREQ(text, "first");
}

TEST_F(ConfigTest, LaterMsiDateTimeChangeNothing) {
  ASSERT_EQ(read("VOLUME A /a\nVOLUME B /b\nMSI B\nMSI A\nDATE %Y\nDATE MM/DD/YY\nTIME x\nTIME y\n",
                 nullptr),
            1);
  EXPECT_STREQ(msi_name(), "B");
  EXPECT_STREQ(date_format(), "%Y");
  EXPECT_STREQ(time_format(), "x");
  EXPECT_EQ(path_of(nullptr), "/b/");
}

TEST_F(ConfigTest, DefaultsWithoutMsiDateTime) {
  // With no MSI statement, the first volume serves as the default for a null or empty name.
  ASSERT_EQ(read(nullptr, "VOLUME FIRST /f\nVOLUME SECOND /s\n"), 1);
  EXPECT_EQ(path_of(""), "/f/");
  EXPECT_EQ(path_of(nullptr), "/f/");
  EXPECT_STREQ(date_format(), "%m/%d/%y");
  EXPECT_STREQ(time_format(), "%H:%M:%S");
}

TEST_F(ConfigTest, VolumeNamesCompareExactly) {
  // Keywords may be lower case, volume names may not differ in case. MSI also stands before its
  // VOLUME here, so the name cannot be checked until later lines are read.
  ASSERT_EQ(read("msi DATA\nVOLUME DATA /d\n", nullptr), 1);
  EXPECT_EQ(path_of("DATA"), "/d/");
  EXPECT_EQ(path_of("data"), "<none>");
  EXPECT_EQ(map_device("data", nullptr, 0, nullptr), -1);
}

TEST_F(ConfigTest, PathExpansion) {
  ScopedEnv a("ZTA", "/var/a");
  ScopedEnv b("ZTB2", "x");
  ScopedEnv unset("ZTUNSET", nullptr);
  ScopedEnv empty("ZTEMPTY", "");
  ASSERT_EQ(read("VOLUME V1 /data\n"
                 "VOLUME V2 /data/\n"
                 "VOLUME V3 ''\n"
                 "VOLUME V4 $ZTA/sub\n"
                 "VOLUME V5 $ZTA$ZTB2.y\n"
                 "VOLUME V6 /p/$ZTUNSET/q\n"
                 "VOLUME V7 /p/$ZTEMPTY\n"
                 "VOLUME V8 /cost$/x\n"
                 "VOLUME V9 $\n"
                 "VOLUME V10 $ZTA_x\n",
                 nullptr),
            1);
  // A slash is added unless the path is empty or already ends in one. A variable name stops at a
  // character such as '.' or '_': V5 gives "/var/a" + "x" + ".y" + "/", and V10 reads ZTA, not
  // ZTA_x. Unset and empty variables stay in the path as written, as does a '$' with no name after
  // it.
  const struct {
    const char *name, *path;
  } cases[] = {{"V1", "/data/"},          {"V2", "/data/"},
               {"V3", ""},                {"V4", "/var/a/sub/"},
               {"V5", "/var/ax.y/"},      {"V6", "/p/$ZTUNSET/q/"},
               {"V7", "/p/$ZTEMPTY/"},   {"V8", "/cost$/x/"},
               {"V9", "$/"},
               {"V10", "/var/a_x/"}};
  for (const auto &c : cases) EXPECT_EQ(path_of(c.name), c.path) << c.name;
}

TEST_F(ConfigTest, ExpandedPathThatDoesNotFit) {
  std::string big(200, 'z');
  ScopedEnv v("ZTBIG", big.c_str());
  // Expansion gives 200 + 1 + 200 characters plus the closing slash, 402 in all, which must be
  // refused rather than cut.
  ASSERT_EQ(read("VOLUME V $ZTBIG/$ZTBIG\n", nullptr), 1);
  char buf[EXPANDED_PATH_MAX + 1];
  EXPECT_EQ(map_device("V", buf, sizeof buf, nullptr), -2);
  int idx = -1;
  // Without a buffer no path is asked for, so the same volume is found and its index set.
  EXPECT_EQ(map_device("V", nullptr, 0, &idx), 0);
  EXPECT_EQ(idx, 0);
}

// One faulty line, the number of spaces printed before the caret (so a position counted from 0)
// and the message expected under it.
struct BadLine {
  const char *line;
  int column;
  const char *message;
};

TEST_F(ConfigTest, SyntaxErrorsShowLineCaretAndMessage) {
  const std::string long_path(128, 'p');
  // The path here has 129 characters: the slash, 127 of the 'p's and the 'q'.
  const std::string long_line = "VOLUME X /" + long_path.substr(1) + "q";
  // The caret stands at the start of an unknown word ("lpr", 10) but just after a known one in the
  // wrong place ("PORT", 18). A number too large to hold counts as an illegal value, not as an
  // improper number. A '#' starts a comment even inside quotes, so "x#y" lacks its closing quote
  // at column 11. VOLUME takes at most two words after the name; the third, at 14, is the error.
  const BadLine cases[] = {
      {"FOO x", 0, "token expected"},
      {"  JEX 1", 5, "Illegal token"},
      {"PIPE x", 4, "Illegal token"},
      {"PRINTER x PIPE cmd", 8, "Improper numeric value"},
      {"PRINTER - PIPE cmd", 8, "Improper numeric value"},
      {"PRINTER 100 PIPE cmd", 8, "Illegal value"},
      {"PRINTER -3 PIPE cmd", 8, "Illegal value"},
      {"PRINTER 99999999999999 PIPE cmd", 8, "Illegal value"},
      {"PRINTER 9 PIPE cmd", 9, "Printer select codes 8 .. 10 are reserved"},
      {"PRINTER 6 JEX PORT x", 18, "'PIPE', 'SYSTEM' or 'FILE' expected"},
      {"PRINTER 6 lpr", 10, "'PIPE', 'SYSTEM' or 'FILE' expected"},
      {"PRINTER 6 PIPE", 14, "String value expected"},
      {"VOLUME", 6, "String value expected"},
      {"VOLUME A # comment", 9, "String value expected"},
      {"VOLUME A 'x", 11, "Missing quote"},
      {"VOLUME A \"x#y\"", 11, "Missing quote"},
      {"VOLUME ABCDEFGHI /x", 7, "String length exceeds maximum"},
      {long_line.c_str(), 9, "String length exceeds maximum"},
      {"VOLUME A /x y z", 14, "EOL or '#' expected"},
      {"MSI A B", 6, "EOL or '#' expected"},
      {"PORT 20", 7, "String value expected"},
      {"PORT 100 X", 5, "Illegal value"},
      {"DATE", 4, "String value expected"},
      {"TIME 'a' b", 9, "EOL or '#' expected"},
  };
  for (const BadLine &c : cases) {
    clear_config();
    // The good lines on both sides show that earlier rows survive and that reading stops at the
    // fault: LATER must not appear.
    std::string text = std::string("VOLUME OK /ok\n") + c.line + "\nVOLUME LATER /later\n";
    testing::internal::CaptureStderr();
    int rc = read(text.c_str(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1) << c.line;
    std::string expected = std::string(c.line) + "\n" + std::string(c.column, ' ') +
                           "^\nIllegal config file: " + c.message + "\n";
    EXPECT_EQ(err, expected) << c.line;
    // Rows of earlier lines stay; parsing of the file stopped at the error.
    ASSERT_EQ(volume_count(), 1) << c.line;
    EXPECT_STREQ(volume_at(0)->name, "OK");
  }
}

TEST_F(ConfigTest, LongestFieldsAreAccepted) {
  std::string path(VOLUME_PATH_MAX, 'p');
  std::string fmt(FORMAT_MAX, 'f');
  std::string text = "VOLUME ABCDEFGH " + path + "\nDATE " + fmt + "\n";
  ASSERT_EQ(read(text.c_str(), nullptr), 1);
  EXPECT_STREQ(volume_at(0)->name, "ABCDEFGH");
  EXPECT_EQ(std::string(volume_at(0)->path), path);
  EXPECT_EQ(std::string(date_format()), fmt);
}

TEST_F(ConfigTest, ErrorInOneFileStillReadsTheOther) {
  testing::internal::CaptureStderr();
  // The result is -1 although the system file was read in full, so a caller cannot take -1 to mean
  // that nothing was loaded.
  EXPECT_EQ(read("BAD\n", "VOLUME S /s\n"), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Illegal config file: token expected"), std::string::npos);
  EXPECT_EQ(volume_count(), 1);
}

TEST_F(ConfigTest, UnreadableFileIsAnError) {
  testing::internal::CaptureStderr();
  // /etc/passwd is a plain file, so a path below it fails with a different error from a missing
  // file, which would be accepted. No volume is defined either, yet the call returns instead of
  // ending the process.
  EXPECT_EQ(read_config_files("/etc/passwd/zand.rc", nullptr), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("/etc/passwd/zand.rc: ", 0), 0u) << err;
}

TEST_F(ConfigTest, CarriageReturnsAndNulBytes) {
  ASSERT_EQ(read("VOLUME A /a\r\nMSI A\r\n", nullptr), 1);
  EXPECT_EQ(path_of("A"), "/a/");
  clear_config();
  // A NUL byte ends a word; what follows it is not a statement.
  dir.write("home/zand.rc", std::string("VOLUME B /b\0c\n", 14));
  testing::internal::CaptureStderr();
  // The echoed line stops at the NUL: 11 characters, with the caret right after them.
  EXPECT_EQ(read_config_files(dir.file("home/zand.rc").c_str(), nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VOLUME B /b\n           ^\nIllegal config file: EOL or '#' expected\n");
}

using ConfigDeathTest = ConfigTest;

TEST_F(ConfigDeathTest, NoVolumesEndsTheProcess) {
  // The read runs in a child process, so the exit does not end the test run and the parent's
  // configuration stays as it was.
  EXPECT_EXIT(read(nullptr, nullptr), testing::ExitedWithCode(1),
              "^Illegal config file: No VOLUMEs defined at all\n$");
  EXPECT_EXIT(read("# only comments\nDATE %Y\n", nullptr), testing::ExitedWithCode(1),
              "No VOLUMEs defined at all");
}

TEST_F(ConfigDeathTest, UndefinedMsiEndsTheProcess) {
  // A volume exists, so the check for no volumes passes and the one for the MSI name is what ends
  // the process.
  EXPECT_EXIT(read("MSI NOPE\n", "VOLUME A /a\n"), testing::ExitedWithCode(1),
              "^Illegal config file: Specified MSI device is undefined\n$");
}

TEST(ReadConfig, FindsBothFiles) {
  // No fixture is used here, so the test clears the shared configuration itself, at both ends.
  clear_config();
  TempDir dir;
  dir.write("home/zand.rc", "VOLUME USER /u\n");
  dir.write("etc/zand.config", "VOLUME SYS /s\nMSI SYS\n");
  std::string settings = dir.write("settings.ini", "[Directories]\nBaseDirectory = " + dir.path() +
                                                       "\netc = " + dir.file("etc") + "\n");
  ScopedEnv s("ZANDREL_SETTINGS", settings.c_str());
  {
    // HOME ends in a slash here, and zand.rc must still be found below it.
    ScopedEnv home("HOME", (dir.file("home") + "/").c_str());
    ASSERT_EQ(read_config(), 1);
    ASSERT_EQ(volume_count(), 2);
    EXPECT_STREQ(volume_at(0)->name, "USER");
    EXPECT_STREQ(msi_name(), "SYS");
  }
  clear_config();
  {
    // Without HOME the user file is left out and the system file alone must be enough.
    ScopedEnv home("HOME", nullptr);
    ASSERT_EQ(read_config(), 1);
    ASSERT_EQ(volume_count(), 1);
    EXPECT_STREQ(volume_at(0)->name, "SYS");
  }
  clear_config();
}

}  // namespace

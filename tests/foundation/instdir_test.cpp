/*
 * Checks how installation directories are found in the settings files: a folder's own value is
 * taken first, otherwise the folder name is appended to BaseDirectory. Each test writes its
 * system.ini and sets both environment variables before the first lookup, so the settings of the
 * machine it runs on stay out.
 */
#include "base/instdir.h"

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "tests/support/tempdir.h"

namespace {

class InstDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = settings::system_file();
    settings::set_system_file(dir.file("system.ini"));
  }
  void TearDown() override { settings::set_system_file(saved); }
  TempDir dir;
  std::string saved;
};

TEST_F(InstDirTest, OnlyBaseDirectory) {
  dir.write("system.ini", "[Directories]\nBaseDirectory=/opt/zandrel\n");
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("nouser").c_str());
  EXPECT_STREQ(get_etc_dir(), "/opt/zandrel/etc");
  EXPECT_STREQ(get_dll_dir(), "/opt/zandrel/dll");
  EXPECT_STREQ(get_terminfo_dir(), "/opt/zandrel/terminfo");
  char buf[64];
  // The returned length leaves out the NUL: "/opt/zandrel" has 12 characters.
  EXPECT_EQ(get_basedir(buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "/opt/zandrel");
}

TEST_F(InstDirTest, UserValueOverridesSystem) {
  // The user's etc value wins; BaseDirectory comes from the system file.
  dir.write("system.ini", "[Directories]\nBaseDirectory=/opt/zandrel\netc=/sys/etc\n");
  // The user file is sought as zandrel/settings.ini below XDG_CONFIG_HOME, which is set to the
  // "user" directory below.
  dir.write("user/zandrel/settings.ini", "[Directories]\netc=/home/me/etc\n");
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("user").c_str());
  EXPECT_STREQ(get_etc_dir(), "/home/me/etc");
  EXPECT_STREQ(get_dll_dir(), "/opt/zandrel/dll");
}

TEST_F(InstDirTest, QueryValueLengthsAndLimits) {
  dir.write("system.ini", "Shell=/bin/bash -c\n[Directories]\nBaseDirectory=/b\n");
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("nouser").c_str());
  char buf[32];
  // A null section name reads the values that stand ahead of the first section header.
  EXPECT_EQ(reg_query_value(nullptr, "Shell", buf, sizeof buf), 12);
  EXPECT_STREQ(buf, "/bin/bash -c");
  // A lookup in a named section does not fall back to the values ahead of it.
  EXPECT_EQ(reg_query_value("Directories", "Shell", buf, sizeof buf), -1);
  EXPECT_EQ(reg_query_value(nullptr, "Shell", buf, 12), -1);  // no room for the NUL
  EXPECT_EQ(reg_query_value(nullptr, "Shell", buf, 13), 12);
}

TEST_F(InstDirTest, MissingBaseDirectoryEndsWithStatus2) {
  dir.write("system.ini", "[Directories]\nbin=/x\n");
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("nouser").c_str());
  // The lookup ends the process, so EXPECT_EXIT runs it in a child and matches the pattern against
  // the child's stderr.
  EXPECT_EXIT(get_terminfo_dir(), ::testing::ExitedWithCode(2),
              "^Unable to obtain QV Zandrel\\\\Directories\\\\BaseDirectory\n"
              "QV Zandrel: Unable to obtain QV Zandrel\\\\Directories\\\\BaseDirectory\\.\n"
              "Please check QV Zandrel Registry settings\\.\n$");
}

TEST_F(InstDirTest, FolderValueNeedsNoBaseDirectory) {
  dir.write("system.ini", "[Directories]\netc=/only/etc\n");
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("nouser").c_str());
  EXPECT_STREQ(get_etc_dir(), "/only/etc");
}

}  // namespace

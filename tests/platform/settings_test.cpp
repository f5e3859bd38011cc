/*
 * Checks how a setting is looked up across an environment-named file, a user file and a system
 * file. The fixture writes all three into a temporary directory, and each test then sets or unsets
 * environment variables through ScopedEnv, so the same files give different search orders. The
 * system path is global to the process, so it is saved before each test and put back after it. The
 * last test also reads one file directly to pin down how odd lines are parsed.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace {

// Three settings files: env, user (through XDG_CONFIG_HOME) and system.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_file = dir.write("env.ini",
                         "Shell = /bin/envsh -c\n"
                         "[Directories]\n"
                         "etc = /env/etc\n");
    dir.write("xdg/zandrel/settings.ini",
              "[directories]\n"
              "ETC = /user/etc\n"
              "tmp = /user/tmp\n"
              "[Manuals]\n"
              "URL = \"http://user/manual\"\n");
    // Only this file has BaseDirectory and bin, so finding them proves that the search goes on
    // past files that lack a name.
    sys_file = dir.write("sys/settings.ini",
                         "# installed\n"
                         "Shell=/bin/syssh -c\n"
                         "[Directories]\n"
                         "BaseDirectory=/opt/zand\n"
                         "etc=/sys/etc\n"
                         "tmp=/sys/tmp\n"
                         "; comment\n"
                         "bin=/sys/bin\n");
    saved_system = settings::system_file();
    settings::set_system_file(sys_file);
  }
  void TearDown() override { settings::set_system_file(saved_system); }

  TempDir dir;
  std::string env_file, sys_file, saved_system;
};

TEST_F(SettingsTest, ValueByValuePrecedence) {
  ScopedEnv e("ZANDREL_SETTINGS", env_file.c_str());
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("xdg").c_str());
  // Each value comes from the first file that has it.
  EXPECT_EQ(settings::value("Directories", "etc").value_or("-"), "/env/etc");
  EXPECT_EQ(settings::value("Directories", "tmp").value_or("-"), "/user/tmp");
  EXPECT_EQ(settings::value("Directories", "bin").value_or("-"), "/sys/bin");
  EXPECT_EQ(settings::value("Directories", "BaseDirectory").value_or("-"), "/opt/zand");
  EXPECT_EQ(settings::value("", "Shell").value_or("-"), "/bin/envsh -c");
  // Section and name match without regard to case, and the quotes around the stored URL are not
  // part of the value.
  EXPECT_EQ(settings::value("MANUALS", "url").value_or("-"), "http://user/manual");
  EXPECT_FALSE(settings::value("Directories", "html"));
  // A top-level name is not found inside a section and vice versa.
  EXPECT_FALSE(settings::value("Directories", "Shell"));
  EXPECT_FALSE(settings::value("", "etc"));
}

TEST_F(SettingsTest, WithoutEnvFileUserFileComesFirst) {
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("xdg").c_str());
  EXPECT_EQ(settings::value("Directories", "etc").value_or("-"), "/user/etc");
  // The user file has no Shell line, so this one value still comes from the system file.
  EXPECT_EQ(settings::value("", "Shell").value_or("-"), "/bin/syssh -c");
}

TEST_F(SettingsTest, UserFileDefaultsUnderHome) {
  ScopedEnv e("ZANDREL_SETTINGS", nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", nullptr);
  dir.write("home/.config/zandrel/settings.ini", "[Directories]\netc=/home/etc\n");
  ScopedEnv h("HOME", dir.file("home").c_str());
  EXPECT_EQ(settings::value("Directories", "etc").value_or("-"), "/home/etc");
  auto f = settings::files();
  // An unset ZANDREL_SETTINGS adds no entry to the list, which leaves the user file and the system
  // file.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], dir.file("home") + "/.config/zandrel/settings.ini");
  EXPECT_EQ(f[1], sys_file);
}

TEST_F(SettingsTest, MissingFilesAndOddLines) {
  // Neither this path nor the XDG directory exists. The lookup of etc at the end must pass over
  // both and reach /sys/etc.
  ScopedEnv e("ZANDREL_SETTINGS", dir.file("none.ini").c_str());
  ScopedEnv x("XDG_CONFIG_HOME", dir.file("nowhere").c_str());
  std::string odd = dir.write("odd.ini",
                              "no equals sign here\n"
                              "[Unclosed\n"
                              "a=1\n"
                              "[]\n"
                              "b = \"\"\n"
                              "[S]\r\n"
                              "c = with = equals \r\n" +
                                  std::string(3000, 'x') + "=long\n" + "d=after long\n");
  // A header without its closing bracket still opens the section.
  EXPECT_EQ(settings::read_file_value(odd, "Unclosed", "a").value_or("-"), "1");
  // The empty header [] leads back to the top level. The value is present but empty, which
  // value_or tells apart from a missing one, since that would give "-".
  EXPECT_EQ(settings::read_file_value(odd, "", "b").value_or("-"), "");
  // The line is split at its first equals sign, and the blank and carriage return at its end are
  // dropped.
  EXPECT_EQ(settings::read_file_value(odd, "s", "c").value_or("-"), "with = equals");
  EXPECT_EQ(settings::read_file_value(odd, "S", "d").value_or("-"), "after long");
  EXPECT_EQ(settings::value("Directories", "etc").value_or("-"), "/sys/etc");
}

}  // namespace

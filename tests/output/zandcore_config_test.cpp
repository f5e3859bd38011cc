// zandcore reading zand.rc and zand.config at start-up, run as a user runs
// it in a temporary installation.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/zandrun.h"

namespace {

TEST(ZandcoreConfig, SyntaxErrorStopsTheStart) {
  ZandInstall inst;
  inst.write("home/zand.rc", "VOLUME DATA /tmp\nPRINTER 9 PIPE cat\n");
  RunResult r = inst.run({"-q", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "PRINTER 9 PIPE cat\n"
            "         ^\n"
            "Illegal config file: Printer select codes 8 .. 10 are reserved\n"
            "zandcore: Unable to read config\n");
}

TEST(ZandcoreConfig, NoVolumes) {
  ZandInstall inst;
  inst.write("base/etc/zand.config", "# nothing\n");
  RunResult r = inst.run({"-q", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Illegal config file: No VOLUMEs defined at all\n");
}

TEST(ZandcoreConfig, UndefinedMsi) {
  ZandInstall inst;
  inst.write("home/zand.rc", "MSI NOWHERE\n");
  RunResult r = inst.run({"-q", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Illegal config file: Specified MSI device is undefined\n");
}

// A syntax error names the offending line (as read, with a caret under the
// column where reading stopped) in whichever file holds it; the start ends.
TEST(ZandcoreConfig, SyntaxErrorsInEitherFile) {
  struct Case {
    const char *rc;      // zand.rc (null: none)
    const char *config;  // zand.config
    const char *err;
  };
  const Case cases[] = {
      {"# volumes\nVOLUME DATA /tmp\n\nMSI DATA extra\nVOLUME LATER /x\n", "VOLUME WORK .\n",
       "MSI DATA extra\n         ^\nIllegal config file: EOL or '#' expected\n"},
      {"VOLUME DATA /tmp\n", "VOLUME WORK .\nPRINTER 6 JEX PORT x\n",
       "PRINTER 6 JEX PORT x\n                  ^\n"
       "Illegal config file: 'PIPE', 'SYSTEM' or 'FILE' expected\n"},
      {nullptr, "VOLUME WORK .\n  PIPE cat\n", "  PIPE cat\n      ^\nIllegal config file: Illegal token\n"},
      {"VOLUME A 'unclosed\n", "VOLUME WORK .\nTIME\n",
       "VOLUME A 'unclosed\n                  ^\nIllegal config file: Missing quote\n"
       "TIME\n    ^\nIllegal config file: String value expected\n"},
      {"PRINTER 100 FILE /tmp/p\n", "VOLUME WORK .\n",
       "PRINTER 100 FILE /tmp/p\n        ^\nIllegal config file: Illegal value\n"},
      {"VOLUME TOOLONGNAME /x\n", "VOLUME WORK .\n",
       "VOLUME TOOLONGNAME /x\n       ^\nIllegal config file: String length exceeds maximum\n"},
  };
  for (const Case &c : cases) {
    ZandInstall inst;
    if (c.rc) inst.write("home/zand.rc", c.rc);
    inst.write("base/etc/zand.config", c.config);
    RunResult r = inst.run({"-q", "prog"});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, std::string(c.err) + "zandcore: Unable to read config\n");
  }
}

// Every statement of the files, comments, quoting, case-insensitive words
// and $NAME expansion, as the program sees them.
TEST(ZandcoreConfig, EveryStatementAsTheProgramSeesIt) {
  ZandInstall inst;
  inst.write("vols/data/.keep", "");
  inst.setenv("ZTVOLS=" + inst.path("vols"));
  inst.write("home/zand.rc",
             "# the user's file comes first\n"
             "VOLUME DATA $ZTVOLS/data   # expanded at each use\n"
             "volume WORK label '$ZTVOLS/work'\n"
             "Msi DATA\n"
             "PRINTER 6 JEX PIPE 'cat >x'\n"
             "PRINTER 7 OTHER FILE \"/tmp/seven out\"\n"
             "PRINTER -2 SYSTEM Office1\n"
             "PORT 20 COM1\n"
             "DATE DD.MM.YY\n"
             "TIME %H.%M\n");
  inst.write("base/etc/zand.config",
             "VOLUME SYS /opt/sys\n"
             "MSI SYS\n"
             "PRINTER 6 PIPE 'ignored, zand.rc came first'\n"
             "DATE MM/DD/YY\n");
  RunResult r = inst.run({"-q"},
                         "10 PRINTER IS STDOUT\n"
                         "20 PRINT MAPVOL$(\"\");\"|\";MAPVOL$(\"WORK\");\"|\";MAPVOL$(\"SYS\");\"|\";MMSPEC$\n"
                         "30 PRINT MAPFNAME$(\"F,WORK\");\"|\";MAPFNAME$(\"G\")\n"
                         "40 PRINT MAPPNTR$(6);\"|\";MAPPNTR$(7);\"|\";MAPPNTR$(-2);\"|\";MAPPNTR$(20)\n"
                         "50 PRINT MAPPNTR$(8);\"|\";MAPPNTR$(9);\"|\";MAPPNTR$(10);\"|\";MAPPNTR$(3)\n"
                         "60 PRINT DATE$;\"|\";TIME$\n"
                         "70 END\n"
                         "RUN\nQQUIT\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string v = inst.path("vols");
  const std::string head = v + "/data|" + v + "/work|/opt/sys|,DATA\r\n" +
                           v + "/work/F|" + v + "/data/G\r\n"
                           "cat >x|/tmp/seven out|Office1|COM1\r\n"
                           "CRT|INTERNAL|NONEXISTENT|NONEXISTENT\r\n";
  ASSERT_EQ(r.out.substr(0, head.size()), head) << r.err;
  EXPECT_TRUE(std::regex_match(r.out.substr(head.size()),
                               std::regex("[0-3][0-9]\\.[01][0-9]\\.[0-9][0-9]\\|[0-2][0-9]\\.[0-5][0-9]\r\n")))
      << r.out;
}

}  // namespace

// End to end: text piped through the installed zandcore and printed to
// standard output, in the locale's encoding.  The installation's code-page
// map turns console characters into the internal set, as for typed keys.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/programs.h"
#include "tests/support/zandrun.h"

namespace {

// Under a UTF-8 locale every character of the input is decoded and mapped
// as a typed one is (the euro sign, which the internal set lacks, becomes
// "?"), LEN counts characters, literals and replies agree (POS), and PRINT
// to STDOUT writes UTF-8 again, but for a TRANSPARENT printer.  Under LANG=C the bytes pass as they are:
// each byte is a character, and the line editor drops those it does not
// take as characters (128-160).
TEST(Locale, TextInTheLocalesEncoding) {
  struct Case {
    const char *lang;
    const char *out;
  };
  const Case cases[] = {
      {"C.UTF-8",
       "\u00df\u00e9?x 4 \n"
       "\u00c7a co\u00fbte 5 ?, d\u00e9j\u00e0 18 \n"
       "Gr\u00fc\u00dfe \u00e0 Zo\u00eb 11 \n"
       " 3  12 \n"
       "\xDE\xC5?x\n"},  // TRANSPARENT: the internal set's bytes
      {"C",
       "\xBE\xDF\xC5\xF7x 5 \n"
       "\xB5" "a cote 5 \xDF\xC5\xF7, dj\xC4 18 \n"
       "Gr\xBE" "e \xC4 Zo\xF8 10 \n"
       " 0  11 \n"
       "\xBE\xDF\xC5\xF7x\n"},
  };
  ProgramCase c = load_program_case(tests_dir() + "/inout/locale", "Text");
  for (const Case &k : cases) {
    ZandInstall inst{Installed{}};
    inst.setenv(std::string("LANG=") + k.lang);
    RunResult r = inst.run({"-q"}, c.program + c.typed + "QQUIT\n");
    EXPECT_EQ(r.status, 0) << k.lang << r.err;
    EXPECT_EQ(plain_lines(r.out), k.out) << k.lang;
  }
}

}  // namespace

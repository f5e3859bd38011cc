// End to end: the report statements list back as typed into the built
// zandcore.  The reports the programs print are the raw program cases of
// the folder report (tests/support/programs.h).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/zandrun.h"

namespace {

// The section and break statements list back as typed.
TEST(Report, ListingRoundTrips) {
  const std::string program =
      "10 BEGIN REPORT 100\n"
      "100 REPORT HEADER\n"
      "105 REPORT HEADER WITH 2 LINES USING \"K\";X\n"
      "110 REPORT TRAILER WITH 2 LINES\n"
      "115 PAGE HEADER USING 500;X,Y\n"
      "120 PAGE TRAILER USING \"DD\";X\n"
      "125 HEADER 1 WITH N+1 LINES USING \"K\";X\n"
      "130 TRAILER 2 USING 500\n"
      "135 DETAIL LINE 1 WITH 2 LINES\n"
      "140 DETAIL LINE L USING \"K\";A$\n"
      "145 BREAK 1 WHEN X CHANGES\n"
      "150 BREAK 2 WHEN X CHANGES BY 3\n"
      "155 REPORT EXIT X>1 WITH 3 LINES USING \"K\"\n"
      "160 TOTALS ON A,B*2\n"
      "165 GRAND TOTALS ON A\n"
      "170 PAUSE AFTER 3 PAGES\n"
      "175 SUPPRESS PRINT FOR 2 PAGES\n"
      "180 PAGE LENGTH 10,1,1;1\n"
      "185 IF I=3 THEN DETAIL LINE 0\n"
      "500 IMAGE K\n";
  ZandInstall inst;
  RunResult r = inst.type(program + "LIST\n");
  EXPECT_EQ(r.out, program);
  EXPECT_EQ(r.err, "");
}

}  // namespace

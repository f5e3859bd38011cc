// The programs of bench/basic and samples run by the built zandcore with
// decoded lines and with every line run from its words (ZAND_DECODE=off):
// both print the same, byte for byte, and end the same way.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "tests/support/zandrun.h"

namespace {

// The programs of this system's dialect in `dir` (the peers' dialect files
// *_std, *_ya, *_bb aside, and the work file program, which needs a
// database server).
std::vector<std::string> programs(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() < 5 || n.compare(n.size() - 4, 4, ".bas") != 0) continue;
      const std::string stem = n.substr(0, n.size() - 4);
      if (stem.ends_with("_std") || stem.ends_with("_ya") || stem.ends_with("_bb") || stem == "workfile") continue;
      names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The program with its long loops shortened: the repetitions of the whole
// work (a loop FOR R=1 TO n) at most 3, and any other number of 20000 or
// more after TO or < divided by 100.
std::string shortened(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const bool after = (i >= 3 && text.compare(i - 3, 3, "TO ") == 0) || (i >= 1 && text[i - 1] == '<');
    if (after && std::isdigit(static_cast<unsigned char>(text[i]))) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      const std::string digits = text.substr(i, j - i);
      const bool repeats = i >= 7 && text.compare(i - 7, 7, "R=1 TO ") == 0;
      if (repeats && digits.size() > 1) out += "3";
      else out += digits.size() >= 5 && std::stoll(digits) >= 20000 ? digits.substr(0, digits.size() - 2) : digits;
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

RunResult run(const std::string &program, bool decoded) {
  ZandInstall inst;
  if (!decoded) inst.setenv("ZAND_DECODE=off");
  // The variables the programs use, printed after the run.
  return inst.run({"-q"}, kStdout + program + "RUN\n" + kStdout +
                              "PRINT A;B;C;D;I;J;K;L;N;R;S;T;X;Y\nQQUIT\n",
                  240000);
}

TEST(PlainLines, BenchmarkAndSampleProgramsPrintTheSameDecodedOrNot) {
  std::vector<std::string> all = programs(std::string(ZAND_SOURCE_DIR) + "/bench/basic");
  for (const std::string &p : programs(std::string(ZAND_SOURCE_DIR) + "/samples")) all.push_back(p);
  ASSERT_GE(all.size(), 15u);
  for (const std::string &file : all) {
    SCOPED_TRACE(file);
    const std::string program = shortened(TempDir::read(file));
    const RunResult decoded = run(program, true), plain = run(program, false);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.status, plain.status);
    EXPECT_EQ(decoded.out, plain.out);
    EXPECT_EQ(decoded.err, plain.err);
  }
}

}  // namespace

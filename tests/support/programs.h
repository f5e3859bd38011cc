// BASIC programs kept as files with their expected output, run through the
// built zandcore as a user types them.  A folder of such programs holds,
// for each case NAME:
//
//   NAME.bas     the program, typed at the prompt line by line (line entry)
//   NAME.in      optional: what is typed after the program, commands and
//                the replies the program reads; without it, "RUN"
//   NAME.out     the standard output, byte for byte (the printers' CR LF
//                line ends as LF)
//   NAME.err     optional: the standard error; without it, it must be empty
//                (a process number that starts a line, "(1234) " or
//                "(  858) ", is compared as "(PID) ")
//   NAME.files/  optional: files copied into the current folder (the
//                volume WORK) before the run, a data file the program reads
//
// and optionally a prelude (tests/CMakeLists.txt: zand_programs ...
// PRELUDE), lines typed before every program of the folder.  A run starts
// with both printers on standard output (kStdout) and ends with QQUIT; its
// exit status must be 0.  A folder of raw cases (zand_programs ... RAW)
// types no printer statements first, the programs send their own output to
// standard output, and the output is compared as printed: CR LF, form
// feeds and the bare CR and LF of the page geometry.  The other options
// of zand_programs set up the installation a folder's cases run in: the
// test installation (INSTALLED), the program volume (PROGRAM_VOLUME),
// programs and libraries of the build linked into it (LINKS).
//
// zand_programs() in tests/CMakeLists.txt registers every case of a folder
// with CTest twice, as DIR/NAME and DIR/NAME.plain (with ZAND_DECODE=off:
// every line runs from its words, not its decoded form, and must print the
// same).  Each test runs the program tests/support/run_program.cpp.  A test
// that checks more than the output (a file's bytes, a server's state) stays
// a GoogleTest and uses the same pieces:
//
//   ProgramCase c = load_program_case(dir, "Name");
//   ZandInstall inst;
//   RunResult r = run_program_case(inst, c);
//   EXPECT_EQ(program_case_mismatch(c, r), "");
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/tempdir.h"
#include "tests/support/zandrun.h"

struct ProgramCase {
  std::string dir;      // the folder of the case
  std::string name;     // NAME
  std::string prelude;  // typed before the program
  std::string program;  // NAME.bas
  std::string typed;    // NAME.in, or "RUN\n"
  std::string out;      // NAME.out
  std::string err;      // NAME.err, or ""
  bool has_program = false;
  bool has_out = false;
  bool raw = false;   // typed without kStdout, output compared as printed
  std::string files;  // NAME.files, or "" when there is none
};

// The source folder of the tests (tests/), for folders named relative to it.
inline std::string tests_dir() { return std::string(ZAND_SOURCE_DIR) + "/tests"; }

// Reads the case NAME of folder `dir`; `prelude` names a file of the folder
// typed first ("" for none).
inline ProgramCase load_program_case(const std::string &dir, const std::string &name, const std::string &prelude = "",
                                     bool raw = false) {
  namespace fs = std::filesystem;
  ProgramCase c;
  c.raw = raw;
  c.dir = dir;
  c.name = name;
  const std::string base = dir + "/" + name;
  if (!prelude.empty()) c.prelude = TempDir::read(dir + "/" + prelude);
  c.has_program = fs::is_regular_file(base + ".bas");
  c.program = TempDir::read(base + ".bas");
  c.typed = fs::is_regular_file(base + ".in") ? TempDir::read(base + ".in") : "RUN\n";
  c.has_out = fs::is_regular_file(base + ".out");
  c.out = TempDir::read(base + ".out");
  if (fs::is_regular_file(base + ".err")) c.err = TempDir::read(base + ".err");
  if (fs::is_directory(base + ".files")) c.files = base + ".files";
  return c;
}

// Copies the case's files into the installation's current folder, types the
// prelude, the program and what follows it, and returns the run.
inline RunResult run_program_case(const ZandInstall &inst, const ProgramCase &c) {
  namespace fs = std::filesystem;
  if (!c.files.empty())
    fs::copy(c.files, inst.root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string typed = c.prelude + c.program + c.typed;
  if (c.raw) return inst.run({"-q"}, typed + "QQUIT\n");
  return inst.type(typed);
}

namespace programs_detail {
// A text with its control characters and the bytes past ASCII shown as
// \xNN, and its line ends as \n followed by a line break.
inline std::string visible(const std::string &s) {
  std::string v;
  for (unsigned char ch : s) {
    if (ch == '\n') {
      v += "\\n\n";
    } else if (ch < 0x20 || ch >= 0x7f || ch == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      v += ch == '\\' ? std::string("\\\\") : std::string(hex);
    } else {
      v += char(ch);
    }
  }
  return v;
}

// "" when `got` is `want`; otherwise the first line that differs and both
// texts.
inline std::string compare(const char *what, const std::string &want, const std::string &got) {
  if (want == got) return "";
  size_t at = 0, line = 1;
  while (at < want.size() && at < got.size() && want[at] == got[at]) {
    if (want[at] == '\n') ++line;
    ++at;
  }
  std::ostringstream o;
  o << what << " differs at line " << line << " (byte " << at << ")\n--- expected " << what << ":\n"
    << visible(want) << "\n--- actual " << what << ":\n"
    << visible(got) << "\n";
  return o.str();
}
}  // namespace programs_detail

// The error output with the process number that starts a line of the
// database client's messages, "(1234) " or "(  858) ", as "(PID) ".
inline std::string pid_free(const std::string &err) {
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    std::string line = err.substr(at, end - at);
    size_t first = 1;
    while (first < line.size() && line[first] == ' ') ++first;
    size_t digits = first;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (line[0] == '(' && digits > first && line.compare(digits, 2, ") ") == 0) line = "(PID" + line.substr(digits);
    out += line;
    at = end;
  }
  return out;
}

// "" when the run gave the case's output, error output and status 0;
// otherwise what differs.
inline std::string program_case_mismatch(const ProgramCase &c, const RunResult &r) {
  std::string m;
  if (!c.has_program) m += c.dir + "/" + c.name + ".bas is missing\n";
  if (!c.has_out) m += c.dir + "/" + c.name + ".out is missing\n";
  if (r.status != 0) m += "exit status " + std::to_string(r.status) + "\n";
  m += programs_detail::compare("output", c.out, r.out);
  m += programs_detail::compare("error output", c.err, pid_free(r.err));
  return m;
}

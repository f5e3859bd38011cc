/*
 * Tests the way from a name or select code to a device: file names and volume specifications
 * become paths, and select codes or text targets become open printers. An assignment ties a pseudo
 * code such as SC_PRINTER_IS to a row of pstatus, whose in_use counts the pseudo codes sharing it.
 * Output then goes through out_dev or out_text, and reset_device plays the end of the program: it
 * closes the rows and restores the defaults. Most file and pipe contents are therefore read after
 * it. Some tests inject failures into the file operations to check the error codes and what stays
 * in the file.
 */
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/fs_faults.h"
#include "tests/output/devfixture.h"

namespace {

using VolumeTest = DeviceTest;

// Folds the return code and the path into one string, so that a table can expect either. The
// length is passed separately, which lets a name with a zero byte inside reach map_fname whole.
std::string mapped(const std::string &name, int *rc = nullptr) {
  char out[FNAME_MAX + 1];
  int r = map_fname(out, name.data(), static_cast<int>(name.size()));
  if (rc) *rc = r;
  return r == 0 ? std::string(out) : "error " + std::to_string(r);
}

// Blanks around a file name are dropped and those inside it stay, while a volume name loses all
// its blanks: "DATA  , W O R K " gives DATA on WORK. Backslashes become slashes, except in a name
// with a drive letter, which passes unchanged along with its ",WORK".
TEST_F(VolumeTest, MapFileNames) {
  const std::string main = dir.file("main") + "/", work = dir.file("work") + "/";
  const std::string too_long(300, 'n');
  const struct {
    std::string name, path;
  } cases[] = {
      {"DATA,WORK", work + "DATA"},
      {"  DATA  ", main + "DATA"},
      {"DATA  , W O R K ", work + "DATA"},
      {"MY FILE", main + "MY FILE"},
      {"sub\\FILE", main + "sub/FILE"},
      {"/abs\\path", "/abs/path"},
      {"\\abs", "/abs"},
      {"C:\\TMP\\X", "C:\\TMP\\X"},
      {"C:\\TMP,WORK", "C:\\TMP,WORK"},
      {"X,", "error 52"},
      {"X,   ", "error 52"},
      {"X,NOPE", "error 77"},
      {"X,TOOLONGNAME", "error 77"},
      {std::string("A\0B", 3), "error 53"},
      {std::string("/A\0B", 4), "error 53"},
      {too_long, "error 53"},
      {"/" + too_long, "error 53"},
      {"", main},
  };
  for (const auto &c : cases) EXPECT_EQ(mapped(c.name), c.path) << c.name;

  // The last resolved volume is remembered.
  mapped("X,WORK");
  // Volumes are numbered in the order of their VOLUME lines, MAIN 0 and WORK 1. A name without a
  // volume goes to the default and moves the index back to 0.
  EXPECT_EQ(last_map_index, 1);
  mapped("X");
  EXPECT_EQ(last_map_index, 0);
}

TEST_F(VolumeTest, MappedPathsAreNeverTruncated) {
  // 255 characters fit, 256 do not.
  const std::string main = dir.file("main") + "/";
  // The limit covers the whole path, directory and slash included, so the name gets what the
  // directory leaves of FNAME_MAX.
  std::string fits(FNAME_MAX - main.size(), 'f');
  EXPECT_EQ(mapped(fits), main + fits);
  EXPECT_EQ(mapped(fits + "g"), "error 53");
}

// An unknown name gives 77, and a specification with the wrong form gives 52. Ten characters are
// already wrong form, while nine are merely unknown. Names are compared with case, so "work" is
// not found.
TEST_F(VolumeTest, MassStorageIs) {
  const struct {
    const char *spec;
    int rc;
    const char *volume;
  } cases[] = {
      {"WORK", 0, "WORK"}, {",MAIN", 0, "MAIN"}, {" , W O R K ", 0, "WORK"},
      {"", 0, "MAIN"},     {",", 52, nullptr},   {"ABCDEFGHIJ", 52, nullptr},
      {"NOPE", 77, nullptr}, {"ABCDEFGHI", 77, nullptr}, {",ABCDEFGH", 77, nullptr},
      {"work", 77, nullptr},
  };
  for (const auto &c : cases) {
    // Starting from WORK makes the outcomes distinct: an empty specification must move to MAIN,
    // and a failed one must stay on WORK.
    ASSERT_EQ(dev_msi("WORK", 4), 0);
    EXPECT_EQ(dev_msi(c.spec, static_cast<int>(std::strlen(c.spec))), c.rc) << c.spec;
    char spec[16];
    dev_mmspec(spec, sizeof spec);
    if (c.volume) {
      EXPECT_EQ(std::string(spec), std::string(",") + c.volume) << c.spec;
    } else {
      EXPECT_STREQ(spec, ",WORK") << c.spec;  // a failed MSI changes nothing
    }
  }
  ASSERT_EQ(dev_msi("WORK", 4), 0);
  EXPECT_EQ(mapped("F"), dir.file("work") + "/F");
  char spec[16];
  dev_ldspec(spec, sizeof spec);
  // dev_msi moves the volume used for plain names but not the one reported here, which stays at
  // MAIN.
  EXPECT_STREQ(spec, ",MAIN");
  // Program end returns to the configured default.
  reset_device();
  EXPECT_EQ(mapped("F"), dir.file("main") + "/F");
}

// A volume alone maps to its directory without a trailing slash, even for WORK, which is
// configured with one. The slash appears when a file name follows, as in "F,WORK".
TEST_F(VolumeTest, VolumeFunctions) {
  char out[FNAME_MAX + 1];
  EXPECT_EQ(dev_mapvol("WORK", 4, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("work"));
  EXPECT_EQ(dev_mapvol("", 0, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("main"));
  EXPECT_EQ(dev_mapvol(",", 1, out, sizeof out), 52);
  EXPECT_EQ(dev_mapvol("NOPE", 4, out, sizeof out), 77);

  EXPECT_EQ(dev_mapfname(",WORK", 5, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("work"));
  EXPECT_EQ(dev_mapfname("  ,MAIN", 7, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("main"));
  EXPECT_EQ(dev_mapfname(",", 1, out, sizeof out), 52);
  EXPECT_EQ(dev_mapfname(",ABCDEFGHIJ", 11, out, sizeof out), 52);
  EXPECT_EQ(dev_mapfname(",NOPE", 5, out, sizeof out), 77);
  EXPECT_EQ(dev_mapfname("F,WORK", 6, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir.file("work") + "/F");

  int idx = -1;
  EXPECT_EQ(dev_volume_index(",WORK", 5, &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(dev_volume_index("", 0, &idx), 0);
  EXPECT_EQ(idx, 0);
}

// The volume "." maps to the absolute path of the working directory. HERE is the sole volume in
// this configuration and there is no MSI line, so a plain name falls to it.
TEST_F(VolumeTest, CurrentDirectoryVolume) {
  std::string rc = "VOLUME HERE .\n";
  std::string path = dir.write("here.rc", rc);
  clear_config();
  ASSERT_EQ(read_config_files(path.c_str(), nullptr), 1);
  setup_dev();
  char cwd[FNAME_MAX + 1];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(mapped("F"), std::string(cwd) + "/F");
}

using PrinterIsTest = DeviceTest;

// A code in range without a device maps with result 0 to the text NONEXISTENT, but requesting it
// gives 132. Codes out of range, here 100 and -3, give 130 in both calls. For configured codes the
// text is the command, queue or port from zand.rc.
TEST_F(PrinterIsTest, PrinterFunctions) {
  char out[256];
  const struct {
    int32_t sc;
    int rc;
    const char *text;
  } cases[] = {{8, 0, "CRT"},          {9, 0, "INTERNAL"},        {10, 0, "NONEXISTENT"},
               {3, 0, "NONEXISTENT"},  {20, 0, "COM1"},           {12, 0, "no-such-queue"},
               {100, 130, nullptr},    {-3, 130, nullptr},        {-2, 0, "exit 0"}};
  for (const auto &c : cases) {
    EXPECT_EQ(dev_mappntr(c.sc, out, sizeof out), c.rc) << c.sc;
    if (c.text) {
      EXPECT_STREQ(out, c.text) << c.sc;
    }
  }
  EXPECT_EQ(dev_request(8), 0);
  EXPECT_EQ(dev_request(9), 0);
  EXPECT_EQ(dev_request(7), 0);
  EXPECT_EQ(dev_request(10), 132);
  EXPECT_EQ(dev_request(3), 132);
  EXPECT_EQ(dev_request(100), 130);
  EXPECT_EQ(dev_request(-3), 130);
  EXPECT_EQ(dev_release(-2), 0);
  EXPECT_EQ(dev_release(100), 130);
}

// A refused assignment must leave printer 7 assigned, open and counted once. Widths 19 and 265 lie
// just outside the accepted 20 to 264.
TEST_F(PrinterIsTest, AssignmentErrorsKeepThePreviousDevice) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  const struct {
    int32_t code;
    std::vector<PrinterOption> opts;
    int rc;
  } cases[] = {
      {10, {}, 132},
      {100, {}, 130},
      {-3, {}, 130},
      {3, {}, 132},
      {20, {}, 1004},
      {5, {}, 134},
      {12, {}, 132},
      {6, {{PrinterOption::Width, 19}}, 19},
      {6, {{PrinterOption::Width, 265}}, 19},
      {6, {{PrinterOption::Size, 0}}, 19},
  };
  for (const auto &c : cases) {
    // Keeps anything a failing assignment writes to standard error out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(assign(SC_PRINTER_IS, c.code, c.opts), c.rc) << c.code;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dev_printer_is, 7);
  }
  EXPECT_EQ(assign_text(SC_PRINTER_IS, "X,NOPE"), 77);
  EXPECT_EQ(assign_text(SC_PRINTER_IS, "|" + std::string(1025, 'x')), 53);
  EXPECT_EQ(dev_printer_is, 7);
  EXPECT_EQ(pstatus_find(7)->in_use, 1);
  // The state variables could look right with the file already closed, so a line is printed to
  // show that the printer still works.
  ASSERT_EQ(out_dev("still", 5, SC_PRINTER_IS), 0);
  reset_device();
  EXPECT_EQ(file_out(), "still\r\n");
}

// Options apply in order and the last one wins: -1 followed by 264 leaves 264. The screen width is
// kept separately in crt_width, survives a switch to a printer and back, and returns to 80 at
// program end.
TEST_F(PrinterIsTest, WidthOptions) {
  EXPECT_EQ(assign(SC_PRINTER_IS, 8, {{PrinterOption::Width, 40}}), 0);
  EXPECT_EQ(crt_width, 40);
  EXPECT_EQ(assign(SC_PRINTER_IS, 7, {{PrinterOption::Width, -1}, {PrinterOption::Width, 264}}), 0);
  EXPECT_EQ(pstatus_find(7)->width, 264);
  // Another assignment of the same printer keeps its width unless told.
  EXPECT_EQ(assign(SC_PRINT_ALL, 7), 0);
  EXPECT_EQ(pstatus_find(7)->width, 264);
  EXPECT_EQ(assign(SC_PRINTER_IS, 8), 0);
  EXPECT_EQ(crt_width, 40);
  reset_device();
  EXPECT_EQ(crt_width, 80);
}

// Assigning the printer it already has must not start a second command, since the new "cat >"
// would empty the file. The unchanged handle and a count of 1 show that the pipe was kept.
TEST_F(PrinterIsTest, SameDeviceTwiceKeepsOneOpenPipe) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 6), 0);
  void *handle = pstatus_find(6)->handle;
  ASSERT_EQ(out_dev("one", 3, SC_PRINTER_IS), 0);
  ASSERT_EQ(assign(SC_PRINTER_IS, 6), 0);
  EXPECT_EQ(pstatus_find(6)->in_use, 1);
  EXPECT_EQ(pstatus_find(6)->handle, handle);
  ASSERT_EQ(out_dev("two", 3, SC_PRINTER_IS), 0);
  reset_device();
  EXPECT_EQ(TempDir::read(dir.file("pipe.out")), "one\r\ntwo\r\n");
}

TEST_F(PrinterIsTest, SharedRowStaysOpenForTheOtherUser) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 6), 0);
  ASSERT_EQ(assign(SC_PRINT_ALL, 6), 0);
  // The row pointer is kept because pstatus_find no longer finds a row after its release, and the
  // count has to be read once more then. It goes from 2 to 1 to 0 as the users leave.
  pstatus_row *row = pstatus_find(6);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->in_use, 2);
  ASSERT_EQ(out_dev("a", 1, SC_PRINTER_IS), 0);
  ASSERT_EQ(assign(SC_PRINTER_IS, 8), 0);
  EXPECT_EQ(row->in_use, 1);
  ASSERT_EQ(out_crt("b", 1), 0);  // echoed to the pipe still open for PRINT ALL
  reset_device();
  EXPECT_EQ(row->in_use, 0);
  EXPECT_EQ(TempDir::read(dir.file("pipe.out")), "a\r\nb\r\n");
}

TEST_F(PrinterIsTest, StringTargets) {
  // A pipe command: output reaches it, and the end of the program closes the
  // pipe and waits for the command.
  ASSERT_EQ(assign_text(SC_PRINTER_IS, "|sort >" + dir.file("sorted")), 0);
  EXPECT_EQ(dev_pntr(), 10);
  for (const char *w : {"pear", "apple", "fig"}) {
    // A negative length prints that many characters and leaves the line open. The line is then
    // ended with OUT_LF, so sort receives "pear\n" without a carriage return.
    ASSERT_EQ(out_dev(w, -static_cast<int32_t>(std::strlen(w)), SC_PRINTER_IS), 0);
    ASSERT_EQ(out_text(nullptr, 0, SC_PRINTER_IS, OUT_LF, 0, 1), 0);
  }
  // A second string target gets its own row.
  ASSERT_EQ(assign_text(SC_PRINT_ALL, "LIST"), 0);
  // Both targets are open at the same time, so they need different codes to find their own rows.
  EXPECT_NE(dev_print_all, dev_printer_is);
  ASSERT_EQ(out_crt("listed", 6), 0);
  reset_device();
  EXPECT_EQ(TempDir::read(dir.file("sorted")), "apple\nfig\npear\n");
  // A text target without a bar is a spool file: LIST becomes LIST.DATA on the default volume.
  EXPECT_EQ(TempDir::read(dir.file("main/LIST.DATA")), "listed\r\n");

  // A spool file is appended to.
  ASSERT_EQ(assign_text(SC_PRINTER_IS, "LIST,MAIN"), 0);
  ASSERT_EQ(out_dev("more", 4, SC_PRINTER_IS), 0);
  reset_device();
  EXPECT_EQ(TempDir::read(dir.file("main/LIST.DATA")), "listed\r\nmore\r\n");

  // A data file with a header cannot be a spool file.
  dir.write("main/RECS.DATA", std::string("$$VR300$$\n     8\n     0\n     5\n", 31) + '\0');
  // The header written above is 31 characters and a zero byte, 32 bytes in all. Both refusals
  // leave the output on the screen, where reset_device had put it.
  EXPECT_EQ(assign_text(SC_PRINTER_IS, "RECS"), 140);
  EXPECT_EQ(assign_text(SC_PRINTER_IS, "NOPE/X"), 56);
  EXPECT_EQ(dev_printer_is, SC_CRT);
}

// A file printer and a spool file under injected failures: the failed
// write is reported (133, 143 for the spool file), the lines written before
// it stay, and a failed open assigns nothing.
TEST_F(PrinterIsTest, FailingWritesOfFilePrinters) {
  const struct {
    const char *target;  // text target, or null for select code 7
    std::string path;
    int write_error;
  } cases[] = {
      {nullptr, dir.file("file.out"), 133},
      {"LOG", dir.file("main/LOG.DATA"), 143},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // The objects go away in reverse order, so use ends before the FaultyOps it refers to.
    fs::FaultyOps faults;
    fs::UseOps use(faults);
    auto assign_it = [&] { return c.target ? assign_text(SC_PRINTER_IS, c.target) : assign(SC_PRINTER_IS, 7); };
    // The same open error is reported as 62 for a spool file and as 134 for a printer.
    faults.arm({.at = 1, .error = EACCES, .ops = fs::OP_OPEN});
    EXPECT_EQ(assign_it(), c.target ? 62 : 134);
    EXPECT_EQ(dev_printer_is, SC_CRT);
    // Each line is one write, so the second write is the line "lost". The fault strikes once:
    // "later" goes through, and the lost line is dropped and not sent again with it.
    faults.arm({.at = 2, .error = ENOSPC, .ops = fs::OP_WRITE});
    ASSERT_EQ(assign_it(), 0);
    EXPECT_EQ(out_dev("kept", 4, SC_PRINTER_IS), 0);
    EXPECT_EQ(out_dev("lost", 4, SC_PRINTER_IS), c.write_error);
    EXPECT_EQ(out_dev("later", 5, SC_PRINTER_IS), 0);
    // A failed close is reported with the code of a failed write, and the lines already written
    // stay in the file.
    faults.arm({.at = 1, .error = EIO, .ops = fs::OP_CLOSE});
    EXPECT_EQ(res_printer(SC_PRINTER_IS), c.write_error);
    reset_device();
    EXPECT_EQ(TempDir::read(c.path), "kept\r\nlater\r\n");
  }
}

TEST_F(PrinterIsTest, StandardStreams) {
  ASSERT_EQ(assign(SC_SYSTEM_PRINTER, SC_STDOUT), 0);
  testing::internal::CaptureStdout();
  // Nothing is synced before the captured text is read, so a finished line has to leave the buffer
  // by itself.
  ASSERT_EQ(out_dev("on stdout", 9, SC_SYSTEM_PRINTER), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "on stdout\r\n");
  ASSERT_EQ(assign(SC_SYSTEM_PRINTER, SC_STDERR), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(out_dev("on stderr", 9, SC_SYSTEM_PRINTER), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "on stderr\r\n");
  reset_device();
  // Standard streams are never closed.
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
  EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
}

// Standard output on a regular file takes plain writes: a shortened write
// still delivers the whole line, a failed one is reported (133) and the
// lines around it stay whole.
TEST_F(PrinterIsTest, StandardOutputOnAFileUnderFailures) {
  const struct {
    plat::Fault fault;
    int lost_rc;
    const char *expected;
  } cases[] = {
      {{.at = 2, .shorten = true, .ops = fs::OP_WRITE}, 0, "kept\r\nlost\r\nlater\r\n"},
      {{.at = 2, .error = ENOSPC, .ops = fs::OP_WRITE}, 133, "kept\r\nlater\r\n"},
      {{.at = 2, .error = EIO, .ops = fs::OP_WRITE}, 133, "kept\r\nlater\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault.error);
    std::string path = dir.file("stdout.out");
    // Text still in the stdio buffer would otherwise be written into the test file once descriptor
    // 1 points there.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(dup2(fd, STDOUT_FILENO), 0);
    close(fd);
    {
      // This block ends the fault injection before standard output is put back. reset_device runs
      // inside it, while the descriptor still leads to the file.
      fs::FaultyOps faults;
      fs::UseOps use(faults);
      ASSERT_EQ(assign(SC_SYSTEM_PRINTER, SC_STDOUT), 0);
      faults.arm(c.fault);
      EXPECT_EQ(out_dev("kept", 4, SC_SYSTEM_PRINTER), 0);
      EXPECT_EQ(out_dev("lost", 4, SC_SYSTEM_PRINTER), c.lost_rc);
      EXPECT_EQ(out_dev("later", 5, SC_SYSTEM_PRINTER), 0);
      reset_device();
    }
    // Standard output is restored before the comparison, so that a failure message reaches the
    // terminal and not the file.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(TempDir::read(path), c.expected);
  }
}

TEST_F(PrinterIsTest, ProgramEndFlushesAnOpenLine) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  // With length -1 the X is buffered and its line stays open. Program end writes it as it is,
  // without adding a line end.
  ASSERT_EQ(out_dev("X", -1, SC_PRINTER_IS), 0);
  EXPECT_EQ(file_out(), "");
  reset_device();
  EXPECT_EQ(file_out(), "X");
  EXPECT_EQ(dev_printer_is, SC_CRT);
  EXPECT_EQ(pstatus_find(7), nullptr);
}

// Three pseudo codes hold at most one row each. The two reassignments release printer 6 and the
// first pipe, so the rows left are printer 7, the second pipe and printer -2.
TEST_F(PrinterIsTest, AllRowsInUse) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 6), 0);
  ASSERT_EQ(assign(SC_SYSTEM_PRINTER, 7), 0);
  ASSERT_EQ(assign_text(SC_PRINT_ALL, "|cat >/dev/null"), 0);
  // Reassigning one of them releases its row first, so three rows suffice.
  ASSERT_EQ(assign_text(SC_PRINTER_IS, "|cat >/dev/null"), 0);
  ASSERT_EQ(assign(SC_PRINT_ALL, -2), 0);
  int used = 0;
  for (int i = 0; i < MAX_PSTATUS; ++i) used += pstatus[i].in_use > 0;
  EXPECT_EQ(used, 3);
}

}  // namespace

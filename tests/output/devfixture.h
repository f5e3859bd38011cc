// A temporary installation for the device tests: two volumes and a set of
// printers in zand.rc, read into the configuration, and the device state set
// up from it.  A recording screen handler stands in for the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/src/devices.h"
#include "kernel/src/zconfig.h"
#include "outhnd/outfe.h"
#include "outhnd/prthnd.h"
#include "tests/support/tempdir.h"

// A recorded request. For OUT_SPA and OUT_TAB the text stays empty, so a test on those has to look
// at length.
struct ScreenCall {
  std::string text;
  int32_t control, display, fit, raw;
  int32_t length;  // the text length, or the count of OUT_SPA and OUT_TAB
};

// The static inside an inline function gives one shared vector to all sources that include this
// header. SetUp empties it, so each test counts from zero.
inline std::vector<ScreenCall> &screen_calls() {
  static std::vector<ScreenCall> calls;
  return calls;
}

inline int record_screen() {
  std::string text;
  // For OUT_SPA and OUT_TAB the length counts columns, not bytes, so using it here would read past
  // the text. The test for a positive length also keeps a negative one from turning into a huge
  // size_t.
  if (out_req.text && out_req.length > 0 && out_req.control != OUT_SPA && out_req.control != OUT_TAB)
    text.assign(out_req.text, static_cast<size_t>(out_req.length));
  screen_calls().push_back(
      {text, out_req.control, out_req.display, out_req.fit, out_req.raw, out_req.length});
  return 0;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("main"));
    std::filesystem::create_directories(dir.file("work"));
    // WORK is written with a trailing slash and MAIN without, and both must map to paths with a
    // single slash. Printer 5 points into a directory that is not created, so opening it fails.
    std::string rc = "VOLUME MAIN " + dir.file("main") + "\n" +
                     "VOLUME WORK " + dir.file("work") + "/\n" +
                     "MSI MAIN\n" +
                     "PRINTER 6 PIPE 'cat >" + dir.file("pipe.out") + "'\n" +
                     "PRINTER 7 FILE " + dir.file("file.out") + "\n" +
                     "PRINTER 5 FILE " + dir.file("nodir/x.out") + "\n" +
                     "PRINTER 12 SYSTEM no-such-queue\n" +
                     "PRINTER -2 PIPE 'exit 0'\n" +
                     "PORT 20 COM1\n";
    std::string path = dir.write("zand.rc", rc);
    // The order matters: old configuration out, new one read, printer rows emptied, and then the
    // device state is set up from what was read.
    clear_config();
    ASSERT_EQ(read_config_files(path.c_str(), nullptr), 1);
    for (auto &row : pstatus) row = pstatus_row{};
    prthnd_reset();
    setup_dev();
    screen_calls().clear();
    out_env.screen = record_screen;
    out_env.screen_reset = nullptr;
  }
  void TearDown() override {
    // Printers left open by a test are closed here, while the configuration and the directory
    // still exist; dir is destroyed after TearDown.
    reset_device();
    out_env.screen = nullptr;
    out_env.screen_reset = nullptr;
    clear_config();
  }

  int assign(int32_t pseudo, int32_t code, std::vector<PrinterOption> opts = {}) {
    PrinterTarget t;
    t.kind = PrinterTarget::Code;
    t.code = code;
    return set_printer(pseudo, t, opts.data(), static_cast<int>(opts.size()));
  }
  int assign_text(int32_t pseudo, const std::string &text, std::vector<PrinterOption> opts = {}) {
    PrinterTarget t;
    t.kind = PrinterTarget::Text;
    // The target points into the caller's string, which lives until set_printer returns.
    t.text = text.data();
    t.length = static_cast<int32_t>(text.size());
    return set_printer(pseudo, t, opts.data(), static_cast<int>(opts.size()));
  }
  std::string file_out() { return TempDir::read(dir.file("file.out")); }

  TempDir dir;
};

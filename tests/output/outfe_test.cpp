/*
 * Tests the step between a program's output request and the devices. A request addressed to a
 * pseudo code is resolved to the device assigned to it. If that is the screen, the request is
 * echoed to the PRINT ALL device and passed to the screen handler, which here records it. The
 * tests compare the recorded requests with the bytes that arrive in the printer's file.
 */
#include <chrono>
#include <thread>

#include "tests/output/devfixture.h"

namespace {

using FrontEndTest = DeviceTest;

// Before any assignment a pseudo code stands for the screen, and assigning one leaves the others
// alone. A real select code such as 6 resolves to itself.
TEST_F(FrontEndTest, PseudoCodesFollowTheAssignments) {
  EXPECT_EQ(out_resolve(SC_PRINTER_IS), SC_CRT);
  ASSERT_EQ(assign(SC_SYSTEM_PRINTER, 7), 0);
  ASSERT_EQ(assign(SC_PRINT_ALL, 9), 0);
  EXPECT_EQ(out_resolve(SC_PRINTER_IS), SC_CRT);
  EXPECT_EQ(out_resolve(SC_SYSTEM_PRINTER), 7);
  EXPECT_EQ(out_resolve(SC_PRINT_ALL), 9);
  EXPECT_EQ(out_resolve(6), 6);
  ASSERT_EQ(out_dev("listing", 7, SC_SYSTEM_PRINTER), 0);
  EXPECT_EQ(file_out(), "listing\r\n");
  EXPECT_TRUE(screen_calls().empty());
}

TEST_F(FrontEndTest, ScreenOutputIsCopiedToPrintAll) {
  ASSERT_EQ(assign(SC_PRINT_ALL, 7), 0);
  ASSERT_EQ(out_dev("hello", 5, SC_PRINTER_IS), 0);
  ASSERT_EQ(out_crt("line", 4), 0);
  // The length -8 means eight characters with the line left open, which the handler sees as
  // OUT_NOEOL. In the echo the prompt fills 8 columns and "12 " goes on to 11, and the zone pads
  // to column 20: hence ten blanks after "12", one of them from the text.
  ASSERT_EQ(out_crt_input("prompt? ", -8), 0);
  ASSERT_EQ(out_text("12 ", 3, SC_CRT, OUT_ZONE, 1, 1), 0);
  ASSERT_EQ(out_text(nullptr, 0, SC_CRT, OUT_EOL, 0, 1), 0);
  ASSERT_EQ(screen_calls().size(), 5u);
  EXPECT_EQ(screen_calls()[0].text, "hello");
  EXPECT_EQ(screen_calls()[0].display, 0);
  EXPECT_EQ(screen_calls()[2].control, OUT_NOEOL);
  EXPECT_EQ(screen_calls()[2].display, 1);
  EXPECT_EQ(screen_calls()[3].fit, 1);
  EXPECT_EQ(screen_calls()[3].control, OUT_ZONE);
  EXPECT_EQ(file_out(), "hello\r\nline\r\nprompt? 12" + std::string(10, ' ') + "\r\n");

  // Output addressed to the PRINT ALL device itself is printed once.
  ASSERT_EQ(out_dev("direct", 6, 7), 0);
  EXPECT_EQ(screen_calls().size(), 5u);
  EXPECT_EQ(file_out(), "hello\r\nline\r\nprompt? 12" + std::string(10, ' ') + "\r\ndirect\r\n");
}

TEST_F(FrontEndTest, PrintGoesToThePrinterIsDeviceOnly) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 7), 0);
  ASSERT_EQ(assign(SC_PRINT_ALL, 6), 0);
  ASSERT_EQ(out_dev("to printer", 10, SC_PRINTER_IS), 0);
  EXPECT_TRUE(screen_calls().empty());
  EXPECT_EQ(file_out(), "to printer\r\n");
}

// With the last argument 1, an empty text that continues the line is dropped before the screen
// handler. Flushing a printer that has nothing buffered writes nothing either.
TEST_F(FrontEndTest, EmptyContinuationDoesNothing) {
  ASSERT_EQ(assign(SC_PRINT_ALL, 7), 0);
  ASSERT_EQ(out_text("", 0, SC_CRT, OUT_NOEOL, 0, 1), 0);
  EXPECT_TRUE(screen_calls().empty());
  // In line mode it still reaches the screen.
  ASSERT_EQ(out_text("", 0, SC_CRT, OUT_NOEOL, 0, 0), 0);
  EXPECT_EQ(screen_calls().size(), 1u);
  EXPECT_EQ(dev_printer_sync(), 0);
  EXPECT_EQ(prthnd_out(nullptr, 0, 7, OUT_NOEOL, 0, PRT_FLUSH), 0);
  EXPECT_EQ(file_out(), "");
}

TEST_F(FrontEndTest, LineFeedPageAndCarriageReturnCarryNoText) {
  for (int32_t control : {OUT_CR, OUT_LF, OUT_PAGE}) {
    // The text handed over with these controls must be discarded, not shown ahead of the movement.
    ASSERT_EQ(out_text("junk", 4, SC_CRT, control, 0, 1), 0);
    EXPECT_EQ(screen_calls().back().text, "");
    EXPECT_EQ(screen_calls().back().control, control);
  }
}

TEST_F(FrontEndTest, RawRequests) {
  ASSERT_EQ(assign(SC_PRINT_ALL, 7), 0);
  // The negative length leaves the line open on the screen, but not in the echo. The next request
  // must find the raw flag cleared.
  ASSERT_EQ(out_crt_raw("msg", -3), 0);
  EXPECT_EQ(screen_calls().back().raw, 1);
  EXPECT_EQ(screen_calls().back().control, OUT_NOEOL);
  ASSERT_EQ(out_crt("next", 4), 0);
  EXPECT_EQ(screen_calls().back().raw, 0);
  // The raw request was echoed with a line end.
  EXPECT_EQ(file_out(), "msg\r\nnext\r\n");
}

TEST_F(FrontEndTest, FailedEchoIsReportedOnceThenTheNextRequestIsShown) {
  ASSERT_EQ(assign(SC_PRINT_ALL, -2), 0);  // a pipe whose reader ends at once
  int rc = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t shown = 0;
  // Writes to the pipe succeed until its command has ended, and how long that takes is not fixed.
  // The loop therefore repeats the request every 5 ms for up to 10 seconds. The count is taken
  // before each request, so afterwards it excludes the one that failed.
  while (rc == 0 && std::chrono::steady_clock::now() < deadline) {
    shown = screen_calls().size();
    rc = out_text("display", 7, SC_CRT, OUT_EOL, 0, 1);
    if (rc == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(rc, 133);
  EXPECT_EQ(screen_calls().size(), shown);  // the failing request was not shown
  // After a failed echo one request skips the echo. Otherwise the message about the error would
  // fail in the same way and never be seen.
  ASSERT_EQ(out_crt("ERROR 133", 9), 0);    // shown without an echo
  EXPECT_EQ(screen_calls().size(), shown + 1);
  EXPECT_EQ(out_crt("again", 5), 133);      // echoing resumes
  EXPECT_EQ(screen_calls().size(), shown + 1);
}

TEST_F(FrontEndTest, ReservedCodeIsRefused) {
  EXPECT_EQ(out_dev("x", 1, SC_RESERVED), 133);
}

}  // namespace

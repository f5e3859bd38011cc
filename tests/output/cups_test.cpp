// The print-queue device against a real CUPS scheduler that the test starts
// itself: a private configuration, spool and log folder, a private port on
// the loopback address, and one raw queue whose backend appends each job to
// a file.  Nothing outside the test's folder is changed.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <cups/cups.h>

#include "platform/process.h"
#include "tests/output/devfixture.h"

namespace {

constexpr const char *kCupsd = "/usr/sbin/cupsd";

// Binding to port 0 makes the kernel pick a port, which getsockname reads back. The socket is
// closed so that the scheduler can bind the same number. Returns -1 when the bind fails.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A connection that succeeds shows that something listens; it is closed at once with nothing sent.
bool port_open(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Tries the condition every 50 ms and once more after the deadline, so that one met during the
// last sleep still counts. The condition runs many times and must allow for that.
template <class Pred>
bool wait_for(Pred pred, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

// SetUp writes the scheduler's files, starts it, waits for the port and then for the queue, and
// only then loads a configuration naming that queue. Each step relies on the one before.
class CupsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A skip leaves SetUp here, but TearDown still runs; cupsd is then still -1, so nothing is
    // signalled.
    if (access(kCupsd, X_OK) != 0) GTEST_SKIP() << kCupsd << " is not installed (package cups)";
    const bool root = geteuid() == 0;
    // As root the scheduler runs its backends as "lp", which must reach the
    // output file.
    if (root) chmod(dir.path().c_str(), 0777);
    const std::string top = dir.file("cups");
    for (const char *d : {"root", "spool", "cache", "state", "log", "bin/backend"})
      std::filesystem::create_directories(top + "/" + d);
    // The helper folders are links to the installed ones, while bin/backend is a real folder, so
    // the backend can be added without touching the system's.
    for (const char *d : {"daemon", "filter", "notifier"})
      std::filesystem::create_symlink(std::string("/usr/lib/cups/") + d, top + "/bin/" + d);
    // Called without arguments, the script lists its device. For a job it takes the output path
    // from the device URI and the data from the sixth argument or, failing that, standard input.
    // It appends, so later jobs follow earlier ones in the file.
    std::string backend = dir.write("cups/bin/backend/capture",
                                    "#!/bin/sh\n"
                                    "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n"
                                    "out=\"${DEVICE_URI#capture:}\"\n"
                                    "if [ $# -ge 6 ]; then cat \"$6\" >>\"$out\"; else cat >>\"$out\"; fi\n");
    chmod(backend.c_str(), 0755);
    out_file = dir.file("queue.out");

    std::string user, group;
    if (root) {
      user = "lp";
      group = "lp";
    } else {
      if (passwd *pw = getpwuid(geteuid())) user = pw->pw_name;
      // A group without a name leaves the string empty, and the user's name is used instead.
      if (group_t_name(getegid(), &group); group.empty()) group = user;
    }
    dir.write("cups/root/cups-files.conf",
              "ServerRoot " + top + "/root\nRequestRoot " + top + "/spool\nCacheDir " + top +
                  "/cache\nStateDir " + top + "/state\nTempDir " + top + "/spool\nServerBin " +
                  top + "/bin\nDataDir /usr/share/cups\nAccessLog " + top +
                  "/log/access_log\nErrorLog " + top + "/log/error_log\nPageLog " + top +
                  "/log/page_log\nFileDevice No\nUser " + user + "\nGroup " + group +
                  "\nSystemGroup root\nSandboxing Relaxed\n");
    // The port must be known before cupsd.conf is written, since its Listen line carries the
    // number.
    port = free_port();
    ASSERT_GT(port, 0);
    dir.write("cups/root/cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port) +
                  "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                  "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                  "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
    // The scheme of the device URI, "capture", is the backend's file name; the rest is the file it
    // appends to.
    dir.write("cups/root/printers.conf", "<Printer rawq>\nState Idle\nAccepting Yes\nDeviceURI capture:" +
                                             out_file + "\nShared No\n</Printer>\n");

    int log = open((top + "/log/stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    proc::Redirect io;
    io.out = io.err = log;
    // With -f the scheduler stays in the foreground, so this process id remains the one to watch
    // and to stop.
    cupsd = proc::spawn({kCupsd, "-f", "-c", top + "/root/cupsd.conf", "-s",
                         top + "/root/cups-files.conf"},
                        io);
    close(log);
    ASSERT_GT(cupsd, 0);
    server = "127.0.0.1:" + std::to_string(port);
    // Points the client library at the private port, so that jobs do not go to the machine's own
    // scheduler.
    setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(server.c_str());
    bool ended = false;
    bool up = wait_for(
        [&] {
          int status = 0;
          // An early end also stops the wait, so a bad configuration fails at once and not after
          // 20 seconds.
          if (proc::try_wait(cupsd, &status) == 1) ended = true;
          return ended || port_open(port);
        },
        20);
    // The process has already been collected, so TearDown must not signal or wait for its id.
    if (ended) cupsd = -1;
    if (!up || ended) {
      FAIL() << "the scheduler did not start: " << TempDir::read(top + "/log/stdout")
             << TempDir::read(top + "/log/error_log");
    }
    // An open port does not yet prove that the queue can be found, so it is asked for by name.
    ASSERT_TRUE(wait_for(
        [] {
          cups_dest_t *d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, "rawq", nullptr);
          if (d) cupsFreeDests(1, d);
          return d != nullptr;
        },
        20));

    std::string rc = "VOLUME MAIN " + dir.file("main") +
                     "\nPRINTER 12 SYSTEM rawq\nPRINTER 13 SYSTEM no-such-queue\n";
    std::string path = dir.write("cups.rc", rc);
    // Replaces what the base fixture configured. Select code 13 names a queue that does not exist,
    // for the failure test.
    clear_config();
    ASSERT_EQ(read_config_files(path.c_str(), nullptr), 1);
    setup_dev();
  }

  void TearDown() override {
    // The base teardown runs while the scheduler is still up; after SIGTERM the wait leaves no
    // child behind.
    DeviceTest::TearDown();
    if (cupsd > 0) {
      kill(cupsd, SIGTERM);
      proc::wait(cupsd);
    }
    unsetenv("CUPS_SERVER");
  }

  static void group_t_name(gid_t gid, std::string *out) {
    if (group *g = getgrgid(gid)) *out = g->gr_name;
  }

  int port = 0;
  pid_t cupsd = -1;
  std::string server, out_file;
};

TEST_F(CupsTest, RawJobReachesTheQueue) {
  ASSERT_EQ(assign(SC_PRINTER_IS, 12), 0);
  ASSERT_EQ(out_dev("first line", 10, SC_PRINTER_IS), 0);
  ASSERT_EQ(out_dev("\x84under\x80", 7, SC_PRINTER_IS), 0);
  ASSERT_EQ(out_text(nullptr, 0, SC_PRINTER_IS, OUT_PAGE, 0, 0), 0);
  // One job spans the assignment; releasing it ends the job.
  reset_device();
  // Each line gains CR LF, and the page request becomes a form feed. The bytes 0x84 and 0x80 turn
  // into escape sequences ending in the character 0x40 lower: 'D' and '@'.
  const std::string expected = "first line\r\n\x1b&dDunder\x1b&d@\r\n\f";
  EXPECT_TRUE(wait_for([&] { return TempDir::read(out_file) == expected; }, 30))
      << "got: " << TempDir::read(out_file);

  // A second assignment is a second job.
  ASSERT_EQ(assign(SC_PRINT_ALL, 12), 0);
  // Screen output is copied to the PRINT ALL device, here the queue.
  ASSERT_EQ(out_crt("echo", 4), 0);
  reset_device();
  EXPECT_TRUE(wait_for([&] { return TempDir::read(out_file) == expected + "echo\r\n"; }, 30))
      << "got: " << TempDir::read(out_file);
}

TEST_F(CupsTest, UnknownQueueCannotBeOpened) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(assign(SC_PRINTER_IS, 13), 132);
  std::string err = testing::internal::GetCapturedStderr();
  // Only the start of the message is compared; the text after it is left open.
  EXPECT_EQ(err.rfind("Unable to open printer: ", 0), 0u) << err;
  EXPECT_EQ(dev_printer_is, SC_CRT);
}

}  // namespace

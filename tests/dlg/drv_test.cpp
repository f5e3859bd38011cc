// The dialog-server client against the scripted peer (tests/peers/dlgpeer.py,
// its own decoder): the wire codec's bytes, the hello, every request and
// result, async mode, hostile peers; the run-server client and the ini
// reader of zand.ini.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dlg/drvclient.h"
#include "dlg/drvproto.h"
#include "tests/support/dbpeer.h"
#include "tests/support/tempdir.h"
#include "util/iniread.h"
#include "util/runclnt.h"

namespace {

// Two lower-case digits a byte and no separators, so the expected literals compared with it must
// be written the same way.
std::string hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Prints each word as eight digits, most significant first, which is its order on the wire; the
// text can therefore be compared with hex() of an encoded message. The buffer holds eight digits
// and the NUL.
std::string words_hex(std::initializer_list<uint32_t> w) {
  std::string s;
  char b[9];
  for (uint32_t v : w) {
    std::snprintf(b, sizeof b, "%08x", v);
    s += b;
  }
  return s;
}

// A peer of tests/peers/dlgpeer.py.
struct DlgPeer : DbPeer {
  explicit DlgPeer(const std::string &script) : DbPeer(script, 60, "dlgpeer.py") {}
  std::string spec() const { return "127.0.0.1:" + service(); }
};

// A temporary installation whose etc folder holds zand.ini, and a short
// connect time-out for the peers that stall.
class Installed : public testing::Test {
 protected:
  // Writing the empty .keep brings base/etc into being without a zand.ini, so a test starts with
  // no ini file until it calls ini().
  void SetUp() override {
    dir_.write("base/etc/.keep", "");
    settings("[Dialogs]\nConnectTimeout = 1500\n");
  }
  // The connection belongs to the process, not to the fixture. A test stopped early by an ASSERT
  // would leave it open, and the next drv_connect would then find the old one.
  void TearDown() override {
    if (drv_connected()) drv_close("IDM");
  }
  // Rewrites the whole settings file. The extra text comes after the [Directories] section, so it
  // has to open a section of its own.
  void settings(const std::string &extra) {
    dir_.write("settings.ini", "[Directories]\nBaseDirectory = " + dir_.file("base") + "\n" + extra);
  }
  void ini(const std::string &text) { dir_.write("base/etc/zand.ini", text); }

  // Must be declared before env_, whose initializer calls dir_.file(). Members are destroyed in
  // reverse order, so the folder also outlives env_.
  TempDir dir_;
  ScopedEnv env_{"ZANDREL_SETTINGS", dir_.file("settings.ini").c_str()};
};

// ---- codec ------------------------------------------------------------------------------

TEST(DrvCodec, GetOfTheDriverNameIsFramedAndPadded) {
  // The length word, 22 fixed words (88 bytes) and a string area of 64 bytes.
  uint8_t buf[4 + 88 + 64];
  DrvRequest r(DMDRV_GET);
  r.str(3, "System.Driver");
  size_t n = 0;
  ASSERT_EQ(drv_encode(r, buf, sizeof buf, &n), 0);
  // 4 for the length word, 88 for the fixed words and 16 for the string: 13 characters and a NUL
  // make 14, padded to a multiple of 4.
  ASSERT_EQ(n, 108u);
  // The length word counts itself, and word 0 is that length less 4: 108 and 104. Word 1 is 0,
  // word 2 is the request code 7, and word 3 is the string's place in the area, counted from 1.
  // The 18 words left, 4 to 21, stay zero.
  std::string want = words_hex({108, 104, 0, 7, 1}) + std::string(18 * 8, '0') +
                     hex(reinterpret_cast<const uint8_t *>("System.Driver\0\0\0"), 16);
  EXPECT_EQ(hex(buf, n), want);
}

TEST(DrvCodec, RequestsThatAreNoneOrDoNotFit) {
  uint8_t buf[4 + 88 + 8];
  size_t n = 0;
  // Codes with no request behind them are refused before anything is sent; 12, for instance, is
  // the STATUS result.
  for (int code : {0, 1, 11, 12, 18, -1}) EXPECT_EQ(drv_encode(DrvRequest(code), buf, sizeof buf, &n), DRV_INTERNAL) << code;
  DrvRequest set(DMDRV_SET);
  set.num(4, 3);
  EXPECT_EQ(drv_encode(set, buf, sizeof buf, &n), DRV_INTERNAL);
  // Arguments go as pairs of type and value, from word 5 in FUNC and from word 6 in RULE, so words
  // 19 and 20 are the type of the eighth argument. The argument count in word 4 is still 0 here,
  // yet the bad type is refused.
  DrvRequest func(DMDRV_FUNC);
  func.num(19, 7);
  EXPECT_EQ(drv_encode(func, buf, sizeof buf, &n), DRV_INTERNAL);
  DrvRequest rule(DMDRV_RULE);
  rule.num(20, 9);
  EXPECT_EQ(drv_encode(rule, buf, sizeof buf, &n), DRV_INTERNAL);
  DrvRequest big(DMDRV_NEW);
  big.str(3, "1234567");  // 8 bytes with the NUL: fits exactly
  EXPECT_EQ(drv_encode(big, buf, sizeof buf, &n), 0);
  // Even an empty string needs its NUL in the area, and the 8 bytes are already taken.
  big.str(4, "");
  EXPECT_EQ(drv_encode(big, buf, sizeof buf, &n), DRV_OVERFLOW);
}

// A result body (the bytes after T) of words and an area.
std::vector<uint8_t> body(std::vector<uint32_t> w, const std::string &area = "", int word0 = -1) {
  // Callers give just the leading words; the rest of the 22 become zero. Their first entry is a
  // placeholder, since word 0 is set on the next line.
  w.resize(22, 0);
  // The right value is the size of the body, 88 plus the area, unless a test passes a wrong one on
  // purpose.
  w[0] = word0 >= 0 ? uint32_t(word0) : uint32_t(88 + area.size());
  std::vector<uint8_t> b;
  for (uint32_t v : w)
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
  // The area is not padded here, so callers supply it already filled to a multiple of 4.
  b.insert(b.end(), area.begin(), area.end());
  return b;
}

TEST(DrvCodec, ResultsRejected) {
  struct Row {
    const char *what;
    std::vector<uint8_t> b;
    // How many bytes the decoder is given. Word 0 keeps the size of the whole body, as in a
    // message that was cut off.
    size_t cut;  // 0: whole
    int status;
  };
  // Faults of framing give DRV_BROKEN, while a well-framed message with bad contents gives
  // DRV_INTERNAL; the client treats the two differently afterwards. Offsets count from 1: offset 5
  // in a 4-byte area begins just past its end, and offset 4 in "ab\0x" begins at the x, which no
  // NUL follows although one stands before it. Offset 0xFFFFFFFF must fail the range check rather
  // than wrap round.
  std::vector<Row> rows = {
      {"one byte", body({0, 0, 12}), 1, DRV_BROKEN},
      {"below the fixed part", body({0, 0, 12}), 87, DRV_BROKEN},
      {"word 0 not T-4", body({0, 0, 12}, "", 92), 0, DRV_BROKEN},
      {"word 1 set", body({0, 1, 12}), 0, DRV_INTERNAL},
      {"unknown code", body({0, 0, 11}), 0, DRV_INTERNAL},
      {"request code", body({0, 0, 6}), 0, DRV_INTERNAL},
      {"GET value type 3", body({0, 0, 7, 0, 3, 0}), 0, DRV_INTERNAL},
      {"RULE value type 9", body({0, 0, 14, 0, 9, 0}), 0, DRV_INTERNAL},
      {"FUNC value type 4", body({0, 0, 15, 0, 4, 0}), 0, DRV_INTERNAL},
      {"string past the area", body({0, 0, 7, 0, 2, 5}, std::string("abc\0", 4)), 0, DRV_INTERNAL},
      {"string without NUL", body({0, 0, 7, 0, 2, 1}, "abcd"), 0, DRV_INTERNAL},
      {"DO path without NUL", body({0, 0, 10, 0, 4, 4}, std::string("ab\0x", 4)), 0, DRV_INTERNAL},
      {"DO path far away", body({0, 0, 10, 0, 4, 0xFFFFFFFF}, std::string("ab\0\0", 4)), 0, DRV_INTERNAL},
  };
  for (const Row &r : rows) {
    DrvResult out;
    size_t n = r.cut ? r.cut : r.b.size();
    EXPECT_EQ(drv_decode(r.b.data(), n, &out), r.status) << r.what;
  }
}

TEST(DrvCodec, ResultsDecoded) {
  DrvResult r;
  std::vector<uint8_t> b = body({0, 0, 10, 0, 7, 1}, std::string("main.ok\0", 8));
  ASSERT_EQ(drv_decode(b.data(), b.size(), &r), 0);
  EXPECT_EQ(r.code, DMDRV_DO);
  EXPECT_EQ(r.word4, 7);
  EXPECT_EQ(r.text, "main.ok");
  // The value word is taken as two's complement: 0xFFFFFFFE is -2.
  b = body({0, 0, 7, 0, 1, 0xFFFFFFFE});
  ASSERT_EQ(drv_decode(b.data(), b.size(), &r), 0);
  DialogValue v = r.value();
  EXPECT_EQ(v.type, DV_INT);
  EXPECT_EQ(v.i, -2);
  // Offset 5 skips the four x's, and the text ends at the first NUL, so the padding is not part of
  // it.
  b = body({0, 0, 15, 0, 2, 5}, std::string("xxxxhi\0\0", 8));
  ASSERT_EQ(drv_decode(b.data(), b.size(), &r), 0);
  v = r.value();
  EXPECT_EQ(v.type, DV_STRING);
  EXPECT_EQ(v.s, "hi");
  // A non-zero status in word 3 is no decoding error: drv_decode still returns 0 and leaves the 6
  // for the caller to read.
  b = body({0, 0, 7, 6, 0, 0});
  ASSERT_EQ(drv_decode(b.data(), b.size(), &r), 0);
  EXPECT_EQ(r.word3, 6);
  EXPECT_EQ(r.value().type, DV_NONE);
}

TEST(DrvCodec, Hello) {
  uint8_t h[12];
  drv_hello(h);
  EXPECT_EQ(hex(h, 12), "000000085a442e444c470100");
  // Builds a hello with the given length and magic and leaves the last two bytes zero. They differ
  // from the 0100 that drv_hello sends, yet the check accepts them.
  auto check = [](uint32_t n, const char *magic) {
    uint8_t a[12] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    std::memcpy(a + 4, magic, 6);
    return drv_hello_check(a);
  };
  EXPECT_EQ(check(8, "ZD.DLG"), 0);
  // The result is the number of bytes still to be read after the first 12. The length counts the 8
  // bytes after itself, so 256 leaves 248. Lengths run from 8 to 256, and 0xFFFFFFFF must not pass
  // as a negative number.
  EXPECT_EQ(check(256, "ZD.DLG"), 248);
  EXPECT_EQ(check(7, "ZD.DLG"), -1);
  EXPECT_EQ(check(257, "ZD.DLG"), -1);
  EXPECT_EQ(check(0xFFFFFFFF, "ZD.DLG"), -1);
  EXPECT_EQ(check(8, "ZD.DLX"), -1);
}

// ---- ini reader ---------------------------------------------------------------------------

TEST(IniFind, Rules) {
  struct Row {
    const char *text, *section, *key;
    int found;
    const char *value;
  };
  // A # or ; ends the value even inside quotes, so "a#b" gives a, with the opening quote dropped
  // though its partner was cut away. Names match without regard to case or surrounding blanks. A
  // header must begin in the first column and have its closing bracket, or it opens no section.
  // The value starts after the first equals sign, and an empty value still counts as found.
  const Row rows[] = {
      {"[h]\nkey = \"value\" ; comment\n", "h", "key", 1, "value"},
      {"[h]\n  key  =   plain   \n", "h", "KEY", 1, "plain"},
      {"[h]\nk = \"a#b\"\n", "h", "k", 1, "a"},
      {"[h]\nk = \"a;b\"\n", "h", "k", 1, "a"},
      {"[ My Host ]\nk = v\n", "my host", "k", 1, "v"},
      {"[   MyHost\t]\r\nk = v\r\n", "MYHOST", "k", 1, "v"},
      {"[h]\nk=\n", "h", "k", 1, ""},
      {"[h]\nk = \"quoted\"\n", "h", "k", 1, "quoted"},
      {"[h]\n;k = x\n#k = y\nk = z\n", "h", "k", 1, "z"},
      {"[h]\n k = indented\n", "h", "k", 1, "indented"},  // the key's blanks are trimmed
      {"[h]\nno equals sign\nk = v\n", "h", "k", 1, "v"},
      {"[h]\n[other]\nk = v\n", "h", "k", 0, ""},
      {"[other]\nk = v\n", "h", "k", 0, ""},
      {" [h]\nk = v\n", "h", "k", 0, ""},
      {"[h\nk = v\n", "h", "k", 0, ""},
      {"[a]\nk = 1\n[h]\nk = 2\n[h2]\nk = 3\n", "h", "k", 1, "2"},
      {"[h]\nk = v = w\n", "h", "k", 1, "v = w"},
      {"[h]\nk = v", "h", "k", 1, "v"},
  };
  for (const Row &r : rows) {
    // The marker shows that a key not found leaves the caller's string as it was.
    std::string v = "untouched";
    EXPECT_EQ(ini_find(r.text, r.section, r.key, &v), r.found) << r.text;
    if (r.found) EXPECT_EQ(v, r.value) << r.text;
    else EXPECT_EQ(v, "untouched") << r.text;
  }
}

TEST_F(Installed, IniReadDefaultsLongLinesAndTruncation) {
  char buf[64];
  // SetUp writes no zand.ini, so this call meets a missing file: the default is copied and the
  // result is 0.
  EXPECT_EQ(ini_read("zand.ini", "h", "k", "dflt", buf, sizeof buf), 0);  // no file
  EXPECT_STREQ(buf, "dflt");
  // With the END mark the value has 403 characters. If a long line were read in pieces, the mark
  // would be lost or the tail taken for a line of its own; the short key and the 300-character
  // section after it show that reading stays in step.
  std::string long_value(400, 'x');
  ini("[h]\nk = " + long_value + "END\nshort = s\n[" + std::string(300, 's') + "]\nk = far\n");
  char big[512];
  EXPECT_EQ(ini_read("zand.ini", "h", "k", "", big, sizeof big), 1);
  EXPECT_EQ(std::string(big), long_value + "END");
  EXPECT_EQ(ini_read("zand.ini", "h", "short", "", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "s");
  EXPECT_EQ(ini_read("zand.ini", std::string(300, 's').c_str(), "k", "", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "far");
  // A buffer of 5 takes four characters and the NUL. The result is still 1, so a caller is not
  // told that the value was cut.
  EXPECT_EQ(ini_read("zand.ini", "h", "k", "", buf, 5), 1);
  EXPECT_STREQ(buf, "xxxx");
  // A full path is opened as given; this file lies outside base/etc.
  std::string path = dir_.write("elsewhere.ini", "[x]\ny = 1\n");
  EXPECT_EQ(ini_read(path.c_str(), "x", "y", "", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "1");
}

// ---- run-server client ----------------------------------------------------------------------

TEST(RunCodec, RequestBytesAndReplyStatus) {
  std::string m;
  ASSERT_EQ(run_encode("DDE", "open x", &m), 0);
  // 0x0f is 15: 4 for the length word, which counts itself, 4 for "DDE" and its NUL, and 7 for
  // "open x" and its NUL.
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t *>(m.data()), m.size()), "0000000f44444500" "6f70656e207800");
  // The largest request: 4 + 4 + 1015 + 1 = 1024 bytes. The kind has a field of four bytes, so
  // "DLGX" is cut to "DLG" and a NUL. One more character of text is refused.
  ASSERT_EQ(run_encode("DLGX", std::string(1015, 'a'), &m), 0);
  EXPECT_EQ(m.size(), 1024u);
  EXPECT_EQ(m.substr(0, 8), std::string("\0\0\x04\0DLG\0", 8));
  EXPECT_EQ(run_encode("RUN", std::string(1016, 'a'), &m), RUN_TOO_LONG);
  struct Row {
    const char *reply;
    int status;
  };
  // The status is the number at the very start, and whatever follows the digits is ignored, as in
  // "12x". A leading blank, a missing number or one too large for an int gives -1.
  for (Row r : {Row{"0 started", 0}, Row{"3 failed", 3}, Row{"0", 0}, Row{"12x", 12}, Row{"", -1},
                Row{"started", -1}, Row{" 0 x", -1}, Row{"99999999999 x", -1}})
    EXPECT_EQ(run_reply_status(r.reply, std::strlen(r.reply)), r.status) << r.reply;
}

TEST_F(Installed, RunClientAgainstThePeer) {
  struct Row {
    const char *script;
    int status;
  };
  // The last row sends "0 ", which would read as status 0 by itself, but its length word announced
  // 255 bytes; a reply that is cut short must not count as success.
  const Row rows[] = {
      {"run reply=\"0 started\"\n", 0},
      {"run reply=\"3 no such command\"\n", 3},
      {"run reply=\"nothing\"\n", -1},
      {"run raw=00000004\n", -1},
      {"run raw=00000405\n", -1},
      {"run raw=000000ff3020\n", -1},  // a reply cut short
  };
  for (const Row &r : rows) {
    DlgPeer peer(r.script);
    EXPECT_EQ(run_clnt(("127.0.0.1:" + peer.service()).c_str(), "RUN", "cmd", 2000), r.status) << r.script;
    EXPECT_EQ(peer.finish(), 0) << peer.log();
  }
  {
    // The run server found through zand.ini, the request checked byte for byte.
    DlgPeer peer("run-expect 0000000f44444500 6f70656e207800\n");
    // The host's section gives address and port under runsrv, with the quotes and the trailing
    // comment removed by the ini reader. The address handed back below is the host without its
    // port.
    ini("[RemoteBox]\nrunsrv = \"127.0.0.1:" + peer.service() + "\" ; the test peer\n");
    std::string address;
    EXPECT_EQ(run_clnt("RemoteBox", "DDE", "open x", 2000, &address), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(peer.finish(), 0) << peer.log();
  }
  {
    DlgPeer peer("");
    // Supplies the port for an address that names none, so the first call below has a listening
    // peer and still must not send its oversized request.
    ini("[RUNSRV]\nService = " + peer.service() + "\n");
    EXPECT_EQ(run_clnt("127.0.0.1", "RUN", std::string(1016, 'a').c_str(), 2000), RUN_TOO_LONG);
    EXPECT_EQ(run_clnt(("127.0.0.1:" + std::string(40, '1')).c_str(), "RUN", "x", 2000), RUN_TOO_LONG);
    EXPECT_EQ(peer.finish(), 0) << peer.log();
    EXPECT_EQ(peer.log().find("recv"), std::string::npos) << "nothing is sent";
  }
  // Nobody listening.
  DlgPeer gone("");
  // The port is noted while the peer holds it and used after the peer has ended, which gives an
  // address where nobody listens.
  std::string closed = "127.0.0.1:" + gone.service();
  gone.finish();
  EXPECT_EQ(run_clnt(closed.c_str(), "RUN", "x", 2000), RUN_NO_SERVER);
}

// ---- dialog-server client ---------------------------------------------------------------

TEST_F(Installed, ConnectRefusals) {
  EXPECT_EQ(drv_connect("IDM", "", DRV_BUFSIZE, 0, nullptr), DRV_START);
  EXPECT_EQ(drv_connect("IDM", "@", DRV_BUFSIZE, 0, nullptr), DRV_START);
  // A zero buffer size has its own status, DRV_MEMORY, distinct from a start that failed.
  EXPECT_EQ(drv_connect("IDM", "127.0.0.1:1", 0, 0, nullptr), DRV_MEMORY);
  EXPECT_EQ(drv_close("IDM"), DRV_NOT_CONNECTED);
  DrvResult r;
  EXPECT_EQ(drv_request("IDM", DrvRequest(DMDRV_STOP), &r), DRV_NOT_CONNECTED);
  // In order: a length below 8, one above 256, a wrong last letter in the magic, and a hello that
  // stops after two bytes of it. The last is ended by the fixture's short time-out.
  const char *hellos[] = {"00000007 5A442E444C47 0100", "00000101 5A442E444C47 0100", "00000008 5A442E444C58 0100",
                          "00000008 5A44"};
  for (const char *h : hellos) {
    DlgPeer peer(std::string("hello answer=\"") + h + "\"\nwait-close\n");
    EXPECT_EQ(drv_connect("IDM", peer.spec().c_str(), DRV_BUFSIZE, 0, nullptr), DRV_START) << h;
    EXPECT_FALSE(drv_connected());
    EXPECT_EQ(peer.finish(), 0) << peer.log();
  }
}

TEST_F(Installed, EveryRequestAndResult) {
  // The script runs in step with the calls below, so adding or moving a call means changing the
  // same place here. In a line, wN is word N as a number and sN a string placed through word N.
  // The hello announces 12 bytes, 4 more than the minimum; the client must read these too, or they
  // would be taken for the start of the first result.
  DlgPeer peer(
      "hello answer=\"0000000c 5A442E444C47 0102 01020304\"\n"
      "request 7 s3=System.Driver\nresult 7 w3=0 w4=2 s5=ZDTERM1-extra\n"
      "request 4 s3=main s4=Dialog\nresult 12 w3=0\n"
      "request 4 s3=main s4=Dialog\nresult 12 w3=6\n"
      "request 6 s3=main.w w4=1 w5=-5\nresult 12\n"
      "request 6 s3=main.title w4=2 s5=Hello\nresult 12\n"
      "request 6 s3=main.udata w4=0 w5=0\nresult 12\n"
      "request 7 s3=main.w\nresult 7 w4=1 w5=-5\n"
      "request 7 s3=main.title\nresult 7 w4=2 s5=Hello\n"
      "request 7 s3=main.none\nresult 7 w4=0\n"
      "request 7 s3=main.bad\nresult 7 w3=8 w4=1 w5=3\n"
      "request 9 s3=main\nresult 12\n"
      "request 10 s3=main\nresult 10 w3=0 w4=7 s5=main.ok\n"
      "request 10 s3=main\nresult 12 w3=7\n"
      "request 13 w3=-1 w4=0 s5= w6=3 w7=4 s8=Title \"s9=l1\\nl2\\n\" w10=2 s11=Yes s12=No w13=0 w16=1\n"
      "result 13 w4=2\n"
      "request 14 s3=check s4=main.ok w5=2 w6=1 w7=42 w8=2 s9=txt w10=0 w11=0\nresult 14 w4=1 w5=9\n"
      "request 15 s3=sum w4=1 w5=2 s6=a w7=0\nresult 15 w4=2 s5=back\n"
      "request 15 s3=sum w4=0\nresult 14 w4=1 w5=3\n"
      "request 15 s3=sum w4=0\nresult 12 w3=0\n"
      "request 17 s3=intro\nresult 12 w3=14\n"
      "request 5 s3=main\nresult 12\n"
      "request 2\nresult 12\nwait-close\n");
  ASSERT_EQ(drv_connect("IDM", peer.spec().c_str(), DRV_BUFSIZE, 0, nullptr), 0) << peer.log();
  // Connecting again under the same name succeeds at once and keeps the present connection,
  // whatever the address; another name is refused while it is open.
  EXPECT_EQ(drv_connect("IDM", "other:1", DRV_BUFSIZE, 0, nullptr), 0);
  EXPECT_EQ(drv_connect("XYZ", peer.spec().c_str(), DRV_BUFSIZE, 0, nullptr), DRV_START);
  DialogValue v;
  ASSERT_EQ(drv_get("IDM", "System.Driver", &v), 0) << peer.log();
  EXPECT_EQ(v.s, "ZDTERM1-extra");
  EXPECT_EQ(drv_new("IDM", "main", "Dialog"), 0);
  // The status in the peer's answer is passed on unchanged.
  EXPECT_EQ(drv_new("IDM", "main", "Dialog"), 6);
  EXPECT_EQ(drv_set("IDM", "main.w", DialogValue::integer(-5)), 0);
  EXPECT_EQ(drv_set("IDM", "main.title", DialogValue::string("Hello")), 0);
  EXPECT_EQ(drv_set("IDM", "main.udata", DialogValue::none()), 0);
  ASSERT_EQ(drv_get("IDM", "main.w", &v), 0);
  EXPECT_EQ(v.type, DV_INT);
  EXPECT_EQ(v.i, -5);
  ASSERT_EQ(drv_get("IDM", "main.title", &v), 0);
  EXPECT_EQ(v.type, DV_STRING);
  EXPECT_EQ(v.s, "Hello");
  ASSERT_EQ(drv_get("IDM", "main.none", &v), 0);
  EXPECT_EQ(v.type, DV_NONE);
  // The answer carries the integer 3 along with status 8, yet the value comes out as DV_NONE.
  EXPECT_EQ(drv_get("IDM", "main.bad", &v), 8);
  EXPECT_EQ(v.type, DV_NONE);
  EXPECT_EQ(drv_draw("IDM", "main"), 0);
  int event = -1;
  std::string object = "x";
  EXPECT_EQ(drv_do("IDM", "main", &event, &object), 0);
  EXPECT_EQ(event, 7);
  EXPECT_EQ(object, "main.ok");
  // A STATUS may answer DO. The event and object left from the call before are reset, so a caller
  // does not act on them again.
  EXPECT_EQ(drv_do("IDM", "main", &event, &object), 7);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(object, "");
  // The count goes in word 10 and the labels from word 11 on. The 1 passed after the labels
  // travels in word 16, and the peer's 2 replaces the starting value of button.
  std::string_view buttons[] = {"Yes", "No"};
  int button = 1;
  EXPECT_EQ(drv_popup("IDM", 3, 4, "Title", "l1\nl2\n", 2, buttons, 1, &button), 0);
  EXPECT_EQ(button, 2);
  // These go as pairs from word 6: type 1 with 42, then type 2 with the string. Word 10, the next
  // type, is 0.
  DialogValue args[] = {DialogValue::integer(42), DialogValue::string("txt"), DialogValue::none()};
  ASSERT_EQ(drv_rule("IDM", "check", "main.ok", 2, args, &v), 0);
  EXPECT_EQ(v.i, 9);
  DialogValue a1[] = {DialogValue::string("a")};
  ASSERT_EQ(drv_func("IDM", "sum", 1, a1, &v), 0);
  EXPECT_EQ(v.s, "back");
  // The peer answers this FUNC with result 14, the code of RULE, and the client accepts it.
  ASSERT_EQ(drv_func("IDM", "sum", 0, nullptr, &v), 0);
  EXPECT_EQ(v.i, 3);
  EXPECT_EQ(drv_func("IDM", "sum", 0, nullptr, &v), DRV_INTERNAL);  // a STATUS does not answer FUNC
  EXPECT_EQ(drv_help("IDM", "intro"), 14);
  EXPECT_EQ(drv_del("IDM", "main"), 0);
  EXPECT_EQ(drv_stop("IDM"), 0);
  // A close under another name is refused and leaves the connection open for the proper close that
  // follows.
  EXPECT_EQ(drv_close("XYZ"), DRV_NOT_CONNECTED);
  EXPECT_EQ(drv_close("IDM"), 0);
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

TEST_F(Installed, AsyncMode) {
  // The STATUS lines are placed so that each is read while the client waits for something else: 5
  // before the answer to the mode change, then 8, 9 and 4 before the answer to GET.
  DlgPeer peer(
      "hello\n"
      "request 16 w3=1\nresult 12 w3=5\nresult 16 w3=1\n"
      "request 6 s3=a.x w4=1 w5=1\n"   // no answer yet: SET completes with 0
      "request 6 s3=a.y w4=1 w5=2\nresult 12 w3=8\n"
      "result 12 w3=9\n"               // a second error is not kept over the first
      "request 7 s3=a.x\nresult 12 w3=4\nresult 7 w4=1 w5=11\n"
      "request 10 s3=a\nresult 12 w3=3\n"
      "request 16 w3=0\nresult 16 w3=0\n"
      "request 5 s3=a\nresult 12 w3=6\n"
      "wait-close\n");
  ASSERT_EQ(drv_connect("IDM", peer.spec().c_str(), DRV_BUFSIZE, 0, nullptr), 0) << peer.log();
  ASSERT_EQ(drv_async("IDM", 1), 0);
  // Reading the kept status also clears it, hence 0 the second time.
  EXPECT_EQ(drv_async_status(), 5);
  EXPECT_EQ(drv_async_status(), 0);
  EXPECT_EQ(drv_set("IDM", "a.x", DialogValue::integer(1)), 0);
  EXPECT_EQ(drv_set("IDM", "a.y", DialogValue::integer(2)), 0);
  DialogValue v;
  // The GET skips the STATUS messages before its answer.
  ASSERT_EQ(drv_get("IDM", "a.x", &v), 0) << peer.log();
  EXPECT_EQ(v.i, 11);
  int event;
  std::string object;
  // The 3 is returned as the answer to DO and not kept, so the next line still finds 8, the first
  // error of the SETs.
  EXPECT_EQ(drv_do("IDM", "a", &event, &object), 3);  // a STATUS answers DO
  EXPECT_EQ(drv_async_status(), 8);
  EXPECT_EQ(drv_async_status(), 0);
  ASSERT_EQ(drv_async("IDM", 0), 0);
  // With async mode off the call returns the peer's own status, 6, rather than completing with 0.
  EXPECT_EQ(drv_del("IDM", "a"), 6);  // waits again
  drv_close("IDM");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

TEST_F(Installed, HostilePeers) {
  struct Row {
    const char *what, *script;
    int status;
  };
  // A message has at least 92 bytes (0x5c), with word 0 at 88 (0x58). In "short body" length and
  // word 0 agree with each other, 88 and 84, so it fails for being below the fixed part. "stall
  // mid-message" is correct as far as it goes and then falls silent. The DRV_INTERNAL rows send
  // whole messages, so the stream stays in step, and their scripts go on to answer the drv_stop
  // below.
  const Row rows[] = {
      {"closes", "hello\nrequest 9 s3=a\nclose\n", DRV_BROKEN},
      {"length then close", "hello\nrequest 9 s3=a\nsend 00000060\nclose\n", DRV_BROKEN},
      {"length 2^32-1", "hello\nrequest 9 s3=a\nsend ffffffff\nwait-close\n", DRV_BROKEN},
      {"length 5", "hello\nrequest 9 s3=a\nsend 00000005 00\nwait-close\n", DRV_BROKEN},
      {"garbage", "hello\nrequest 9 s3=a\nsend 00000060 0102030405060708\nwait-close\n", DRV_BROKEN},
      {"stall mid-message", "hello\nrequest 9 s3=a\nsend 0000005c 00000058 00000000\nstall\n", DRV_BROKEN},
      {"short body", "hello\nrequest 9 s3=a\nresult 12 len=0x58 w0=0x54\nwait-close\n", DRV_BROKEN},
      {"word 0 wrong", "hello\nrequest 9 s3=a\nresult 12 w0=0x50\nwait-close\n", DRV_BROKEN},
      {"word 1 set", "hello\nrequest 9 s3=a\nresult 12 w1=1\nrequest 2\nresult 12\nwait-close\n", DRV_INTERNAL},
      {"unknown code", "hello\nrequest 9 s3=a\nresult 99\nrequest 2\nresult 12\nwait-close\n", DRV_INTERNAL},
      {"other result", "hello\nrequest 9 s3=a\nresult 7\nrequest 2\nresult 12\nwait-close\n", DRV_INTERNAL},
  };
  for (const Row &r : rows) {
    DlgPeer peer(r.script);
    ASSERT_EQ(drv_connect("IDM", peer.spec().c_str(), DRV_BUFSIZE, 0, nullptr), 0) << r.what << peer.log();
    EXPECT_EQ(drv_draw("IDM", "a"), r.status) << r.what;
    // The connection stays usable after a rejected result; after a broken
    // one every request gives 35.
    if (r.status == DRV_BROKEN) {
      EXPECT_EQ(drv_stop("IDM"), DRV_BROKEN) << r.what;
      DialogValue v;
      EXPECT_EQ(drv_get("IDM", "a.b", &v), DRV_BROKEN) << r.what;
    } else {
      EXPECT_EQ(drv_stop("IDM"), 0) << r.what;
    }
    // Needed after DRV_BROKEN too: the connection still counts as open, and the next row's
    // drv_connect would succeed on it without reaching its own peer.
    drv_close("IDM");
    EXPECT_EQ(peer.finish(), 0) << r.what << peer.log();
  }
}

TEST_F(Installed, StallingHelloTimesOut) {
  DlgPeer peer("stall\n");
  // The peer accepts but sends no hello; the wait ends through the ConnectTimeout that SetUp
  // wrote.
  EXPECT_EQ(drv_connect("IDM", peer.spec().c_str(), DRV_BUFSIZE, 0, nullptr), DRV_START);
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

TEST_F(Installed, SpecsResolvedThroughZandIni) {
  DlgPeer peer("hello\nrequest 2\nresult 12\nwait-close\n");
  ini("[zanddlg]\nService = " + peer.service() + "\n[ MyHost ]\ndlg = \"dlg://127.0.0.1\" ; the peer\n");
  ASSERT_EQ(drv_connect("IDM", "MyHost", DRV_BUFSIZE, 0, nullptr), 0) << peer.log();
  EXPECT_EQ(drv_stop("IDM"), 0);
  drv_close("IDM");
  EXPECT_EQ(peer.finish(), 0) << peer.log();
}

TEST_F(Installed, StartThroughTheRunServer) {
  // Here the peer first takes a run request and then connects back to a listener the client
  // opened; from there on the requests are the usual ones.
  DlgPeer peer("run back=1\nrequest 7 s3=x\nresult 7 w4=1 w5=5\nrequest 2\nresult 12\nwait-close\n");
  ini("[127.0.0.1]\nrunsrv = 127.0.0.1:" + peer.service() + "\n");
  const char *argv[] = {"-geometry", "80x24"};
  ASSERT_EQ(drv_connect("IDM", "@127.0.0.1", DRV_BUFSIZE, 2, argv), 0) << peer.log();
  DialogValue v;
  EXPECT_EQ(drv_get("IDM", "x", &v), 0);
  EXPECT_EQ(v.i, 5);
  EXPECT_EQ(drv_stop("IDM"), 0);
  drv_close("IDM");
  ASSERT_EQ(peer.finish(), 0) << peer.log();
  // The run request names our listener on loopback and the arguments.
  std::string log = peer.log();
  // The port of the listener is chosen at run time, so the log is searched up to the colon, and
  // the arguments are then looked for after that place.
  size_t at = log.find("run DLG 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(" -geometry 80x24\n", at), std::string::npos) << log;
}

TEST_F(Installed, RunServerStartFailures) {
  {
    // The run server refuses: no connect-back is waited for.
    DlgPeer peer("run reply=\"5 cannot\"\n");
    ini("[127.0.0.1]\nrunsrv = 127.0.0.1:" + peer.service() + "\n");
    EXPECT_EQ(drv_connect("IDM", "runsrv://127.0.0.1", DRV_BUFSIZE, 0, nullptr), DRV_START);
    EXPECT_EQ(peer.finish(), 0) << peer.log();
  }
  {
    // Accepted, but nothing connects back within the time-out.
    DlgPeer peer("run\n");
    ini("[127.0.0.1]\nrunsrv = 127.0.0.1:" + peer.service() + "\n");
    EXPECT_EQ(drv_connect("IDM", "@127.0.0.1", DRV_BUFSIZE, 0, nullptr), DRV_START);
    EXPECT_EQ(peer.finish(), 0) << peer.log();
  }
  {
    // Arguments that do not fit the request fail the start, none is sent.
    DlgPeer peer("");
    ini("[127.0.0.1]\nrunsrv = 127.0.0.1:" + peer.service() + "\n");
    // Either argument would fit by itself, but together they take 1200 characters, more than the
    // 1015 a request can carry.
    std::string big(600, 'a');
    const char *argv[] = {big.c_str(), big.c_str()};
    EXPECT_EQ(drv_connect("IDM", "@127.0.0.1", DRV_BUFSIZE, 2, argv), DRV_START);
    EXPECT_EQ(peer.finish(), 0) << peer.log();
  }
}

}  // namespace

// The open-file table: data-file headers, opening and its sharing modes,
// locks between processes, file numbers and the errno table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/src/files.h"
#include "base/keywords.h"
#include "platform/fs.h"
#include "tests/support/dataitems.h"
#include "tests/support/tempdir.h"

namespace {

// The slot table and the file-number map are globals, so they are reset on both sides of each
// test. TearDown runs before dir is destroyed, so slots a test left open are closed while their
// files still exist.
class Files : public testing::Test {
 protected:
  void SetUp() override { files_reset(1); }
  void TearDown() override { files_reset(1); }
  TempDir dir;
};

// Ten bytes of magic line, three fields of seven bytes (six digits and a newline) and a NUL make
// 10 + 21 + 1 = 32. The fields are record length, records in use and records created, in that
// order.
const std::string kHeader8x5 = std::string("$$VR300$$\n     8\n     0\n     5\n") + '\0';

TEST_F(Files, HeaderBytes) {
  ASSERT_EQ(kHeader8x5.size(), 32u);
  char h[32];
  ASSERT_TRUE(format_data_header(h, 8, 0, 5));
  EXPECT_EQ(std::string(h, 32), kHeader8x5);
  std::string p = dir.file("D.DATA");
  ASSERT_EQ(create_data_file(p.c_str(), 8, 5), 0);
  EXPECT_EQ(TempDir::read(p), kHeader8x5);
  // A serial file is created empty; an existing name is 54.
  std::string s = dir.file("S.DATA");
  EXPECT_EQ(create_data_file(s.c_str(), 0, 0), 0);
  EXPECT_EQ(TempDir::read(s), "");
  EXPECT_EQ(create_data_file(p.c_str(), 8, 5), 54);
  // Fields beyond six digits cannot be written.
  EXPECT_FALSE(format_data_header(h, 8, 1000000, 5));
  // 1000000 has seven digits, so the header cannot be formatted and the creation reports 19.
  EXPECT_EQ(create_data_file(dir.file("E.DATA").c_str(), 8, 1000000), 19);
  EXPECT_EQ(purge_file(p.c_str()), 0);
  // The first purge removed the name, so the second finds nothing. A missing parent directory
  // gives the same 56 below.
  EXPECT_EQ(purge_file(p.c_str()), 56);
  EXPECT_EQ(create_data_file(dir.file("no/such/F.DATA").c_str(), 8, 1), 56);
}

TEST_F(Files, HeaderParsing) {
  int32_t recl = 0, maxrec = 0, created = 0;
  // Fields need not be padded to six digits. The text is 31 bytes long, and the string's own
  // terminator is the 32nd byte handed to the parser. With only two numbers present, the records
  // created take the value of the records in use, 3.
  std::string two = std::string("$$VR300$$\n16\n3\n") + std::string(16, '\0');
  EXPECT_EQ(parse_data_header(two.data(), 32, &recl, &maxrec, &created), 2);
  EXPECT_EQ(recl, 16);
  EXPECT_EQ(maxrec, 3);
  EXPECT_EQ(created, 3);
  std::string text(32, 'x');
  EXPECT_LT(parse_data_header(text.data(), 32, &recl, &maxrec, &created), 2);
}

TEST_F(Files, OpenReadsHeaderOrServesSerialFile) {
  std::string d = dir.write("D.DATA", "$$VR300$$\n    16\n     2\n     9\n" + std::string(1, '\0') + "REC0");
  SysFile s{};
  ASSERT_EQ(open_slot(d.c_str(), FM_UPDATE, &s), 0);
  EXPECT_EQ(s.recl, 16);
  EXPECT_EQ(s.maxrec, 2);
  EXPECT_EQ(s.created, 9);
  EXPECT_EQ(s.work_state, -1);
  EXPECT_STREQ(s.name, d.c_str());
  EXPECT_EQ(close_slot_record(&s), 0);
  EXPECT_FALSE(s.file);

  // Not a header: a serial file positioned at byte 0.
  std::string t = dir.write("T.DATA", "hello world, this is plain text of some length\n");
  // The text is longer than 32 bytes, so it is its content and not its length that rules out a
  // header. A record length of 0 then marks the slot as serial.
  ASSERT_EQ(open_slot(t.c_str(), FM_READONLY, &s), 0);
  EXPECT_EQ(s.recl, 0);
  EXPECT_EQ(s.rec, 0);
  EXPECT_EQ(s.wrd, 0);
  char c = 0;
  EXPECT_EQ(fs::read_at(s.file.get(), &c, 1, 0), 1);
  EXPECT_EQ(c, 'h');
  close_slot_record(&s);

  // APPEND: a data file is refused, a missing file is created.
  EXPECT_EQ(open_slot(d.c_str(), FM_APPEND, &s), 58);
  // A refused open leaves no file in the record, so s can be used for the next open.
  EXPECT_FALSE(s.file);
  std::string n = dir.file("N.DATA");
  ASSERT_EQ(open_slot(n.c_str(), FM_APPEND, &s), 0);
  EXPECT_EQ(fs::append_all(s.file.get(), "x", 1), 0);
  close_slot_record(&s);
  EXPECT_EQ(TempDir::read(n), "x");

  EXPECT_EQ(open_slot(dir.file("missing.DATA").c_str(), FM_UPDATE, &s), 56);
  // A header with numbers out of range is refused.
  std::string bad = dir.write("B.DATA", "$$VR300$$\n    -4\n     2\n     9\n" + std::string(1, '\0'));
  // The magic line is intact, so the file is not taken for a serial one in spite of the bad record
  // length.
  EXPECT_EQ(open_slot(bad.c_str(), FM_UPDATE, &s), 58);
}

TEST_F(Files, SharingModesBetweenOpens) {
  std::string p = dir.write("F.DATA", "data");
  // UPDATE and APPEND share with each other, and READONLY shares with READONLY. In a clash the
  // second mode picks the error: 92 if it asks for EXCLUSIVE, otherwise 93.
  struct Case {
    uint32_t first, second;
    int result;
  } cases[] = {
      {FM_UPDATE, FM_UPDATE, 0},      {FM_UPDATE, FM_APPEND, 0},      {FM_APPEND, FM_UPDATE, 0},
      {FM_READONLY, FM_READONLY, 0},  {FM_EXCLUSIVE, FM_UPDATE, 93},  {FM_EXCLUSIVE, FM_READONLY, 93},
      {FM_EXCLUSIVE, FM_EXCLUSIVE, 92}, {FM_UPDATE, FM_EXCLUSIVE, 92}, {FM_READONLY, FM_EXCLUSIVE, 92},
      {FM_READONLY, FM_UPDATE, 93},   {FM_UPDATE, FM_READONLY, 93},   {FM_READONLY, FM_APPEND, 93},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    SysFile a{}, b{};
    ASSERT_EQ(open_slot(p.c_str(), c.first, &a), 0);
    EXPECT_EQ(open_slot(p.c_str(), c.second, &b), c.result);
    // b is closed whether or not it opened, and a after it, so that nothing holds the file when
    // the second mode is tried alone.
    close_slot_record(&b);
    close_slot_record(&a);
    // Once the first is closed the second mode opens.
    ASSERT_EQ(open_slot(p.c_str(), c.second, &b), 0);
    close_slot_record(&b);
  }
}

// Runs `child` in a forked process and returns its exit status.
template <class F>
int in_child(F &&child) {
  // Output still buffered at the fork would exist in both processes, and the child could write it
  // a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  // Without _exit the child would return from here and run the rest of the test as a second copy.
  // It also skips exit handlers, which belong to the parent.
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status keeps only its low 8 bits. Errors such as 92 to 94 come through, but 1000 would
  // arrive as 232. A child that did not exit normally gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Files, SecondProcessIsRefused) {
  std::string p = dir.write("F.DATA", "data");
  SysFile a{};
  ASSERT_EQ(open_slot(p.c_str(), FM_EXCLUSIVE, &a), 0);
  // The child opens the file anew with its own record. The conflict must be seen across processes,
  // not just in this process's table.
  EXPECT_EQ(in_child([&] {
              SysFile b{};
              return open_slot(p.c_str(), FM_READONLY, &b);
            }),
            93);
  EXPECT_EQ(in_child([&] {
              SysFile b{};
              return open_slot(p.c_str(), FM_EXCLUSIVE, &b);
            }),
            92);
  close_slot_record(&a);
  EXPECT_EQ(in_child([&] {
              SysFile b{};
              return open_slot(p.c_str(), FM_EXCLUSIVE, &b);
            }),
            0);
}

TEST_F(Files, ByteZeroLockBetweenProcesses) {
  std::string p = dir.file("L.DATA");
  ASSERT_EQ(create_data_file(p.c_str(), 8, 0), 0);
  SysFile a{}, other{};
  ASSERT_EQ(open_slot(p.c_str(), FM_UPDATE, &a), 0);
  ASSERT_EQ(lock_slot(&a, 0), 0);
  EXPECT_TRUE(a.flags & SF_LOCKED);
  EXPECT_EQ(lock_slot(&a, 0), 0);  // already held
  // Another descriptor of the same file opened and closed here does not drop
  // the lock.
  ASSERT_EQ(open_slot(p.c_str(), FM_UPDATE, &other), 0);
  EXPECT_EQ(lock_slot(&other, 0), 94);  // a second open conflicts too
  close_slot_record(&other);
  // Returns lock_slot's result. 100 and 101 stand for a failed open and a failed unlock, so they
  // cannot be mistaken for the 94 of a lock held elsewhere.
  auto child_lock = [&] {
    SysFile b{};
    if (open_slot(p.c_str(), FM_UPDATE, &b)) return 100;
    int r = lock_slot(&b, 0);
    if (r == 0) {
      // Append two records under the lock.
      b.maxrec += 2;
      // Changing maxrec alters only the record in memory. The flag is what makes unlock_slot write
      // the header back, before the lock is given up.
      b.flags |= SF_HEADER_CHANGED;
      if (unlock_slot(&b)) return 101;
    }
    close_slot_record(&b);
    return r;
  };
  // The parent still holds the lock, so the child leaves without touching the header.
  EXPECT_EQ(in_child(child_lock), 94);
  // Released: the child takes it, grows the file and writes the header back.
  a.maxrec = 3;
  a.flags |= SF_HEADER_CHANGED;
  ASSERT_EQ(unlock_slot(&a), 0);
  // The child finds the 3 records written by the unlock above and adds 2.
  EXPECT_EQ(in_child(child_lock), 0);
  // Taking the lock again rereads the records in use.
  ASSERT_EQ(lock_slot(&a, 1), 0);
  // The slot still had 3 in memory from before the unlock. Only rereading the header under the
  // lock shows the child's 5, and without that a later write would undo the child's growth.
  EXPECT_EQ(a.maxrec, 5);
  ASSERT_EQ(unlock_slot(&a), 0);
  close_slot_record(&a);
  std::string h = TempDir::read(p).substr(0, 32);
  EXPECT_EQ(h, std::string("$$VR300$$\n     8\n     5\n     0\n") + '\0');
  // Only UPDATE and APPEND slots are locked.
  SysFile r{};
  ASSERT_EQ(open_slot(p.c_str(), FM_READONLY, &r), 0);
  // Locking a READONLY slot succeeds without doing anything, so the result alone does not mean
  // that a lock is held. SF_LOCKED does.
  EXPECT_EQ(lock_slot(&r, 0), 0);
  EXPECT_FALSE(r.flags & SF_LOCKED);
  close_slot_record(&r);
}

TEST_F(Files, OverfullHeaderIsAnErrorNotACorruption) {
  std::string p = dir.file("O.DATA");
  ASSERT_EQ(create_data_file(p.c_str(), 4, 0), 0);
  SysFile a{};
  ASSERT_EQ(open_slot(p.c_str(), FM_UPDATE, &a), 0);
  a.maxrec = DATA_FIELD_MAX + 1;
  a.flags |= SF_HEADER_CHANGED;
  // The count of 1000000 does not fit its six-digit field, so the close fails before the header is
  // damaged. The file stays open, which lets the caller correct the count and close again.
  EXPECT_EQ(close_slot_record(&a), 90);
  EXPECT_TRUE(a.file);
  a.maxrec = DATA_FIELD_MAX;
  EXPECT_EQ(close_slot_record(&a), 0);
  // Skips the ten-byte magic line and compares the first two seven-byte fields.
  EXPECT_EQ(TempDir::read(p).substr(10, 14), "     4\n999999\n");
}

TEST_F(Files, FileNumbersAndSlots) {
  std::string p = dir.write("F.DATA", "x");
  int32_t status = -1;
  // File numbers run from 1 to 10, so 0 and 11 are both refused.
  EXPECT_EQ(xopen_path(p.c_str(), 0, FM_UPDATE, nullptr), 50);
  EXPECT_EQ(xopen_path(p.c_str(), 11, FM_UPDATE, nullptr), 50);
  ASSERT_EQ(xopen_path(p.c_str(), 3, FM_UPDATE, nullptr), 0);
  // The map is indexed by number minus one, so number 3 is entry 2. Its value is an index into
  // sysft, here the first free slot.
  EXPECT_EQ(fno_map[2].slot, 0);
  // A failing open leaves the number bound to a closed slot.
  EXPECT_EQ(xopen_path(dir.file("none").c_str(), 3, FM_UPDATE, nullptr), 56);
  EXPECT_EQ(fno_map[2].slot, 0);
  EXPECT_FALSE(sysft[0].file);
  // Status codes instead of errors.
  EXPECT_EQ(xopen_path(dir.file("none").c_str(), 4, FM_UPDATE, &status), 0);
  EXPECT_EQ(status, 1);
  // EXCLUSIVE succeeds only because the failed open on number 3 has already closed this same file.
  ASSERT_EQ(xopen_path(p.c_str(), 5, FM_EXCLUSIVE, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xopen_path(p.c_str(), 6, FM_UPDATE, &status), 0);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(close_fno(5), 0);
  EXPECT_EQ(fno_map[4].slot, -1);
  // Closing a number that is not bound is no error, while a number out of range still is.
  EXPECT_EQ(close_fno(5), 0);
  EXPECT_EQ(close_fno(12), 50);

  // Twenty slots in all: the 21st open fails with 1000 even though the
  // program binds fewer numbers (slots held by other maps).
  files_reset(1);
  FnoEntry other[FNO_COUNT];
  fno_map_clear(other);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(xopen_path(p.c_str(), i + 1, FM_UPDATE, nullptr), 0);
  // Switching the map hides the first ten numbers but does not free their slots. Ten more opens
  // bring the shared table to 20, and UPDATE lets them all use one file.
  fno_map = other;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(xopen_path(p.c_str(), i + 1, FM_UPDATE, nullptr), 0);
  FnoEntry third[FNO_COUNT];
  fno_map_clear(third);
  fno_map = third;
  EXPECT_EQ(xopen_path(p.c_str(), 1, FM_UPDATE, nullptr), 1000);
  int slot = -1;
  EXPECT_EQ(file_slot(2, &slot), 1000);
  // The map pointer must leave the local arrays before they go out of scope, because TearDown
  // resets the files again.
  fno_map = main_fno_map;
  files_reset(1);
  // The reset also closes slots that were opened through the other map, which is no longer the
  // current one.
  for (const SysFile &s : sysft) EXPECT_FALSE(s.file);
  EXPECT_EQ(fno_map[0].slot, -1);
  // Asking for the slot of an unbound number assigns a free one, which is slot 0 again after the
  // reset.
  EXPECT_EQ(file_slot(2, &slot), 0);
  EXPECT_EQ(slot, 0);
}

TEST_F(Files, ReservedSlotsSurviveProgramReset) {
  std::string p = dir.write("F.DATA", "x");
  ASSERT_EQ(xopen_path(p.c_str(), 1, FM_UPDATE, nullptr), 0);
  ASSERT_EQ(xopen_path(p.c_str(), 2, FM_UPDATE, nullptr), 0);
  sysft[0].reserved = 1;
  // A reset with 0 spares the slot marked reserved and closes the other. files_program_start below
  // then closes the reserved one too and clears its mark.
  files_reset(0);
  EXPECT_TRUE(sysft[0].file);
  EXPECT_FALSE(sysft[1].file);
  files_program_start(0);
  EXPECT_FALSE(sysft[0].file);
  EXPECT_EQ(sysft[0].reserved, 0u);
}

TEST(FileErrors, ErrnoTable) {
  struct Case {
    int e, error;
  } cases[] = {{EPERM, 99},  {ENOENT, 56}, {ENOTDIR, 56}, {EIO, 90},    {ENXIO, 90},   {EEXIST, 54},
               {EISDIR, 58}, {ENFILE, 1000}, {EMFILE, 1000}, {EFBIG, 64}, {ENOSPC, 64}, {EROFS, 83},
               {EDEADLK, 1002}, {ENOLCK, 1005}, {EACCES, 7}, {EINVAL, 7}};
  // The second argument is the caller's fallback for an errno without a fixed error. EACCES and
  // EINVAL have none, so they come back as 7.
  for (const Case &c : cases) EXPECT_EQ(errno_to_error(c.e, 7), c.error) << c.e;
  EXPECT_STREQ(file_type_suffix(SK_FT_STAR_T8STAR), ".*TA*");
  EXPECT_STREQ(file_type_suffix(SK_FT_OTHR), "");
  EXPECT_STREQ(file_type_suffix(0), ".DATA");
  EXPECT_EQ(success_stub(), 1);
}

// String items read one after the other from the start of the records:
// each result is the text, or "#n" for error n.
TEST(DataFileStrings, ReadsItemsInOrder) {
  const std::string tail20 = "ABCDEFGHIJKLMNOPQRST";
  struct Case {
    const char *what;
    int recl, maxrec;
    std::vector<std::string> records;
    // The buffer size passed to the reader, which must also hold the terminator. With 8, the nine
    // characters of "ABCDEFGHI" give error 18, and the next read starts at the item after it.
    int size;
    // One entry for each read, in order. An empty list marks the case whose file is cut short.
    std::vector<std::string> results;
  } cases[] = {
      {"whole strings, an end of record between them, then the end of file", 16, 2,
       {whole("ABC") + word(30), whole("DEFGHIJ") + word(62)}, 64, {"ABC", "DEFGHIJ", "#59", "#59"}},
      {"an empty string and one that fills the record exactly", 10, 2, {whole("") + whole("X"), whole("WXYZAB")},
       64, {"", "X", "WXYZAB", "#59"}},
      {"first, middle and last piece joined", 12, 3,
       {word(28) + word(20) + tail20.substr(0, 8), word(12) + word(12) + tail20.substr(8, 8),
        word(44) + word(4) + tail20.substr(16) + word(62)},
       64, {tail20, "#59"}},
      {"records beyond the records in use are not read", 8, 1, {whole("AB") + word(30), whole("CD")}, 64,
       {"AB", "#59"}},
      {"numbers are passed whole", 32, 1,
       {word(10) + word(5) + word(42) + word(0) + word(7) + word(0x1A) + "\x12\x34\x56\x78\x90\x12" +
        word(0x0150) + word(0x0000) + whole("S") + word(30)},
       64, {"#65", "#65", "#65", "#65", "S", "#59"}},
      {"a string longer than the buffer is passed", 8, 3,
       {whole("ABCDEFGHI").substr(0, 8), whole("ABCDEFGHI").substr(8) + word(30), whole("OK") + word(30)}, 8,
       {"#18", "OK", "#59"}},
      {"a long pieced string is passed", 10, 3,
       {word(28) + word(9) + "ABCDEF", word(44) + word(3) + "GHI" + std::string(1, '\0') + word(30),
        whole("OK") + word(30)},
       8, {"#18", "OK", "#59"}},
      {"a last piece after a whole string is not intact", 12, 1, {whole("AB") + word(44) + word(1) + "C"}, 64,
       {"AB", "#95"}},
      {"a first piece followed by no piece", 8, 2, {word(28) + word(9) + "ABCD", whole("EF")}, 64, {"#95"}},
      {"a string cut off by the end of the file", 64, 1, {whole("ABCDEFGH").substr(0, 7)}, 64, {}},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = data_file(c.recl, c.maxrec, c.records);
    std::string path = dir.write("D.DATA", bytes);
    // Keeps the 32-byte header, the 4-byte head of the item and 3 of its 8 characters, so the
    // string promises more than the file holds.
    if (c.results.empty()) {
      // Cut the last record short instead of filling it.
      bytes.resize(32 + 4 + 3);
      path = dir.write("D.DATA", bytes);
    }
    fs::Fd file = fs::open(path.c_str(), fs::READ);
    ASSERT_TRUE(file);
    int f = file.get();
    std::vector<std::string> got;
    // The reader moves this position forward itself, so it is set once for each case and carried
    // from read to read, also past items that gave an error.
    int32_t rec = 0, wrd = 0;
    // The cut file is read twice to show that the end of file is reported again and not passed.
    size_t want = c.results.empty() ? 2 : c.results.size();
    for (size_t i = 0; i < want; ++i) {
      char buf[64];
      // The filler makes a missing terminator visible, since a zeroed buffer would hide it.
      std::memset(buf, '*', sizeof buf);
      int n = read_data_string(f, c.maxrec, c.recl, &rec, &wrd, buf, c.size);
      if (n >= 0) {
        EXPECT_EQ(buf[n], '\0');
        got.push_back(std::string(buf, size_t(n)));
      } else {
        // Errors come back negated, so -59 becomes "#59". Zero is a valid result, the length of an
        // empty string.
        got.push_back(std::string(1, '#').append(std::to_string(-n)));
      }
    }
    if (c.results.empty())
      EXPECT_EQ(got, (std::vector<std::string>{"#59", "#59"}));
    else
      EXPECT_EQ(got, c.results);
  }
}

TEST(DataFileStrings, EndOfFileKeepsThePosition) {
  TempDir dir;
  std::string path = dir.write("D.DATA", data_file(16, 2, {whole("ABC") + word(30), whole("DE") + word(62)}));
  fs::Fd file = fs::open(path.c_str(), fs::READ);
  ASSERT_TRUE(file);
  int f = file.get();
  char buf[16];
  int32_t rec = 0, wrd = 0;
  EXPECT_EQ(read_data_string(f, 2, 16, &rec, &wrd, buf, sizeof buf), 3);
  EXPECT_EQ(read_data_string(f, 2, 16, &rec, &wrd, buf, sizeof buf), 2);
  EXPECT_EQ(rec, 1);
  // wrd counts bytes within the record: "DE" takes a 4-byte head and 2 characters, so the next
  // item starts at 6.
  EXPECT_EQ(wrd, 6);
  EXPECT_EQ(read_data_string(f, 2, 16, &rec, &wrd, buf, sizeof buf), -59);
  // The end-of-file word is not consumed, so the position stays on it and another read would meet
  // it again.
  EXPECT_EQ(rec, 1);
  EXPECT_EQ(wrd, 6);
  // The position is the caller's: reading from record 1 again.
  rec = 1;
  wrd = 0;
  EXPECT_EQ(read_data_string(f, 2, 16, &rec, &wrd, buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "DE");
  // A record length too small for any string item.
  EXPECT_EQ(read_data_string(f, 2, 2, &rec, &wrd, buf, sizeof buf), -61);
}

}  // namespace

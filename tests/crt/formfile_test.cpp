// The form file format: bytes built by hand from the layout, the encoder's
// blocks, round trips of every kind of cell, and files refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crt/formfile.h"

namespace {

using formfile::Form;
using formfile::Line;

void word(std::vector<uint8_t> *b, unsigned w) {
  b->push_back(uint8_t(w >> 8));
  b->push_back(uint8_t(w));
}

void pad(std::vector<uint8_t> *b, size_t from) { b->resize(from + (b->size() - from + 255) / 256 * 256, 0); }

// A file laid out by hand: `hdr` header words, directory entries and the
// record bytes.
std::vector<uint8_t> file(const std::vector<unsigned> &hdr, const std::vector<unsigned> &dir,
                          const std::vector<uint8_t> &records) {
  std::vector<uint8_t> b;
  for (unsigned w : hdr) word(&b, w);
  pad(&b, 0);
  size_t at = b.size();
  for (unsigned w : dir) word(&b, w);
  pad(&b, at);
  at = b.size();
  b.insert(b.end(), records.begin(), records.end());
  pad(&b, at);
  return b;
}

uint16_t plain(char c) { return uint16_t(uint8_t(c)); }

// One form line: "Name: " then an input field of 4 cells that is also an
// output field, a line-drawing cell and an inverse "X".
std::vector<uint8_t> sample_records() {
  return {0xFC, 0xFE, 0xFD, 'N', 'a', 'm', 'e', ':', ' ', 0xFC, 0x87, 0xFD, ' ', ' ', ' ', ' ', 0xFC, 0x84,
          0x81, 0xFD, 0x71, 0xFC, 0x88, 0xFD, 'X', 0xFC, 0x80, 0xFF};
}

// Header: one line, 14 data words, 10 header words, one input field at
// (1, 6) in both lists and as the one output field.
const std::vector<unsigned> kHeader = {3, 14, 10, 0, 7, 8, 9, 0x0106, 0x0106, 0x0106};

TEST(FormFile, DecodesAHandBuiltFile) {
  std::vector<uint8_t> f = file(kHeader, {0, 27, 0x8001}, sample_records());
  for (bool header_fields : {false, true}) {
    Form form;
    ASSERT_EQ(formfile::decode(f.data(), f.size(), header_fields, &form), 0);
    ASSERT_EQ(form.lines.size(), 1u);
    EXPECT_TRUE(form.lines[0].form);
    const std::vector<uint16_t> &c = form.lines[0].cells;
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(c[0], plain('N'));
    EXPECT_EQ(c[6], 0xC000 | ' ');
    EXPECT_EQ(c[9], 0xC000 | ' ');
    EXPECT_EQ(c[10], 0x2000 | 0xF1);  // line drawing
    EXPECT_EQ(c[11], 0x0100 | 'X');   // inverse
    EXPECT_EQ(form.input_fields(), 1);
    EXPECT_EQ(form.output_fields(), 1);
    EXPECT_EQ(form.if_pos(0), 0x0106);
  }
}

TEST(FormFile, EncodesTheBlocks) {
  std::vector<Line> lines(3);
  lines[0].form = true;
  for (char ch : std::string("Name: ")) lines[0].cells.push_back(plain(ch));
  for (int i = 0; i < 4; ++i) lines[0].cells.push_back(0xC000 | ' ');
  lines[0].cells.push_back(0x2000 | 0xF1);
  lines[0].cells.push_back(0x0100 | 'X');
  lines[1].cells.assign(81, plain('-'));  // 81 cells take two rows
  // lines[2] is empty: one row
  int32_t desc[10] = {0, 0, 0, 5, 7, 8, 9, 0x0106, 0x0106, 0x0106};
  std::vector<uint8_t> out = formfile::encode(lines, desc);
  ASSERT_EQ(out.size(), 3u * 256);
  const std::vector<uint8_t> header = {0, 9, 0, 0x3B, 0, 10, 0, 0, 0, 7, 0, 8, 0, 9, 1, 6, 1, 6, 1, 6};
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 20), header);
  EXPECT_EQ(out[20], 0);
  // Directory: offset, length up to the end byte, flags and rows.
  const std::vector<uint8_t> dir = {0, 0, 0, 27, 0x80, 1, 0, 14, 0, 85, 0, 2, 0, 57, 0, 2, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 256, out.begin() + 256 + 18), dir);
  std::vector<uint8_t> rec = sample_records();
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 512, out.begin() + 512 + long(rec.size())), rec);
  // The 81-cell line: one text run; the empty line: FC FE FF and a pad byte.
  EXPECT_EQ(out[512 + 28], 0xFC);
  EXPECT_EQ(out[512 + 30], 0xFD);
  EXPECT_EQ(out[512 + 113], 0xFF);
  EXPECT_EQ(out[512 + 114], 0xFC);
  EXPECT_EQ(out[512 + 115], 0xFE);
  EXPECT_EQ(out[512 + 116], 0xFF);
  EXPECT_EQ(out[512 + 117], 0x00);
}

TEST(FormFile, EveryKindOfCellRoundTrips) {
  std::vector<Line> lines(1);
  std::vector<uint16_t> &c = lines[0].cells;
  for (unsigned ch = 0x20; ch <= 0xFF; ++ch) c.push_back(uint16_t(ch));
  for (unsigned ch = 0xA0; ch <= 0xBF; ++ch) c.push_back(uint16_t(0x1000 | ch));
  for (unsigned ch = 0xA0; ch <= 0xFF; ++ch) c.push_back(uint16_t(0x2000 | ch));
  for (uint16_t enh : {0x0100, 0x0200, 0x0400, 0x0800, 0x0F00})
    for (uint16_t field : {0x0000, 0x4000, 0x8000, 0xC000}) c.push_back(uint16_t('a' | enh | field));
  int32_t desc[7] = {0, 0, 0, 0, 6, 6, 6};
  std::vector<uint8_t> out = formfile::encode(lines, desc);
  Form back;
  ASSERT_EQ(formfile::decode(out.data(), out.size(), false, &back), 0);
  ASSERT_EQ(back.lines.size(), 1u);
  EXPECT_EQ(back.lines[0].cells, c);
}

TEST(FormFile, DescriptorBounds) {
  struct Case {
    std::vector<int32_t> d;
    int expected;
  } cases[] = {
      {{0, 0, 0, 0, 6, 6, 6}, 0},
      {{0, 0, 0, 0, 6, 6}, 861},
      {{0, 0, 0, 0, 8, 10, 13, 0, 0, 0, 0, 0, 0}, 861},  // needs 14
      {{0, 0, 0, 0, 8, 10, 13, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{0, 0, 0, 0, 5, 4, 4}, 863},
      {{0, 0, 0, 0, 7, 9, 9, 0, 0}, 863},
      {{0, 0, 0, 0, 6, 6, 5}, 863},
  };
  for (const Case &c : cases)
    EXPECT_EQ(formfile::check_descriptor(c.d.data(), int32_t(c.d.size())), c.expected) << c.d.size();
}

TEST(FormFile, GetFormTakesFieldKindsFromTheHeader) {
  // The record marks (1, 6) as output only while the header lists it as
  // both: refused.  A mark where no list has a field makes no field.
  std::vector<uint8_t> rec = sample_records();
  rec[10] = 0x85;
  std::vector<uint8_t> f = file(kHeader, {0, 27, 0x8001}, rec);
  Form form;
  EXPECT_EQ(formfile::decode(f.data(), f.size(), true, &form), 999);
  EXPECT_EQ(formfile::decode(f.data(), f.size(), false, &form), 0);
  f = file({3, 14, 7, 0, 6, 6, 6}, {0, 27, 0x8001}, sample_records());
  ASSERT_EQ(formfile::decode(f.data(), f.size(), true, &form), 0);
  EXPECT_EQ(form.lines[0].cells[6], plain(' '));
  // Lists that name places where the records have no field of that kind
  // (the field one column on, on another line, beyond the lines; an
  // output field where the records have an input one) disagree with the
  // marks: refused, while LOAD FORM takes the marks as they are.
  for (std::vector<unsigned> lists : {std::vector<unsigned>{0x0107, 0x0107, 0x0107},
                                      {0x0206, 0x0206, 0x0206}, {0x0106, 0x0106, 0x0100}}) {
    std::vector<unsigned> h = kHeader;
    std::copy(lists.begin(), lists.end(), h.begin() + 7);
    f = file(h, {0, 27, 0x8001}, sample_records());
    EXPECT_EQ(formfile::decode(f.data(), f.size(), true, &form), 999) << std::hex << lists[0] << lists[2];
    EXPECT_EQ(formfile::decode(f.data(), f.size(), false, &form), 0);
  }
  // A field listed inside a run of cells of its kind (two fields side by
  // side share one mark) is found.
  rec = sample_records();
  rec[10] = 0x86;
  f = file({3, 14, 11, 0, 8, 10, 10, 0x0106, 0x0108, 0x0106, 0x0108}, {0, 27, 0x8001}, rec);
  ASSERT_EQ(formfile::decode(f.data(), f.size(), true, &form), 0);
  EXPECT_EQ(form.lines[0].cells[8], 0x4000 | ' ');
}

TEST(FormFile, BadFilesAreRefusedWhole) {
  const std::vector<unsigned> dir = {0, 27, 0x8001};
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> good = file(kHeader, dir, sample_records());
  auto with_header = [&](size_t i, unsigned v) {
    std::vector<unsigned> h = kHeader;
    h[i] = v;
    return file(h, dir, sample_records());
  };
  std::vector<uint8_t> no_start = sample_records();
  no_start[1] = 0xFD;
  std::vector<uint8_t> no_end = sample_records();
  no_end.resize(27);
  std::vector<Case> cases = {
      {"empty", {}},
      {"seven words cut short", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
      {"data block cut short", std::vector<uint8_t>(good.begin(), good.begin() + 600)},
      {"input count below 6", with_header(4, 5)},
      {"w6 below w5", with_header(6, 7)},
      {"lists beyond the header", with_header(2, 9)},
      {"directory not in threes", with_header(0, 4)},
      {"change order names another field", with_header(8, 0x0107)},
      {"record does not start FC FE", file(kHeader, dir, no_start)},
      {"record without its end", file(kHeader, {0, 27, 0x8001}, no_end)},
      {"record offset beyond the data", file(kHeader, {20, 27, 0x8001}, sample_records())},
  };
  // Data words that end before the record's FF.
  std::vector<unsigned> shorter = kHeader;
  shorter[1] = 10;
  cases.push_back({"end byte beyond the data words", file(shorter, dir, sample_records())});
  for (const Case &c : cases) {
    Form form;
    form.desc = {42};
    EXPECT_EQ(formfile::decode(c.bytes.data(), c.bytes.size(), false, &form), 999) << c.what;
    EXPECT_EQ(form.desc, std::vector<int32_t>{42}) << c.what;  // left untouched
  }
  Form form;
  EXPECT_EQ(formfile::decode(good.data(), good.size(), false, &form), 0);
}

}  // namespace

// Message buffer: encodings in both byte orders, alignment, counted strings,
// growth, and the latched failures of both sides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/buffer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Exercises the message Buffer from both ends: the tests put values on the send side, compare the
// bytes with hex text, then feed those bytes back to the receive side and read them. hex and body
// bring expected and produced bytes into the same vector type, and receive starts a new inbound
// message on a Buffer. Each side keeps its own failure state, and once it is set later calls on
// that side fail too. Hex text needs two digits per byte; spaces may stand only between bytes.
Bytes hex(const char *text) {
  Bytes out;
  for (const char *p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

// Owns one Buffer for a scope, so an ASSERT that returns early still releases it. Do not copy it:
// both destructors would pass the same pointer to Buffer_Release.
struct BufferPtr {
  Buffer *b = Buffer_New();
  ~BufferPtr() { Buffer_Release(b); }
  Buffer *operator->() { return b; }
  operator Buffer *() { return b; }
};

// Skips the first 4 bytes, which hold the length word; send_len counts only what follows them. The
// result is a copy, so it can be handed back to the same Buffer.
Bytes body(Buffer *b) {
  const unsigned char *d = Buffer_SendData(b);
  return Bytes(d + 4, d + 4 + b->send_len);
}

// Gives the bytes to the receive side as one message body.
void receive(Buffer *b, const Bytes &bytes) {
  Buffer_RecvReset(b);
  unsigned char *p = Buffer_RecvPrepare(b, uint32_t(bytes.size()));
  ASSERT_NE(p, nullptr);
  // An empty vector may give a null data(), which memcpy must not be handed even for a size of 0.
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
}

TEST(Buffer, ValuesInBothOrders) {
  struct Case {
    int32_t order;
    const char *expected;
  } cases[] = {
      {BUFFER_LITTLE_ENDIAN, "7F 01 00 FE FF FF FF 00 00 00 00 00 00 F0 3F 01 00 00 03 00 61 62 00 78 79"},
      {BUFFER_BIG_ENDIAN, "7F 00 01 FF FF FF FE 3F F0 00 00 00 00 00 00 00 01 00 00 03 61 62 00 78 79"},
  };
  // Values follow each other without padding. In the little-endian row the short 1 is 01 00, -2 is
  // FE FF FF FF, and "ab" is the count 03 00, which includes the NUL, then 61 62 00.
  for (const Case &c : cases) {
    BufferPtr b;
    Buffer_SetRemoteOrder(b, c.order);
    double one = 1.0;
    Buffer_Put_char(b, 127);
    Buffer_Put_short(b, 1);
    Buffer_Put_long(b, -2);
    Buffer_Put_double(b, &one);
    Buffer_Put_str(b, "");
    Buffer_Put_str(b, "ab");
    // Writes exactly 2 characters with neither count nor NUL, so the reader has to ask for the
    // same length.
    Buffer_Put_nzstr(b, "xyz", 2);
    ASSERT_EQ(Buffer_SendFailed(b), 0);
    EXPECT_EQ(body(b), hex(c.expected)) << c.order;

    // The same bytes read back give the same values.
    receive(b, body(b));
    int16_t s;
    int32_t l;
    double d;
    const char *e, *t, *r;
    EXPECT_EQ(Buffer_Get_char(b), 127);
    EXPECT_EQ(Buffer_Get_int16(b, &s), 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(Buffer_Get_int32(b, &l), 0);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(Buffer_Get_double(b, &d), 0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(Buffer_Get_string(b, &e), 0);
    EXPECT_STREQ(e, "");
    EXPECT_EQ(Buffer_Get_string(b, &t), 0);
    EXPECT_STREQ(t, "ab");
    EXPECT_EQ(Buffer_Get_nzstr(b, &r, 2), 0);
    EXPECT_EQ(std::string(r, 2), "xy");
    EXPECT_EQ(Buffer_RecvLeft(b), 0u);
    EXPECT_EQ(Buffer_RecvFailed(b), 0);
  }
}

TEST(Buffer, LengthWordIsBigEndianInEitherOrder) {
  for (int32_t order : {BUFFER_LITTLE_ENDIAN, BUFFER_BIG_ENDIAN}) {
    BufferPtr b;
    Buffer_SetRemoteOrder(b, order);
    for (int i = 0; i < 300; ++i) Buffer_Put_char(b, 0);
    Buffer_SetLength(b);
    // 300 is 0x012C, and the order set above does not turn it round. The size to send is the 300
    // body bytes plus the 4 of the length word.
    EXPECT_EQ(Bytes(Buffer_SendData(b), Buffer_SendData(b) + 4), hex("00 00 01 2C"));
    EXPECT_EQ(Buffer_SendSize(b), 304u);
  }
}

TEST(Buffer, AlignmentAlwaysInsertsOneToNBytes) {
  struct Case {
    // Position 9 goes to 12 with three bytes, but 8, already a multiple of 4, also moves on to 12
    // with a full four. Even alignment 1 adds a byte: 5 becomes 6.
    uint32_t before, align, after;
  } cases[] = {{8, 4, 12}, {9, 4, 12}, {12, 4, 16}, {11, 4, 12}, {0, 4, 4}, {3, 2, 4}, {4, 8, 8}, {5, 1, 6}};
  for (const Case &c : cases) {
    BufferPtr b;
    for (uint32_t i = 0; i < c.before; ++i) Buffer_Put_char(b, 1);
    Buffer_Align(b, c.align);
    EXPECT_EQ(b->send_len, c.after) << c.before << " to " << c.align;
    // The reader skips the same count.
    receive(b, body(b));
    for (uint32_t i = 0; i < c.before; ++i) Buffer_Get_char(b);
    EXPECT_EQ(Buffer_RecvAlign(b, c.align), 0);
    EXPECT_EQ(b->recv_pos, c.after);
  }
  // An alignment past the end of a received body fails.
  BufferPtr b;
  receive(b, hex("01 02 03 04 05"));
  Buffer_Get_char(b);
  EXPECT_EQ(Buffer_RecvAlign(b, 8), -1);
  EXPECT_EQ(Buffer_RecvFailed(b), -1);
}

TEST(Buffer, OverrunLatchesAndLaterReadsLeaveTheirTargets) {
  BufferPtr b;
  receive(b, hex("01 02 03"));
  int32_t l = 77;
  EXPECT_EQ(Buffer_Get_int32(b, &l), -1);
  // The read that overruns sets its target to 0; the reads after it return -1 without touching
  // theirs.
  EXPECT_EQ(l, 0);
  EXPECT_EQ(Buffer_RecvFailed(b), -1);
  int8_t c = 5;
  int16_t s = 6;
  const char *t = "keep";
  EXPECT_EQ(Buffer_Get_int8(b, &c), -1);  // a byte is left, but the side has failed
  EXPECT_EQ(Buffer_Get_int16(b, &s), -1);
  EXPECT_EQ(Buffer_Get_string(b, &t), -1);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(s, 6);
  EXPECT_STREQ(t, "keep");
  // A new message clears the latch.
  receive(b, hex("00 00 00 09"));
  // The order can be set after the bytes are in place, because it is applied as each value is
  // read.
  Buffer_SetRemoteOrder(b, BUFFER_BIG_ENDIAN);
  EXPECT_EQ(Buffer_Get_long(b), 9);
}

TEST(Buffer, CountedStringsMustEndInTheirCountedNul) {
  struct Case {
    const char *bytes;
    int result;
    const char *text;
  } cases[] = {
      {"00 03 61 62 00", 0, "ab"},
      {"00 01 00", 0, ""},
      {"00 00", -1, ""},           // no room for the NUL
      {"00 02 61 62", -1, ""},     // the NUL is missing
      {"00 03 61 00 62", -1, ""},  // a NUL inside, not last
      {"00 09 61 62 00", -1, ""},  // longer than the message
      {"00", -1, ""},              // no length
  };
  for (const Case &c : cases) {
    BufferPtr b;
    Buffer_SetRemoteOrder(b, BUFFER_BIG_ENDIAN);
    receive(b, hex(c.bytes));
    // Starts as null so that the check below shows a refused string setting the pointer to an
    // empty text, not leaving it alone.
    const char *t = nullptr;
    EXPECT_EQ(Buffer_Get_string(b, &t), c.result) << c.bytes;
    EXPECT_STREQ(t, c.text) << c.bytes;
    EXPECT_EQ(Buffer_RecvFailed(b), c.result) << c.bytes;
  }
}

TEST(Buffer, StringOfMoreThan65534BytesLatchesTheSendSide) {
  std::string ok(65534, 'a'), over(65535, 'a');
  BufferPtr b;
  // With its NUL the text counts 65535, or 0xFFFF, the largest value of the 2-byte count; the body
  // is then 2 + 65535 = 65537 bytes. One more character would need a count of 65536.
  EXPECT_EQ(Buffer_Put_str(b, ok.c_str()), 0);
  EXPECT_EQ(b->send_len, 65537u);
  EXPECT_EQ(body(b)[0], 0xFF);
  EXPECT_EQ(body(b)[1], 0xFF);
  EXPECT_EQ(Buffer_Put_str(b, over.c_str()), -1);
  EXPECT_EQ(Buffer_SendFailed(b), -1);
  EXPECT_EQ(b->send_len, 65537u);
  // Later puts do nothing; a reset starts afresh.
  EXPECT_EQ(Buffer_Put_long(b, 1), -1);
  EXPECT_EQ(b->send_len, 65537u);
  Buffer_Reset(b);
  EXPECT_EQ(Buffer_SendFailed(b), 0);
  EXPECT_EQ(Buffer_Put_long(b, 1), 0);
  EXPECT_EQ(b->send_len, 4u);
}

TEST(Buffer, GrowthMovesPastTheCallersArea) {
  alignas(4) unsigned char area[64];
  BufferPtr b;
  Buffer_SetSendArea(b, area, sizeof area, false);
  for (int i = 0; i < 15; ++i) Buffer_Put_long(b, i);  // 60 bytes and the length word
  EXPECT_EQ(b->send_buf, area);
  EXPECT_EQ(b->send_words, 16u);
  Buffer_Put_long(b, 15);
  ASSERT_NE(b->send_buf, area);
  // The 16 longs and the length word need 17 words, and growth adds 256 spare ones.
  EXPECT_EQ(b->send_words, 17u + 256u);
  Bytes got = body(b);
  ASSERT_EQ(got.size(), 64u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[size_t(i) * 4], i);

  // A fixed area that is too small latches the failure instead.
  BufferPtr f;
  Buffer_SetSendArea(f, area, sizeof area, true);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Buffer_Put_long(f, i), 0);
  EXPECT_EQ(Buffer_Put_long(f, 15), -1);
  EXPECT_EQ(Buffer_SendFailed(f), -1);
  EXPECT_EQ(f->send_buf, area);

  // The receive side likewise: a fixed area refuses a longer body.
  Buffer_SetRecvArea(f, area, sizeof area, true);
  EXPECT_EQ(Buffer_RecvPrepare(f, 65), nullptr);
  EXPECT_EQ(Buffer_RecvPrepare(f, 64), area);
}

TEST(Buffer, Objects) {
  BufferPtr b;
  Buffer_SetRemoteOrder(b, BUFFER_BIG_ENDIAN);
  // Writes the size 3 and returns the place for the bytes. Fill it before the next put, which may
  // move the buffer.
  unsigned char *room = Buffer_Put_obj(b, 3);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "\x01\x02\x03", 3);
  ASSERT_NE(Buffer_Put_obj(b, 0), nullptr);
  EXPECT_EQ(body(b), hex("00 00 00 03 01 02 03 00 00 00 00"));
  receive(b, body(b));
  const unsigned char *p;
  uint32_t n;
  EXPECT_EQ(Buffer_Get_obj(b, &p, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(Buffer_Get_obj(b, &p, &n), 0);  // size 0: nothing taken
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Buffer_RecvFailed(b), 0);
  // A size beyond the message fails with no bytes.
  receive(b, hex("00 00 00 05 01 02"));
  EXPECT_EQ(Buffer_Get_obj(b, &p, &n), -1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(p, nullptr);
}

TEST(Buffer, TextIsConvertedBetweenCharsets) {
  // TAVEK8 161 is ISO 8859-1 0xC0.
  BufferPtr b;
  Buffer_SetLocalCharset(b, 0);
  Buffer_SetRemoteCharset(b, 1);
  Buffer_Put_str(b, "\xA1z");
  Buffer_Put_nzstr(b, "\xA1", 1);
  EXPECT_EQ(body(b), hex("03 00 C0 7A 00 C0"));
  receive(b, body(b));
  const char *t, *r;
  EXPECT_EQ(Buffer_Get_string(b, &t), 0);
  EXPECT_STREQ(t, "\xA1z");
  EXPECT_EQ(Buffer_Get_str(b, &r, 1), 0);
  EXPECT_EQ(r[0], '\xA1');

  // Equal ids (also -1, -1) leave text as it is; an unknown pair fails.
  BufferPtr same;
  Buffer_Put_str(same, "\xA1");
  EXPECT_EQ(body(same), hex("02 00 A1 00"));
  Buffer_SetLocalCharset(same, 0);
  // The local id is now 0 while the remote one is still -1, a pair without a conversion.
  EXPECT_EQ(Buffer_Put_str(same, "x"), -1);
  EXPECT_EQ(Buffer_SendFailed(same), -1);
}

TEST(Buffer, SwapsInPlaceOnlyWhenOrdersDiffer) {
  BufferPtr b;
  int32_t v = 0x01020304;
  // Until an order is set the remote side counts as having the local order, so v stays as it is.
  Buffer_Swap_int32(b, &v);
  EXPECT_EQ(v, 0x01020304);
  Buffer_SetRemoteOrder(b, BUFFER_BIG_ENDIAN);
  Buffer_Swap_int32(b, &v);
  EXPECT_EQ(v, 0x04030201);
  EXPECT_EQ(Buffer_Swap_short(b, 0x0102), 0x0201);
  double d = 1.0, back;
  Buffer_Swap_double(b, &d);
  unsigned char raw[8];
  std::memcpy(raw, &d, 8);
  EXPECT_EQ(raw[0], 0x3F);
  EXPECT_EQ(raw[1], 0xF0);
  Buffer_Swap_double(b, &d);
  back = d;
  EXPECT_EQ(back, 1.0);
}

}  // namespace

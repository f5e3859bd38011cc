// The checks of the shared DLL block, on a small block built here: the
// host's check of a call's descriptors, the callback's parameter area and
// the interpreter's copy-back check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dll/src/dllblock.h"
#include "math/src/mathlayer.h"

namespace {

using dllblk::Arg;

// These tests spoil one thing at a time in a small, otherwise sound block and compare the verdict
// of the check under test, so a refusal can be traced to that one change. The block is a 52-byte
// header, descriptors of 24 bytes each, then the data; with three descriptors the data starts at
// 52 + 3 * 24 = 124 and ends at 148. Cases that must pass stand beside the spoiled ones, and many
// limits are tried at the last good value and one past it.
constexpr uint32_t kSize = 200;

// A sound call: "Nop" (data 124, just past the three descriptors), an
// INTEGER by reference (data 132) and the REAL 1.5 (data 136).
std::vector<uint8_t> sound_call() {
  std::vector<uint8_t> v(kSize);
  uint8_t *b = v.data();
  std::memcpy(b, dllblk::MAGIC, 8);
  dllblk::put(b, dllblk::OFF_VERSION, dllblk::VERSION);
  dllblk::put(b, dllblk::OFF_SIZE, kSize);
  dllblk::put(b, dllblk::OFF_ARGC, 3);
  // The last two numbers are the stride in 4-byte words and the element count. A string takes its
  // length word plus its text rounded up to words, so 3 bytes need 1 + 1 = 2; the REAL takes 3.
  dllblk::put_arg(b, 0, {dllblk::T_STRING, 0, 124, 3, 2, 1});
  dllblk::put(b, 124, 3);
  std::memcpy(b + 128, "Nop", 3);
  dllblk::put_arg(b, 1, {dllblk::T_INTEGER, 1, 132, 0, 1, 1});
  dllblk::put_arg(b, 2, {dllblk::T_REAL, 0, 136, 0, 3, 1});
  DECNUM d;
  math_from_double(1.5, &d);
  std::memcpy(b + 136, &d, sizeof d);
  return v;
}

// Gives a reference into the block itself, so assigning to a field spoils the block's bytes; copy
// the result to keep the old values. Index 1 lies at 52 + 24 = 76.
Arg &arg_at(std::vector<uint8_t> &v, uint32_t i) { return *reinterpret_cast<Arg *>(v.data() + 52 + 24 * i); }

struct CallCase {
  const char *name;
  void (*spoil)(std::vector<uint8_t> &);
  // The size given to check_call, separate from the one in the header, so that either can be the
  // smaller.
  size_t mapped;
  int result;
};

// Seven descriptors would end at 52 + 7 * 24 = 220, past 200. Fifty-two would too, yet must give
// 606, so the count has to be judged before the size. Twenty integers from 132 end at 212, and
// 0x40000000 of them take 2^32 bytes, which is 0 in 32 bits.
const CallCase call_cases[] = {
    {"Sound", [](std::vector<uint8_t> &) {}, kSize, 0},
    {"NoDescriptor", [](std::vector<uint8_t> &v) { dllblk::put(v.data(), dllblk::OFF_ARGC, 0); }, kSize, 9},
    {"FiftyTwoDescriptors", [](std::vector<uint8_t> &v) { dllblk::put(v.data(), dllblk::OFF_ARGC, 52); }, kSize, 606},
    {"DescriptorsPastTheEnd", [](std::vector<uint8_t> &v) { dllblk::put(v.data(), dllblk::OFF_ARGC, 7); }, kSize, -1},
    {"NoElement", [](std::vector<uint8_t> &v) { arg_at(v, 1).elcnt = 0; }, kSize, -1},
    {"ElementsPastTheEnd", [](std::vector<uint8_t> &v) { arg_at(v, 1).elcnt = 20; }, kSize, -1},
    {"ElementCountWraps", [](std::vector<uint8_t> &v) { arg_at(v, 1).elcnt = 0x40000000; }, kSize, -1},
    {"DataAtTheEnd", [](std::vector<uint8_t> &v) { arg_at(v, 1).data = kSize - 3; }, kSize, -1},
    {"DataAmongTheDescriptors", [](std::vector<uint8_t> &v) { arg_at(v, 1).data = 60; }, kSize, -1},
    {"WrongStride", [](std::vector<uint8_t> &v) { arg_at(v, 1).stride = 2; }, kSize, -1},
    {"UnknownType", [](std::vector<uint8_t> &v) { arg_at(v, 1).type = 4; }, kSize, -1},
    {"IntegerWithALength", [](std::vector<uint8_t> &v) { arg_at(v, 1).max_len = 1; }, kSize, -1},
    {"StringPastItsLength", [](std::vector<uint8_t> &v) { dllblk::put(v.data(), 124, 4); }, kSize, -1},
    // A length whose word count wraps to the stride of a 0-byte string
    // (1 word), the string's length word then reaching past the block.
    {"StringLengthWraps",
     [](std::vector<uint8_t> &v) {
       // 0xFFFFFFFD + 3 is 0 in 32 bits, which leaves only the length word and so a stride of 1.
       // The length 0x7FFFFFFF is still below max_len, so comparing those two does not catch it.
       arg_at(v, 0).max_len = 0xFFFFFFFDu;
       arg_at(v, 0).stride = 1;
       dllblk::put(v.data(), 124, 0x7FFFFFFF);
     },
     kSize, -1},
    {"BadDecimal", [](std::vector<uint8_t> &v) { v[136 + 4] = 100; }, kSize, -1},
    {"HeaderSizeSmaller", [](std::vector<uint8_t> &v) { dllblk::put(v.data(), dllblk::OFF_SIZE, 140); }, kSize, -1},
    {"MappingSmaller", [](std::vector<uint8_t> &) {}, 140, -1},
    {"MappingBelowTheHeader", [](std::vector<uint8_t> &) {}, 60, -1},
};

TEST(DllBlock, CallChecks) {
  for (const CallCase &c : call_cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> v = sound_call();
    c.spoil(v);
    EXPECT_EQ(dllblk::check_call(v.data(), c.mapped), c.result);
  }
}

TEST(DllBlock, CallbackArea) {
  // The area starts at `at` with a length word, then n bytes of text. 148 + 4 + 48 is exactly 200
  // and passes; 49 is one too many. The two huge values would look small again if added in 32
  // bits.
  struct {
    uint32_t at, n;
    int result;
  } cases[] = {
      {52, 0, 0}, {148, 48, 0}, {kSize - 4, 0, 0}, {51, 0, -1}, {0, 0, -1},
      {kSize - 3, 0, -1}, {148, 49, -1}, {148, 0xFFFFFFFF, -1}, {0xFFFFFFFC, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " " << c.n);
    std::vector<uint8_t> v = sound_call();
    dllblk::put(v.data(), dllblk::OFF_DATA_END, c.at);
    // The sum is widened to 64 bits because 0xFFFFFFFC + 4 would wrap to 0 and let put write far
    // outside the vector.
    if (uint64_t(c.at) + 4 <= kSize) dllblk::put(v.data(), c.at, c.n);
    uint32_t text = 0, len = 0;
    EXPECT_EQ(dllblk::check_callback(v.data(), kSize, &text, &len), c.result);
    if (c.result == 0) {
      EXPECT_EQ(text, c.at + 4);
      EXPECT_EQ(len, c.n);
    }
  }
}

TEST(DllBlock, CopyBackCheck) {
  std::vector<uint8_t> v = sound_call();
  // These are copies, standing for the descriptors as they were before the call; references would
  // change along with the block and hide the difference.
  Arg name = arg_at(v, 0), real = arg_at(v, 2);
  EXPECT_TRUE(dllblk::check_copyback(v.data(), kSize, 0, name));
  EXPECT_TRUE(dllblk::check_copyback(v.data(), kSize, 2, real));
  // Each word the host may not change, changed; then a bad element.
  for (uint32_t Arg::*field : {&Arg::type, &Arg::data, &Arg::max_len, &Arg::stride, &Arg::elcnt}) {
    std::vector<uint8_t> w = v;
    arg_at(w, 0).*field += 1;
    EXPECT_FALSE(dllblk::check_copyback(w.data(), kSize, 0, name));
  }
  // The descriptor is untouched here: the string's own length, 4, exceeds its max_len of 3.
  dllblk::put(v.data(), 124, 4);
  EXPECT_FALSE(dllblk::check_copyback(v.data(), kSize, 0, name));
  v[136 + 3] = 0;  // no digits, yet digits are there: not a canonical zero
  EXPECT_FALSE(dllblk::check_copyback(v.data(), kSize, 2, real));
  EXPECT_FALSE(dllblk::check_copyback(v.data(), 60, 2, real));
}

TEST(DllBlock, Decimals) {
  DECNUM d;
  for (double x : {0.0, 1.5, -2.25e100, 1e-120}) {
    math_from_double(x, &d);
    EXPECT_TRUE(dllblk::valid_decimal(reinterpret_cast<const uint8_t *>(&d))) << x;
  }
  math_from_double(12.34, &d);
  // Byte 3 is the digit count, and 9 is more than the 8 bytes after it can hold. Byte 4 is the
  // first digit pair, which may be neither 0 in a nonzero number nor above 99.
  struct {
    int at;
    uint8_t value;
  } spoils[] = {{2, 7}, {3, 9}, {4, 0}, {4, 100}, {0, 0x80}};
  for (const auto &s : spoils) {
    DECNUM e = d;
    uint8_t *p = reinterpret_cast<uint8_t *>(&e);
    p[s.at] = s.value;
    // A table entry changes one byte, but the exponent takes two, so its other byte is set here.
    if (s.at == 0) p[1] = 0x7F;  // exponent far above the largest
    EXPECT_FALSE(dllblk::valid_decimal(p)) << s.at;
  }
}

}  // namespace

// The logon cipher, checked against nettle's DES and triple DES.
#include <gtest/gtest.h>
#include <nettle/des.h>

#include <cstring>
#include <random>
#include <string>

#include "common/cipher.h"

namespace {

// Checks the DES block calls, the encryption to hex text, the string-to-key routine and the key
// text parser. Random keys and blocks are compared with nettle, while the padding and
// key-derivation cases use fixed expected text. Block results are compared as lowercase hex from
// tohex, so that a mismatch prints readably. A DesSchedule or DesTwoKeys is prepared for one
// direction, so each round trip makes two from the same key.
std::string tohex(const unsigned char *b, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

// Parses a key that has to be valid. An ASSERT needs a function returning void, so the key goes
// back through out, and the caller carries on even after a failure here.
void key16(const char *text, unsigned char out[16]) { ASSERT_EQ(cipher_parse_key(text, out), 0) << text; }

TEST(Cipher, SingleDesMatchesNettleBothWays) {
  // The fixed seed gives the same keys and blocks on every run, so the printed round number is
  // enough to find a failing case again.
  std::mt19937 rng(20);
  for (int n = 0; n < 200; ++n) {
    unsigned char key[8], in[8], ours[8], theirs[8], back[8];
    for (auto &c : key) c = uint8_t(rng());
    for (auto &c : in) c = uint8_t(rng());
    DesSchedule enc, dec;
    // Both schedules are made from the raw random key before nettle_des_fix_parity rewrites it in
    // place. The match therefore also shows that des_key_schedule ignores the parity bits.
    des_key_schedule(&enc, key, DES_ENCRYPT);
    des_key_schedule(&dec, key, DES_DECRYPT);
    des_crypt_block(&enc, in, ours);
    struct des_ctx ctx;
    nettle_des_fix_parity(8, key, key);  // nettle refuses keys with bad parity; DES ignores it
    nettle_des_set_key(&ctx, key);
    nettle_des_encrypt(&ctx, 8, theirs, in);
    ASSERT_EQ(tohex(ours, 8), tohex(theirs, 8)) << n;
    des_crypt_block(&dec, ours, back);
    ASSERT_EQ(tohex(back, 8), tohex(in, 8)) << n;
  }
}

TEST(Cipher, TwoKeyEdeMatchesNettleTripleDes) {
  std::mt19937 rng(21);
  for (int n = 0; n < 100; ++n) {
    unsigned char key[16], three[24], in[8], ours[8], theirs[8], back[8];
    for (auto &c : key) c = uint8_t(rng());
    for (auto &c : in) c = uint8_t(rng());
    DesTwoKeys enc, dec;
    des_set_two_keys(&enc, key, DES_ENCRYPT);
    des_set_two_keys(&dec, key, DES_DECRYPT);
    des_ede_block(&enc, in, ours);
    // Triple DES with the first key repeated as the third is the two-key form: 16 bytes K1 K2
    // become 24 bytes K1 K2 K1.
    std::memcpy(three, key, 16);
    std::memcpy(three + 16, key, 8);
    nettle_des_fix_parity(24, three, three);
    struct des3_ctx ctx;
    nettle_des3_set_key(&ctx, three);
    nettle_des3_encrypt(&ctx, 8, theirs, in);
    ASSERT_EQ(tohex(ours, 8), tohex(theirs, 8)) << n;
    des_ede_block(&dec, ours, back);
    ASSERT_EQ(tohex(back, 8), tohex(in, 8)) << n;
  }
}

TEST(Cipher, EncryptionToHexWithPadding) {
  const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  struct Case {
    const char *plain, *hex;
  } cases[] = {
      {"", "0eed4fafc2e00899"},
      {"ABCDEFG", "9e0cb7195e79984a"},
      {"password", "0652756c8f902a39fc0e973a75c51c98"},
  };
  // "ABCDEFG" has 7 bytes and gives one block, 16 digits. "password" fills a block of 8, so its
  // padding takes a second block and the result has 32 digits.
  for (const Case &c : cases) {
    EXPECT_EQ(des_encrypt_hex(key, c.plain, std::strlen(c.plain)), c.hex) << c.plain;
    std::string back;
    EXPECT_EQ(des_decrypt_hex(key, c.hex, std::strlen(c.hex), &back), 0);
    EXPECT_EQ(back, c.plain);
  }
  // A 7-byte text fills one block whose last byte is 1; 8 and 16 bytes add a
  // whole padding block.
  DesSchedule dec;
  des_key_schedule(&dec, key, DES_DECRYPT);
  std::string h7 = des_encrypt_hex(key, "1234567", 7);
  ASSERT_EQ(h7.size(), 16u);
  unsigned char block[8], plain[8];
  for (int i = 0; i < 8; ++i) block[i] = uint8_t(std::stoi(h7.substr(2 * i, 2), nullptr, 16));
  des_crypt_block(&dec, block, plain);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(plain), 7), "1234567");
  EXPECT_EQ(plain[7], 1);
  EXPECT_EQ(des_encrypt_hex(key, "0123456789abcdef", 16).size(), 48u);
}

TEST(Cipher, DecryptionRefusesBadHexAndPadding) {
  const unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string good = des_encrypt_hex(key, "secret", 6);
  // A block whose padding byte is 0 or 9, or with a non-zero byte inside the
  // padding: make such plain blocks and encrypt them without padding.
  auto raw_block = [&](const unsigned char p[8]) {
    DesSchedule enc;
    des_key_schedule(&enc, key, DES_ENCRYPT);
    unsigned char c[8];
    des_crypt_block(&enc, p, c);
    return tohex(c, 8);
  };
  const unsigned char zero_pad[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  const unsigned char nine_pad[8] = {'a', 0, 0, 0, 0, 0, 0, 9};
  const unsigned char dirty_pad[8] = {'a', 'b', 'c', 'd', 'e', 1, 0, 3};
  std::string upper = good;
  for (auto &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Besides the wrong lengths of 15 and 17 digits, uppercase digits are refused here, although
  // cipher_parse_key accepts either case.
  const std::string bad[] = {"", good.substr(0, 15), good + "0", upper, good.substr(0, 15) + "g",
                             raw_block(zero_pad), raw_block(nine_pad), raw_block(dirty_pad)};
  for (const std::string &h : bad) {
    // Starts with some text, so the empty result below shows that a failed call clears it.
    std::string out = "left";
    EXPECT_EQ(des_decrypt_hex(key, h.data(), h.size(), &out), -1) << h;
    EXPECT_EQ(out, "");
  }
  const unsigned char full_pad[8] = {8, 0, 0, 0, 0, 0, 0, 8};  // an 8-byte pad is also zeros then 8
  std::string out;
  EXPECT_EQ(des_decrypt_hex(key, raw_block(full_pad).data(), 16, &out), -1);
}

TEST(Cipher, StringToKey) {
  unsigned char def[16];
  key16("0123456789ABCDEF FEDCBA9876543210", def);
  struct Case {
    const char *text;
    size_t n;
    const char *key;
  } cases[] = {
      {"", 0, "1a4d672dca6cb335"},
      {"abc", 3, "356fedecdc836a1b"},
      {"\xE1\xE2\xE3", 3, "356fedecdc836a1b"},  // only the low 7 bits count
      {"abcdefghi", 9, "bf086d6f714fc224"},
  };
  // Masking 0xE1 with 0x7F gives 0x61, the letter a, so the third text yields the same key as
  // "abc".
  for (const Case &c : cases) {
    unsigned char k[8];
    des_string_to_key(def, c.text, c.n, k);
    EXPECT_EQ(tohex(k, 8), c.key) << c.text;
  }

  // The same procedure written with nettle's triple DES: the ninth character
  // is XORed into key byte 0 of a second round.
  unsigned char three[24];
  std::memcpy(three, def, 16);
  std::memcpy(three + 16, def, 8);
  nettle_des_fix_parity(24, three, three);
  struct des3_ctx ctx;
  nettle_des3_set_key(&ctx, three);
  const char *text = "abcdefghi";
  unsigned char k[8];
  // The running value starts as the first half of def; the whole 16-byte key, used as K1 K2 K1,
  // encrypts it after each group of up to eight characters.
  std::memcpy(k, def, 8);
  for (int i = 0; i < 8; ++i) k[i] ^= uint8_t(text[i] & 0x7F);
  nettle_des3_encrypt(&ctx, 8, k, k);
  k[0] ^= 'i';
  nettle_des3_encrypt(&ctx, 8, k, k);
  EXPECT_EQ(tohex(k, 8), "bf086d6f714fc224");
}

TEST(Cipher, KeyTexts) {
  unsigned char k[16] = {0};
  // Blanks may stand before, after or between digit pairs, and letters may be in either case.
  const char *good[] = {"0123456789ABCDEF FEDCBA9876543210", "0123456789abcdeffedcba9876543210",
                        " 01 23 45 67 89 AB CD EF FE DC BA 98 76 54 32 10 "};
  for (const char *g : good) {
    ASSERT_EQ(cipher_parse_key(g, k), 0) << g;
    EXPECT_EQ(k[0], 0x01);
    EXPECT_EQ(k[15], 0x10);
  }
  unsigned char before[16];
  std::memcpy(before, k, 16);
  // Among these are texts of 16, 31 and 33 digits, one with the letter G, and one with a blank
  // inside a digit pair.
  const char *bad[] = {"", "0123456789ABCDEF", "0123456789ABCDEF FEDCBA987654321",
                       "0123456789ABCDEF FEDCBA987654321G", "0123456789ABCDEF FEDCBA98765432100",
                       "0 123456789ABCDEF FEDCBA9876543210"};
  for (const char *b : bad) {
    EXPECT_EQ(cipher_parse_key(b, k), -1) << b;
    // k still holds the last good key, so this shows that a refused text writes nothing, not even
    // the pairs before the bad place.
    EXPECT_EQ(std::memcmp(k, before, 16), 0);
  }
  EXPECT_EQ(cipher_parse_key(nullptr, k), -1);
  // The build's key is 16 bytes of some value other than all zeros.
  unsigned char built[16], zero[16] = {0};
  cipher_build_key(built);
  EXPECT_NE(std::memcmp(built, zero, 16), 0);
}

}  // namespace

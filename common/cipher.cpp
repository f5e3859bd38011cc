/*
 * Implements DES in software on 64-bit blocks and builds on it two-key triple DES, a derivation of
 * a key from text, and a padded hexadecimal form of encrypted data. A key is first expanded into a
 * schedule whose order already fixes the direction, so one round routine serves both encryption
 * and decryption. A block goes from bytes to two 32-bit words, through the rounds and back to
 * bytes. The tables are constants and nothing is kept between calls: schedules live with the
 * caller or on the stack.
 */
#include "common/cipher.h"

#include <cstring>

#include "common/cipher_key.h"

namespace {

// The tables of the standard, bit 1 being the most significant bit of the
// input.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Inverse of kIP: kIP moves input bit 58 to place 1, and the 58th entry here is 1, which moves it
// back.
constexpr uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                             38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                             36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                             34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by using the edge bits of each group of four twice, so neighbouring S-boxes
// share input; the ends wrap round.
constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Bits 8, 16 and so on up to 64 are absent, so the lowest bit of each key byte has no effect on
// the schedule.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 values, stored flat: an entry is at row * 16 + column.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0,  5, 10, 3,  13, 4, 7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5, 8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5, 1, 13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1, 13, 6, 4,  9,  8,  15, 3,  0, 11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9, 8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1, 2,  8,  5,  11, 12, 4,  15, 13, 8, 11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5, 3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6, 4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0, 11, 7, 4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3,  7, 14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Output bit i (from the most significant of n) is input bit table[i] (1
// being the most significant of `width`).
constexpr uint64_t permute(uint64_t in, int width, const uint8_t *table, int n) {
  // With width 64, entry 58 reads the bit at shift 6 and entry 64 the bit at shift 0. Entries may
  // repeat or be left out, so n can be larger or smaller than width.
  uint64_t out = 0;
  for (int i = 0; i < n; ++i) out = (out << 1) | ((in >> (width - table[i])) & 1);
  return out;
}

// S-box i followed by the permutation P, for each 6-bit input.
struct SpTables {
  uint32_t sp[8][64];
};
constexpr SpTables build_sp() {
  SpTables t{};
  for (int box = 0; box < 8; ++box) {
    for (int six = 0; six < 64; ++six) {
      // The outer two of the six bits choose the row and the inner four the column: 45 (binary
      // 101101) gives row 3, column 6.
      int row = ((six >> 4) & 2) | (six & 1);
      int col = (six >> 1) & 0xF;
      uint32_t nibble = kS[box][row * 16 + col];
      // Box 0 fills the top four bits and box 7 the lowest four, the layout that kP takes as
      // input.
      uint32_t placed = nibble << (28 - 4 * box);
      t.sp[box][six] = uint32_t(permute(placed, 32, kP, 32));
    }
  }
  return t;
}
// Being constexpr, the table is computed at compile time and does not depend on the order of
// static initialisation.
constexpr SpTables kSp = build_sp();

uint32_t feistel(uint32_t r, uint32_t high, uint32_t low) {
  uint64_t e = permute(r, 32, kE, 48) ^ ((uint64_t(high) << 24) | low);
  uint32_t f = 0;
  // Box 0 takes the top six bits (shift 42), box 7 the lowest six (shift 0). OR is enough to
  // combine the results because each box's four output bits land in places no other box uses.
  for (int box = 0; box < 8; ++box) f |= kSp.sp[box][(e >> (42 - 6 * box)) & 0x3F];
  return f;
}

// The first byte becomes the most significant on any machine, so its top bit is bit 1 of the
// tables.
uint64_t load_be(const unsigned char b[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}

void store_be(uint64_t v, unsigned char b[8]) {
  for (int i = 7; i >= 0; --i) {
    b[i] = uint8_t(v);
    v >>= 8;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void des_key_schedule(DesSchedule *ks, const unsigned char key[8], int mode) {
  uint64_t cd = permute(load_be(key), 64, kPC1, 56);
  uint32_t c = uint32_t(cd >> 28) & 0xFFFFFFF, d = uint32_t(cd) & 0xFFFFFFF;
  for (int round = 0; round < 16; ++round) {
    for (int s = 0; s < kShifts[round]; ++s) {
      // Rotates within 28 bits: the top bit re-enters at the bottom, and the mask drops the copy
      // shifted out to bit 28.
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    uint64_t sub = permute((uint64_t(c) << 28) | d, 56, kPC2, 48);
    // Decryption uses the same subkeys in reverse, so round 0 goes to slot 15, that is words 30
    // and 31.
    int slot = mode == DES_DECRYPT ? 15 - round : round;
    ks->words[2 * slot] = uint32_t(sub >> 24) & 0xFFFFFF;
    ks->words[2 * slot + 1] = uint32_t(sub) & 0xFFFFFF;
  }
}

void des_unpack_block(const unsigned char in[8], uint32_t words[2]) {
  uint64_t v = load_be(in);
  words[0] = uint32_t(v >> 32);
  words[1] = uint32_t(v);
}

void des_pack_block(const uint32_t words[2], unsigned char out[8]) {
  store_be((uint64_t(words[0]) << 32) | words[1], out);
}

void des_rounds(uint32_t words[2], const DesSchedule *ks) {
  uint64_t ip = permute((uint64_t(words[0]) << 32) | words[1], 64, kIP, 64);
  uint32_t l = uint32_t(ip >> 32), r = uint32_t(ip);
  for (int round = 0; round < 16; ++round) {
    // A round changes one half by XOR with a function of the other, so repeating the rounds with
    // the subkeys reversed undoes them.
    uint32_t next = l ^ feistel(r, ks->words[2 * round], ks->words[2 * round + 1]);
    l = r;
    r = next;
  }
  // The halves are not exchanged after the last round.
  uint64_t out = permute((uint64_t(r) << 32) | l, 64, kFP, 64);
  words[0] = uint32_t(out >> 32);
  words[1] = uint32_t(out);
}

// in and out may be the same block: the input is read completely before anything is written.
void des_crypt_block(const DesSchedule *ks, const unsigned char in[8], unsigned char out[8]) {
  uint32_t w[2];
  des_unpack_block(in, w);
  des_rounds(w, ks);
  des_pack_block(w, out);
}

// With DES_ENCRYPT the passes are encrypt, decrypt, encrypt; with DES_DECRYPT they are the
// reverse, so the middle schedule takes the opposite mode. If both 8-byte halves are equal, two
// passes cancel and the result is that of single DES.
void des_set_two_keys(DesTwoKeys *keys, const unsigned char key16[16], int mode) {
  int other = mode == DES_ENCRYPT ? DES_DECRYPT : DES_ENCRYPT;
  des_key_schedule(&keys->first, key16, mode);
  des_key_schedule(&keys->second, key16 + 8, other);
  keys->third = keys->first;
}

void des_ede_block(const DesTwoKeys *keys, const unsigned char in[8], unsigned char out[8]) {
  uint32_t w[2];
  des_unpack_block(in, w);
  des_rounds(w, &keys->first);
  des_rounds(w, &keys->second);
  des_rounds(w, &keys->third);
  des_pack_block(w, out);
}

// Chains the text through triple DES: key starts as the first 8 bytes of default_key, and each
// group of 8 text bytes is XORed into it before it is encrypted in place.
void des_string_to_key(const unsigned char default_key[16], const char *text, size_t length,
                       unsigned char key[8]) {
  DesTwoKeys keys;
  des_set_two_keys(&keys, default_key, DES_ENCRYPT);
  std::memcpy(key, default_key, 8);
  size_t pos = 0;
  // The test comes last so that an empty text still gets one encryption.
  do {
    // Only the low 7 bits of a text byte count. In a short last group the remaining key bytes stay
    // as they are: a 10-byte text changes just key[0] and key[1] before the second pass.
    for (size_t i = 0; i < 8 && pos < length; ++i, ++pos) key[i] ^= uint8_t(text[pos] & 0x7F);
    des_ede_block(&keys, key, key);
  } while (pos < length);
  cipher_wipe(&keys, sizeof keys);
}

std::string des_encrypt_hex(const unsigned char key[8], const void *data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  DesSchedule ks;
  des_key_schedule(&ks, key, DES_ENCRYPT);
  const auto *bytes = static_cast<const unsigned char *>(data);
  std::string out;
  out.reserve((n / 8 + 1) * 16);
  size_t whole = n / 8;
  // The extra turn writes the padding block, which is present even when n is a multiple of 8.
  for (size_t b = 0; b <= whole; ++b) {
    unsigned char block[8];
    if (b < whole) {
      std::memcpy(block, bytes + 8 * b, 8);
    } else {
      size_t r = n % 8;
      std::memset(block, 0, 8);
      if (r) std::memcpy(block, bytes + 8 * b, r);
      // The last byte holds the number of bytes added, itself included: 10 bytes of data leave 2
      // in this block, so it is 6 after five zeros; with none left it is 8.
      block[7] = uint8_t(8 - r);
    }
    des_crypt_block(&ks, block, block);
    for (unsigned char c : block) {
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
    cipher_wipe(block, sizeof block);
  }
  cipher_wipe(&ks, sizeof ks);
  return out;
}

// *plain is emptied first and filled only on success, so hex must not point into it. Upper-case
// digits are refused, although hex_digit would accept them.
int des_decrypt_hex(const unsigned char key[8], const char *hex, size_t length, std::string *plain) {
  plain->clear();
  if (length == 0 || length % 16 != 0) return -1;
  for (size_t i = 0; i < length; ++i)
    if (!((hex[i] >= '0' && hex[i] <= '9') || (hex[i] >= 'a' && hex[i] <= 'f'))) return -1;
  DesSchedule ks;
  des_key_schedule(&ks, key, DES_DECRYPT);
  std::string out;
  out.reserve(length / 2);
  for (size_t b = 0; b < length; b += 16) {
    unsigned char block[8];
    for (int i = 0; i < 8; ++i)
      block[i] = uint8_t(hex_digit(hex[b + 2 * i]) << 4 | hex_digit(hex[b + 2 * i + 1]));
    des_crypt_block(&ks, block, block);
    out.append(reinterpret_cast<const char *>(block), 8);
    cipher_wipe(block, sizeof block);
  }
  cipher_wipe(&ks, sizeof ks);
  // At least 16 digits were required, so out holds 8 bytes or more and back() is valid.
  unsigned pad = static_cast<unsigned char>(out.back());
  bool ok = pad >= 1 && pad <= 8;
  // Starts at 2 because the count byte itself is not zero: for a count of 6 it tests the five
  // bytes before it, for a count of 1 none.
  for (unsigned i = 2; ok && i <= pad; ++i) ok = out[out.size() - i] == '\0';
  if (!ok) {
    cipher_wipe(out.data(), out.size());
    return -1;
  }
  out.resize(out.size() - pad);
  *plain = std::move(out);
  return 0;
}

void cipher_build_key(unsigned char key[16]) {
  // A list of fewer than 16 values would be filled up with zeros without notice; a longer one does
  // not compile.
  static constexpr unsigned char kBuilt[16] = {ZAND_CHALLENGE_KEY_BYTES};
  std::memcpy(key, kBuilt, 16);
}

// Reads exactly 16 pairs of hex digits in either case, with blanks or tabs allowed between pairs
// but not inside one. key is written only on success.
int cipher_parse_key(const char *text, unsigned char key[16]) {
  if (!text) return -1;
  unsigned char out[16];
  int n = 0;
  for (const char *p = text; *p;) {
    if (*p == ' ' || *p == '\t') {
      ++p;
      continue;
    }
    int hi = hex_digit(p[0]);
    // p[1] is read only after a valid p[0], so the scan cannot pass the NUL; an odd digit at the
    // end meets the NUL and fails.
    int lo = hi < 0 ? -1 : hex_digit(p[1]);
    if (lo < 0 || n == 16) return -1;
    out[n++] = uint8_t(hi << 4 | lo);
    p += 2;
  }
  if (n != 16) return -1;
  std::memcpy(key, out, 16);
  cipher_wipe(out, sizeof out);
  return 0;
}

// The volatile writes keep the compiler from dropping them as stores to memory that is not read
// again.
void cipher_wipe(void *p, size_t n) {
  volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
  while (n--) *v++ = 0;
}
